// ThreadSanitizer settings built into the download tests (only when they are
// compiled with -fsanitize=thread).
//
// Qt comes from the distribution, not built with ThreadSanitizer, so its
// own memory traffic (the event queue, blocking queued calls, the image
// thread pool) is seen only where it passes through the sanitizer's
// interceptors (malloc, free, memcpy), without the futex-based locking
// around it: reports from those calls are Qt's, not ours.
// ignore_noninstrumented_modules drops them; every access made by our own
// instrumented code is still checked.
#if defined(__SANITIZE_THREAD__)

extern "C" const char *__tsan_default_options()
{
    // The test server and openssl are started with QProcess, which forks
    // while other threads exist; the child only calls exec.
    return "ignore_noninstrumented_modules=1:die_after_fork=0";
}

#endif
