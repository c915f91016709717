#pragma once

// The loaded 7-Zip library (Library), the values it hands out (PropValue)
// and its format handler (Handler), each released by its owner, with the
// texts for the library's result codes.

#include "SevenZipInterface.h"

#include <QLibrary>
#include <QString>

#include <cstring>
#include <optional>

namespace vyo::sevenzip {

// The text for a result code of the library or of our callbacks.
QString ResultText(HRESULT result);

// The loaded library with the exports we call; unloaded on destruction.
class Library
{
public:
    explicit Library(const QString &path);
    ~Library() { lib_.unload(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // A new format handler, already referenced.
    IInArchive *createHandler(const GUID &classId) const;

    void clear(PROPVARIANT &value) const;

private:
    QLibrary lib_;
    CreateObjectFunc createObject_ = nullptr;
    VariantClearFunc variantClear_ = nullptr;
};

// A property value read from the handler, cleared by the library's own
// function when it goes.
class PropValue
{
public:
    explicit PropValue(const Library &library)
        : library_(library)
    {
        std::memset(&value_, 0, sizeof value_);
    }
    ~PropValue() { library_.clear(value_); }
    PropValue(const PropValue &) = delete;
    PropValue &operator=(const PropValue &) = delete;

    PROPVARIANT *get() { return &value_; }
    bool isTrue() const { return value_.vt == VT_BOOL && value_.boolVal != 0; }
    std::optional<std::uint64_t> number() const
    {
        if (value_.vt == VT_UI4)
            return value_.ulVal;
        if (value_.vt == VT_UI8)
            return value_.uhVal;
        return std::nullopt;
    }
    QString text() const
    {
        if (value_.vt != VT_BSTR || !value_.bstrVal)
            return {};
        return QString::fromWCharArray(value_.bstrVal);
    }

private:
    const Library &library_;
    PROPVARIANT value_;
};

#if defined(__GNUC__) || defined(__clang__)
#define VYO_NO_SANITIZE_VPTR __attribute__((no_sanitize("vptr")))
#else
#define VYO_NO_SANITIZE_VPTR
#endif

// The library's format handler, released when it goes. Its methods are
// reached through our declaration of IInArchive, while the object is one of
// the library's own classes whose type information knows nothing of that
// declaration; UBSan's vptr check therefore stays off for these calls.
class Handler
{
public:
    explicit Handler(IInArchive *adopted)
        : p_(adopted)
    {
    }
    VYO_NO_SANITIZE_VPTR ~Handler() { p_->Release(); }
    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;

    VYO_NO_SANITIZE_VPTR HRESULT open(IInStream *stream, const std::uint64_t *maxCheckStartPosition,
                                      IArchiveOpenCallback *callback)
    {
        return p_->Open(stream, maxCheckStartPosition, callback);
    }
    VYO_NO_SANITIZE_VPTR HRESULT close() { return p_->Close(); }
    VYO_NO_SANITIZE_VPTR HRESULT property(std::uint32_t index, PROPID id, PROPVARIANT *value)
    {
        return p_->GetProperty(index, id, value);
    }
    VYO_NO_SANITIZE_VPTR HRESULT archiveProperty(PROPID id, PROPVARIANT *value)
    {
        return p_->GetArchiveProperty(id, value);
    }
    VYO_NO_SANITIZE_VPTR HRESULT itemCount(std::uint32_t *count) { return p_->GetNumberOfItems(count); }
    // Sets the handler's named settings (ISetProperties); a handler without
    // settings answers E_NOINTERFACE.
    VYO_NO_SANITIZE_VPTR HRESULT setProperties(const wchar_t *const *names, const PROPVARIANT *values,
                                               std::uint32_t count)
    {
        void *object = nullptr;
        const HRESULT result = p_->QueryInterface(IID_ISetProperties, &object);
        if (result != S_OK || !object)
            return result != S_OK ? result : E_NOINTERFACE;
        // Released here rather than by a ComPtr: the call must stay inside
        // this function, where the vptr check is off.
        auto *settings = static_cast<ISetProperties *>(object);
        const HRESULT set = settings->SetProperties(names, values, count);
        settings->Release();
        return set;
    }
    VYO_NO_SANITIZE_VPTR HRESULT extractAll(IArchiveExtractCallback *callback)
    {
        return p_->Extract(nullptr, 0xFFFFFFFFu, 0, callback);
    }

private:
    IInArchive *p_;
};

} // namespace vyo::sevenzip
