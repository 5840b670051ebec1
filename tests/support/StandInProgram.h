#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A shell script in place of a desktop program (xdg-email, xdg-open), found first on the search
// path while this object lives: it records its arguments, writes Output to standard error and
// exits with ExitCode.
class TStandInProgram
{
public:
    TStandInProgram(const QString &Name, int ExitCode, const QString &Output = QString())
        : FPath(FDir.filePath(Name))
        , FSavedPath(qgetenv("PATH"))
    {
        EXPECT_TRUE(FDir.isValid());
        QFile Script(FPath);
        EXPECT_TRUE(Script.open(QIODevice::WriteOnly));
        Script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1\"\n"
                                    "cat >&2 <<'END'\n%2\nEND\nexit %3\n")
                         .arg(FDir.filePath(QStringLiteral("args.txt")), Output)
                         .arg(ExitCode)
                         .toUtf8());
        Script.close();
        Script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(FDir.path()) + ':' + FSavedPath);
    }
    ~TStandInProgram() { qputenv("PATH", FSavedPath); }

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
    QTemporaryDir FDir;
    QString FPath;
    QByteArray FSavedPath;
};
