#pragma once

// Windows only.
#include <windows.h>

namespace vyo {

// Owns a kernel handle (a file, pipe, event, process token...) and closes it
// with CloseHandle. Both of Windows' "no handle" values, null and
// INVALID_HANDLE_VALUE, count as none.
class OwnedHandle
{
public:
    explicit OwnedHandle(HANDLE handle = nullptr)
        : handle_(None(handle) ? nullptr : handle)
    {
    }
    ~OwnedHandle() { reset(nullptr); }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(HANDLE handle)
    {
        if (handle_)
            CloseHandle(handle_);
        handle_ = None(handle) ? nullptr : handle;
    }
    // For functions that hand a new handle back through a pointer: the one
    // owned so far is closed first.
    HANDLE *receive()
    {
        reset(nullptr);
        return &handle_;
    }

private:
    static bool None(HANDLE handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }

    HANDLE handle_;
};

// Owns the search handle of FindFirstFileW and closes it with FindClose.
class FindHandle
{
public:
    explicit FindHandle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~FindHandle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    FindHandle(const FindHandle &) = delete;
    FindHandle &operator=(const FindHandle &) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

} // namespace vyo
