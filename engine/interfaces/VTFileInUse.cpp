#include "engine/interfaces/VTFileInUse.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool writtenRecently(int Fd)
{
    struct stat Info;
    timespec Now;
    if (fstat(Fd, &Info) != 0 || clock_gettime(CLOCK_REALTIME, &Now) != 0)
        return false;
    const long long AgeMSecs = (static_cast<long long>(Now.tv_sec) - Info.st_mtim.tv_sec) * 1000
                               + (Now.tv_nsec - Info.st_mtim.tv_nsec) / 1000000;
    // A time ahead of the clock (a share with clock skew) counts as recent only within the window.
    return AgeMSecs > -MinFileAgeMSecs && AgeMSecs < MinFileAgeMSecs;
}

} // namespace

bool FileOpenForWriting(const QFile &File)
{
    const int Fd = File.handle();
    if (Fd < 0)
        return false;
    // A writer opening the file while the lease is held makes the kernel signal the holder;
    // SIGIO would end the program, SIGURG is ignored unless a handler is installed.
    fcntl(Fd, F_SETSIG, SIGURG);
    if (fcntl(Fd, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(Fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN)
        return true;
    return writtenRecently(Fd);
}
