// The texts of 7-Zip's result codes and the loading of the library.

#include "SevenZipLibrary.h"

#include "platform/Error.h"

#ifdef Q_OS_WIN
#include <propidl.h>
#include <windows.h>
#endif

namespace vyo::sevenzip {

// The text for a result code of the library or of our callbacks.
QString ResultText(HRESULT result)
{
#ifdef Q_OS_WIN
    wchar_t *buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, length).trimmed() : QString();
    LocalFree(buffer);
    if (!text.isEmpty())
        return text;
#else
    // The texts Windows gives for the codes the library uses.
    struct Known
    {
        std::uint32_t code;
        const char16_t *text;
    };
    static constexpr Known known[] = {
        {0x00000001u, u"Incorrect function."},
        {0x80004001u, u"Not implemented"},
        {0x80004002u, u"No such interface supported"},
        {0x80004004u, u"Operation aborted"},
        {0x80004005u, u"Unspecified error"},
        {0x8007000Eu, u"Not enough memory resources are available to complete this operation."},
        {0x80070057u, u"The parameter is incorrect."},
        {0x80030001u, u"Unable to perform requested operation."},
        {0x80040111u, u"ClassFactory cannot supply requested class"},
    };
    const auto code = static_cast<std::uint32_t>(result);
    for (const Known &k : known) {
        if (k.code == code)
            return QString::fromUtf16(k.text);
    }
    // On Linux the library reports system errors as 0x8007xxxx with the errno
    // value in the low word.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        return qt_error_string(static_cast<int>(code & 0xFFFFu));
#endif
    return QStringLiteral("Error 0x%1")
        .arg(QString::number(static_cast<std::uint32_t>(result), 16).toUpper().rightJustified(8, u'0'));
}

Library::Library(const QString &path)
    : lib_(path)
{
    if (!lib_.load())
        throw Error(QStringLiteral("Error loading library %1").arg(path));
    createObject_ = reinterpret_cast<CreateObjectFunc>(lib_.resolve("CreateObject"));
    if (!createObject_) {
        lib_.unload();
        throw Error(QStringLiteral("%1 is not a 7z library").arg(path));
    }
    if (!lib_.resolve("GetHandlerProperty")) {
        lib_.unload();
        throw Error(QStringLiteral("%1 is not a Format library").arg(path));
    }
#ifndef Q_OS_WIN
    // Strings the library hands out are freed by the library itself.
    variantClear_ = reinterpret_cast<VariantClearFunc>(lib_.resolve("VariantClear"));
    if (!variantClear_) {
        lib_.unload();
        throw Error(QStringLiteral("%1 is not a Format library").arg(path));
    }
#endif
}

IInArchive *Library::createHandler(const GUID &classId) const
{
    void *object = nullptr;
    const HRESULT result = createObject_(&classId, &IID_IInArchive, &object);
    if (result != S_OK || !object) {
        // A failing CreateObject hands out nothing.
        throw Error(ResultText(result != S_OK ? result : E_NOINTERFACE));
    }
    return static_cast<IInArchive *>(object);
}

void Library::clear(PROPVARIANT &value) const
{
#ifdef Q_OS_WIN
    PropVariantClear(reinterpret_cast<::PROPVARIANT *>(&value));
#else
    variantClear_(&value);
#endif
}

} // namespace vyo::sevenzip
