#pragma once

// Our declarations of the parts of 7-Zip's published archive interface that
// Extract7z uses. The interfaces have plain COM layout: slot 0
// QueryInterface, 1 AddRef, 2 Release, then the interface's own methods in
// the order given here, no virtual destructor. Only what Extract7z needs is
// declared; a method must never be added, removed or moved, since the slot
// order is the contract with the library.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace vyo::sevenzip {

#ifdef _WIN32
#define VYO_7Z_CALL __stdcall
#else
#define VYO_7Z_CALL
#endif

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t *;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};
static_assert(sizeof(GUID) == 16);

// Interface ids: {23170F69-40C1-278A-0000-00gg00ss0000}.
constexpr GUID InterfaceId(std::uint8_t group, std::uint8_t sub)
{
    return GUID{0x23170F69u, 0x40C1u, 0x278Au, {0, 0, 0, group, 0, sub, 0, 0}};
}

// Format handler classes: {23170F69-40C1-278A-1000-000110ff0000}.
constexpr GUID FormatClassId(std::uint8_t format)
{
    return GUID{0x23170F69u, 0x40C1u, 0x278Au, {0x10, 0, 0, 0x01, 0x10, format, 0, 0}};
}

inline constexpr GUID IID_IUnknown = {0x00000000u, 0x0000u, 0x0000u, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IProgress = InterfaceId(0x00, 0x05);
inline constexpr GUID IID_ISequentialInStream = InterfaceId(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = InterfaceId(0x03, 0x02);
inline constexpr GUID IID_IInStream = InterfaceId(0x03, 0x03);
inline constexpr GUID IID_IArchiveOpenCallback = InterfaceId(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = InterfaceId(0x06, 0x20);
inline constexpr GUID IID_IInArchive = InterfaceId(0x06, 0x60);
inline constexpr GUID IID_ISetProperties = InterfaceId(0x06, 0x03);

inline constexpr GUID CLSID_Format7z = FormatClassId(0x07);
inline constexpr GUID CLSID_FormatZip = FormatClassId(0x01);

// Property ids and variant types used here.
inline constexpr PROPID kpidPath = 3;
inline constexpr PROPID kpidIsDir = 6;
inline constexpr PROPID kpidSize = 7;
inline constexpr PROPID kpidAttrib = 9;       // Windows attributes; Unix mode in the high 16 bits when 0x8000 is set
inline constexpr PROPID kpidPosixAttrib = 53; // the Unix mode
inline constexpr PROPID kpidSymLink = 54;     // the target of a symbolic link
inline constexpr PROPID kpidHardLink = 90;    // the target of a hard link
inline constexpr PROPID kpidErrorFlags = 71;  // of the archive: what went wrong reading it
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_UI8 = 21;

// Bits of the archive's kpidErrorFlags.
inline constexpr std::uint32_t kErrorFlagIsNotArc = 1u << 0;
inline constexpr std::uint32_t kErrorFlagHeadersError = 1u << 1;
inline constexpr std::uint32_t kErrorFlagEncryptedHeadersError = 1u << 2;
inline constexpr std::uint32_t kErrorFlagUnavailableStart = 1u << 3;
inline constexpr std::uint32_t kErrorFlagUnconfirmedStart = 1u << 4;
inline constexpr std::uint32_t kErrorFlagUnexpectedEnd = 1u << 5;
inline constexpr std::uint32_t kErrorFlagDataAfterEnd = 1u << 6;
inline constexpr std::uint32_t kErrorFlagUnsupportedMethod = 1u << 7;
inline constexpr std::uint32_t kErrorFlagUnsupportedFeature = 1u << 8;
inline constexpr std::uint32_t kErrorFlagDataError = 1u << 9;
inline constexpr std::uint32_t kErrorFlagCrcError = 1u << 10;

// Extract modes passed to GetStream and PrepareOperation.
inline constexpr std::int32_t kExtractModeExtract = 0;

// The results SetOperationResult reports for an item.
inline constexpr std::int32_t kOperationOk = 0;
inline constexpr std::int32_t kOperationUnsupportedMethod = 1;
inline constexpr std::int32_t kOperationDataError = 2;
inline constexpr std::int32_t kOperationCrcError = 3;
inline constexpr std::int32_t kOperationUnavailable = 4;
inline constexpr std::int32_t kOperationUnexpectedEnd = 5;
inline constexpr std::int32_t kOperationDataAfterEnd = 6;
inline constexpr std::int32_t kOperationIsNotArc = 7;
inline constexpr std::int32_t kOperationHeadersError = 8;
inline constexpr std::int32_t kOperationWrongPassword = 9;

struct PROPVARIANT
{
    VARTYPE vt;
    std::uint16_t reserved1;
    std::uint16_t reserved2;
    std::uint16_t reserved3;
    union {
        std::int16_t boolVal; // VARIANT_TRUE is -1
        std::uint32_t ulVal;
        std::uint64_t uhVal;
        BSTR bstrVal;
    };
};
static_assert(sizeof(PROPVARIANT) == 16);

struct IUnknown
{
    virtual HRESULT VYO_7Z_CALL QueryInterface(const GUID &iid, void **object) = 0;
    virtual ULONG VYO_7Z_CALL AddRef() = 0;
    virtual ULONG VYO_7Z_CALL Release() = 0;

protected:
    ~IUnknown() = default;
};

struct ISequentialInStream : IUnknown
{
    virtual HRESULT VYO_7Z_CALL Read(void *data, std::uint32_t size, std::uint32_t *processed) = 0;

protected:
    ~ISequentialInStream() = default;
};

struct IInStream : ISequentialInStream
{
    // origin: 0 from the start, 1 from the current position, 2 from the end.
    virtual HRESULT VYO_7Z_CALL Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) = 0;

protected:
    ~IInStream() = default;
};

struct ISequentialOutStream : IUnknown
{
    virtual HRESULT VYO_7Z_CALL Write(const void *data, std::uint32_t size, std::uint32_t *processed) = 0;

protected:
    ~ISequentialOutStream() = default;
};

struct IProgress : IUnknown
{
    virtual HRESULT VYO_7Z_CALL SetTotal(std::uint64_t total) = 0;
    virtual HRESULT VYO_7Z_CALL SetCompleted(const std::uint64_t *completed) = 0;

protected:
    ~IProgress() = default;
};

struct IArchiveOpenCallback : IUnknown
{
    virtual HRESULT VYO_7Z_CALL SetTotal(const std::uint64_t *files, const std::uint64_t *bytes) = 0;
    virtual HRESULT VYO_7Z_CALL SetCompleted(const std::uint64_t *files, const std::uint64_t *bytes) = 0;

protected:
    ~IArchiveOpenCallback() = default;
};

struct IArchiveExtractCallback : IProgress
{
    virtual HRESULT VYO_7Z_CALL GetStream(std::uint32_t index, ISequentialOutStream **stream,
                                          std::int32_t askExtractMode) = 0;
    virtual HRESULT VYO_7Z_CALL PrepareOperation(std::int32_t askExtractMode) = 0;
    virtual HRESULT VYO_7Z_CALL SetOperationResult(std::int32_t result) = 0;

protected:
    ~IArchiveExtractCallback() = default;
};

// 13 slots: the three of IUnknown and these ten.
struct IInArchive : IUnknown
{
    virtual HRESULT VYO_7Z_CALL Open(IInStream *stream, const std::uint64_t *maxCheckStartPosition,
                                     IArchiveOpenCallback *callback) = 0;
    virtual HRESULT VYO_7Z_CALL Close() = 0;
    virtual HRESULT VYO_7Z_CALL GetNumberOfItems(std::uint32_t *count) = 0;
    virtual HRESULT VYO_7Z_CALL GetProperty(std::uint32_t index, PROPID property, PROPVARIANT *value) = 0;
    virtual HRESULT VYO_7Z_CALL Extract(const std::uint32_t *indices, std::uint32_t count, std::int32_t testMode,
                                        IArchiveExtractCallback *callback) = 0;
    virtual HRESULT VYO_7Z_CALL GetArchiveProperty(PROPID property, PROPVARIANT *value) = 0;
    virtual HRESULT VYO_7Z_CALL GetNumberOfProperties(std::uint32_t *count) = 0;
    virtual HRESULT VYO_7Z_CALL GetPropertyInfo(std::uint32_t index, BSTR *name, PROPID *property, VARTYPE *type) = 0;
    virtual HRESULT VYO_7Z_CALL GetNumberOfArchiveProperties(std::uint32_t *count) = 0;
    virtual HRESULT VYO_7Z_CALL GetArchivePropertyInfo(std::uint32_t index, BSTR *name, PROPID *property,
                                                       VARTYPE *type) = 0;

protected:
    ~IInArchive() = default;
};

// Settings of a format handler by name ("mt": decoder threads, "memuse": the
// decoder's memory limit in bytes), asked for with QueryInterface.
struct ISetProperties : IUnknown
{
    virtual HRESULT VYO_7Z_CALL SetProperties(const wchar_t *const *names, const PROPVARIANT *values,
                                              std::uint32_t count) = 0;

protected:
    ~ISetProperties() = default;
};

// Exports of the library.
using CreateObjectFunc = HRESULT(VYO_7Z_CALL *)(const GUID *classId, const GUID *interfaceId, void **object);
using GetHandlerPropertyFunc = HRESULT(VYO_7Z_CALL *)(PROPID property, PROPVARIANT *value);
using VariantClearFunc = HRESULT(VYO_7Z_CALL *)(PROPVARIANT *value);

// An owning pointer to an interface: releases its reference when it goes.
template <typename T> class ComPtr
{
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    explicit ComPtr(T *adopted) noexcept
        : p_(adopted)
    {
    }
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ComPtr(ComPtr &&other) noexcept
        : p_(other.p_)
    {
        other.p_ = nullptr;
    }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }

    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller.
    T *detach() noexcept
    {
        T *p = p_;
        p_ = nullptr;
        return p;
    }
    void reset() noexcept
    {
        if (p_) {
            T *p = p_;
            p_ = nullptr;
            p->Release();
        }
    }

private:
    T *p_ = nullptr;
};

// Reference counting for our own implementations of the interfaces. The
// object starts with one reference, owned by whoever created it.
class RefCounted
{
protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    ULONG addRef() noexcept { return ++refs_; }
    ULONG release() noexcept
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

} // namespace vyo::sevenzip
