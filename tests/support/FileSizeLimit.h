#pragma once

#include <csignal>

#include <sys/resource.h>

namespace TestUtil {

// While it lives, no file of this process grows past the given size: a write beyond it fails
// with EFBIG (the signal that would end the process is ignored), as it would on a full disk.
// Any user may set it, root included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t Bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return Set; }

private:
    rlimit Old{};
    struct sigaction OldAction{};
    bool Set = false;
};

} // namespace TestUtil
