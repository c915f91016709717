// The calling thread runs after the others; the rest of the program keeps
// its priority.
#include "platform/process/ThreadPriority.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vyo {
namespace {

// Larger is sooner: Windows' thread priority, or Linux's nice value negated.
int CurrentThreadPriority()
{
#ifdef _WIN32
    const int priority = GetThreadPriority(GetCurrentThread());
    EXPECT_NE(priority, THREAD_PRIORITY_ERROR_RETURN);
    return priority;
#else
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    EXPECT_EQ(errno, 0);
    return -nice;
#endif
}

TEST(ThreadPriority, LowersTheCallingThreadOnly)
{
    const int mainBefore = CurrentThreadPriority();
    int before = 0;
    int after = 0;
    bool lowered = false;
    std::thread worker([&] {
        before = CurrentThreadPriority();
        lowered = LowerCurrentThreadPriority();
        after = CurrentThreadPriority();
    });
    worker.join();

    EXPECT_TRUE(lowered);
    EXPECT_EQ(before, mainBefore) << "a new thread starts at the program's priority";
    EXPECT_LT(after, before);
    EXPECT_EQ(CurrentThreadPriority(), mainBefore) << "the thread that started the worker";

    // A thread started after the lowered one ended is not affected by it.
    int later = 0;
    std::thread next([&] { later = CurrentThreadPriority(); });
    next.join();
    EXPECT_EQ(later, mainBefore);
}

} // namespace
} // namespace vyo
