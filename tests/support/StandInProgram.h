#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A shell script in place of a desktop program (xdg-email, xdg-open), found first on the search
// path while this object lives: it records its arguments, writes Output to standard error and
// exits with ExitCode. A held one records its arguments at once but writes and exits only after
// Release, so it runs as long as a test needs.
class TStandInProgram
{
public:
    TStandInProgram(const QString &Name, int ExitCode, const QString &Output = QString(), bool Held = false)
        : FPath(FDir.filePath(Name))
        , FSavedPath(qgetenv("PATH"))
    {
        EXPECT_TRUE(FDir.isValid());
        QFile Script(FPath);
        EXPECT_TRUE(Script.open(QIODevice::WriteOnly));
        const QString Wait = Held ? QStringLiteral("while [ ! -e \"%1\" ]; do sleep 0.05; done\n").arg(releaseFile())
                                  : QString();
        Script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1\"\n"
                                    "%4cat >&2 <<'END'\n%2\nEND\nexit %3\n")
                         .arg(FDir.filePath(QStringLiteral("args.txt")), Output)
                         .arg(ExitCode)
                         .arg(Wait)
                         .toUtf8());
        Script.close();
        Script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(FDir.path()) + ':' + FSavedPath);
    }
    ~TStandInProgram()
    {
        Release();
        qputenv("PATH", FSavedPath);
    }

    // Lets a held program end.
    void Release() const
    {
        QFile Release(releaseFile());
        Release.open(QIODevice::WriteOnly);
    }

    QString Path() const { return FPath; }
    // The arguments of the last run, one per line; empty when it did not run.
    QStringList Arguments() const
    {
        QFile Args(FDir.filePath(QStringLiteral("args.txt")));
        if (!Args.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(Args.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString releaseFile() const { return FDir.filePath(QStringLiteral("release")); }

    QTemporaryDir FDir;
    QString FPath;
    QByteArray FSavedPath;
};
