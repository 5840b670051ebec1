#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// What a test needs to see a routine run as an ordinary account while the suite runs as root.
namespace OtherAccount {

// The unprivileged account "nobody" (65534 where the user database has no such entry).
inline uid_t nobodyUid()
{
    const passwd *Entry = ::getpwnam("nobody");
    return Entry ? Entry->pw_uid : 65534;
}

// Runs Fn in a child process as the account Uid (its group the same number, no others) and gives
// what Fn returned, or "child failed: ..." when the child could not become Uid or did not end
// normally. Only root can change its account; the child leaves by _exit, so nothing of the test
// runs twice.
inline QString runAs(uid_t Uid, const std::function<QString()> &Fn)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return QStringLiteral("child failed: no pipe");
    const pid_t Child = ::fork();
    if (Child < 0) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        return QStringLiteral("child failed: no fork");
    }
    if (Child == 0) {
        ::close(Pipe[0]);
        const bool Became = ::setgroups(0, nullptr) == 0 && ::setresgid(Uid, Uid, Uid) == 0
                            && ::setresuid(Uid, Uid, Uid) == 0;
        const QByteArray Out = Became ? Fn().toUtf8() : QByteArray("child failed: cannot become the account");
        for (qsizetype Done = 0; Done < Out.size();) {
            const ssize_t N = ::write(Pipe[1], Out.constData() + Done, size_t(Out.size() - Done));
            if (N <= 0)
                break;
            Done += N;
        }
        ::_exit(0);
    }
    ::close(Pipe[1]);
    QByteArray Out;
    char Buffer[4096];
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (N > 0)
            Out.append(Buffer, N);
        else if (errno != EINTR)
            break;
    }
    ::close(Pipe[0]);
    int Status = 0;
    while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return QStringLiteral("child failed: status %1").arg(Status);
    return QString::fromUtf8(Out);
}

} // namespace OtherAccount
