// Feeds arbitrary bytes to the minisign readers: the signature file and the
// public key. They must never crash or throw anything but vyo::Error, and
// what they accept must follow minisign's format.
#include "platform/Error.h"
#include "update/Minisign.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    try {
        const vyo::MinisignSignature signature = vyo::ParseMinisignSignature(bytes);
        if (signature.algorithm != "Ed" && signature.algorithm != "ED")
            std::abort();
        // The trusted comment is one line of the file.
        if (signature.trustedComment.contains('\n') || !bytes.contains(signature.trustedComment))
            std::abort();
        for (const char *name : {"file", "version", "timestamp"}) {
            const std::optional<QByteArray> value = vyo::TrustedCommentField(signature.trustedComment, name);
            if (value && (value->contains(' ') || value->contains('\t') ||
                          !signature.trustedComment.contains(QByteArray(QByteArray(name) + ':' + *value))))
                std::abort();
        }
    } catch (const vyo::Error &) {
    }

    try {
        const vyo::MinisignPublicKey key = vyo::ParseMinisignPublicKey(QString::fromUtf8(bytes));
        (void)key;
    } catch (const vyo::Error &error) {
        if (error.message() != QStringLiteral("The publisher's key is not a minisign public key"))
            std::abort();
    }
    return 0;
}
