/*
 * Implements FileSizeLimit: the constructor lowers the soft file-size limit and ignores SIGXFSZ,
 * keeping both old settings, and the destructor puts them back. Set is true only when both steps
 * succeeded, and only then does the destructor restore anything.
 */
#include "FileSizeLimit.h"

#include <algorithm>

namespace TestUtil {

FileSizeLimit::FileSizeLimit(rlim_t Bytes)
{
    // If the current limit cannot be read, nothing is changed and Set stays false.
    if (::getrlimit(RLIMIT_FSIZE, &Old) != 0)
        return;
    struct sigaction Ignore{};
    Ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &Ignore, &OldAction) != 0)
        return;
    rlimit Limit = Old;
    // The soft limit cannot exceed the hard one: with a hard limit of 1000 and Bytes 4096, the new
    // soft limit is 1000; with an infinite hard limit, Bytes is used as given.
    Limit.rlim_cur = Old.rlim_max == RLIM_INFINITY ? Bytes : std::min(Bytes, Old.rlim_max);
    Set = ::setrlimit(RLIMIT_FSIZE, &Limit) == 0;
    // The old handler is restored at once because, with Set false, the destructor will not do it.
    if (!Set)
        ::sigaction(SIGXFSZ, &OldAction, nullptr);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!Set)
        return;
    ::setrlimit(RLIMIT_FSIZE, &Old);
    ::sigaction(SIGXFSZ, &OldAction, nullptr);
}

} // namespace TestUtil
