#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <gtest/gtest.h>
#else
#include <csignal>

#include <sys/resource.h>
#endif

namespace vyo::test {

#ifdef Q_OS_WIN

// Windows has no per-process limit on the size of the files a process
// writes, so the tests that stand for a full disk this way cannot run
// there. Such a test starts with VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT(); a test
// that forgets it fails here instead of passing without a limit.
#define VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT()                                                                             \
    GTEST_SKIP() << "not on Windows: it has no per-process file size limit to stand for a full disk"

class FileSizeLimit
{
public:
    explicit FileSizeLimit(long long) { ADD_FAILURE() << "Windows has no per-process file size limit"; }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};

#else

#define VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT() (void)0

// Lowers the largest file this process may write, like a nearly full disk,
// for the lifetime of the object. A write past it fails with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

#endif

} // namespace vyo::test
