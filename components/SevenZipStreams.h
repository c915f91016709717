#pragma once

// The streams and callbacks we hand 7-Zip's library: the archive file it
// reads (InFileStream), the answers while it opens the archive
// (OpenCallback), and one output file per item (OutFileStream), which notes
// the first failure (FailureNote).

#include "SevenZipInterface.h"

#include <QFile>
#include <QString>

#include <memory>

namespace vyo::sevenzip {

// The archive file, read through the library's input stream interface.
class InFileStream final : public IInStream, private RefCounted
{
public:
    explicit InFileStream(const QString &path)
        : file_(path)
    {
    }

    bool open() { return file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    QString errorString() const { return file_.errorString(); }

    HRESULT VYO_7Z_CALL QueryInterface(const GUID &iid, void **object) override
    {
        if (iid == IID_IUnknown || iid == IID_ISequentialInStream || iid == IID_IInStream) {
            *object = static_cast<IInStream *>(this);
            addRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG VYO_7Z_CALL AddRef() override { return addRef(); }
    ULONG VYO_7Z_CALL Release() override { return release(); }

    HRESULT VYO_7Z_CALL Read(void *data, std::uint32_t size, std::uint32_t *processed) override;

    HRESULT VYO_7Z_CALL Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition) override;

private:
    QFile file_;
};

// Answers the library's questions while it opens the archive. It offers no
// password interface, so encrypted archives cannot be opened.
class OpenCallback final : public IArchiveOpenCallback, private RefCounted
{
public:
    HRESULT VYO_7Z_CALL QueryInterface(const GUID &iid, void **object) override
    {
        if (iid == IID_IUnknown || iid == IID_IArchiveOpenCallback) {
            *object = static_cast<IArchiveOpenCallback *>(this);
            addRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG VYO_7Z_CALL AddRef() override { return addRef(); }
    ULONG VYO_7Z_CALL Release() override { return release(); }

    HRESULT VYO_7Z_CALL SetTotal(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
    HRESULT VYO_7Z_CALL SetCompleted(const std::uint64_t *, const std::uint64_t *) override { return S_OK; }
};

// What went wrong during an extraction, told to the caller in place of the
// bare result code. The first failure is the one told.
struct FailureNote
{
    QString message;
    // The failure was the target's: a file or folder that could not be
    // created or written (a full disk among the causes).
    bool inTarget = false;
    void set(const QString &text, bool targetFailure = false)
    {
        if (!message.isEmpty())
            return;
        message = text;
        inTarget = targetFailure;
    }
};

// One output file. The library releases it when the item is done, which
// closes the file.
class OutFileStream final : public ISequentialOutStream, private RefCounted
{
public:
    OutFileStream(std::shared_ptr<QFile> file, std::shared_ptr<FailureNote> note)
        : file_(std::move(file))
        , note_(std::move(note))
    {
    }

    HRESULT VYO_7Z_CALL QueryInterface(const GUID &iid, void **object) override
    {
        if (iid == IID_IUnknown || iid == IID_ISequentialOutStream) {
            *object = static_cast<ISequentialOutStream *>(this);
            addRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG VYO_7Z_CALL AddRef() override { return addRef(); }
    ULONG VYO_7Z_CALL Release() override { return release(); }

    HRESULT VYO_7Z_CALL Write(const void *data, std::uint32_t size, std::uint32_t *processed) override;

private:
    std::shared_ptr<QFile> file_;
    std::shared_ptr<FailureNote> note_;
};

} // namespace vyo::sevenzip
