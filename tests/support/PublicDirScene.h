#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

// While it lives, the program has a name of its own, so that the shared folder GetPublicDir
// looks for (/var/tmp/<name>) is a new one, and the account's data folder lies in a temporary
// folder. Both are removed, and the name and data folder restored, afterwards.
class TPublicDirScene
{
public:
    TPublicDirScene()
        : FSavedName(QCoreApplication::applicationName())
        , FSavedDataHome(qgetenv("XDG_DATA_HOME"))
        , Name(FSavedName + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , Shared(QStringLiteral("/var/tmp/") + Name)
        , Own(FDataHome.path() + QLatin1Char('/') + Name)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(FDataHome.path()));
        QCoreApplication::setApplicationName(Name);
    }
    ~TPublicDirScene()
    {
        if (QFileInfo(Shared).isSymLink())
            QFile::remove(Shared);
        else
            QDir(Shared).removeRecursively();
        QCoreApplication::setApplicationName(FSavedName);
        if (FSavedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", FSavedDataHome);
    }
    TPublicDirScene(const TPublicDirScene &) = delete;
    TPublicDirScene &operator=(const TPublicDirScene &) = delete;

    bool isValid() const { return FDataHome.isValid(); }

private:
    QTemporaryDir FDataHome;
    QString FSavedName;
    QByteArray FSavedDataHome;

public:
    const QString Name;
    // The shared folder GetPublicDir looks for, and the account's own folder it gives instead.
    const QString Shared;
    const QString Own;
};
