/*
 * Parses minisign public keys and signature files and uses libsodium to check that a file was
 * signed by one of the given keys. Parsing only checks layout and sizes and copies the bytes into
 * fixed arrays. The check itself picks a key by its id, verifies the trusted comment and then
 * verifies the file, either through its hash or whole. Failures leave as exceptions, so a trusted
 * comment that is returned has passed both checks, and its fields can then be looked up by name.
 */
#include "Minisign.h"

#include "platform/Error.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <cstring>

namespace vyo {

namespace {

// Both decoded blobs start with the algorithm and the key id. A key is 2 + 8 + 32 = 42 bytes and a
// file signature 2 + 8 + 64 = 74.
constexpr qsizetype AlgorithmSize = 2;
constexpr qsizetype KeyIdSize = 8;

[[noreturn]] void NotAKey()
{
    throw Error(QStringLiteral("The publisher's key is not a minisign public key"));
}

[[noreturn]] void NotASignature()
{
    throw Error(QStringLiteral("the signature is not in minisign's format"));
}

// Strict base64 of exactly `size` bytes, else nothing.
std::optional<QByteArray> Base64Of(const QByteArray &text, qsizetype size)
{
    // Without the abort option Qt skips characters that are not base64, and a damaged line could
    // still decode.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Callers copy from fixed offsets with memcpy and rely on this exact length.
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

void EnsureSodium()
{
    // Returns 1 when libsodium is already initialised, so calling this before each check is
    // harmless.
    if (sodium_init() < 0)
        throw Error(QStringLiteral("The signature check could not start (libsodium failed to initialise)"));
}

// BLAKE2b-512 of the file at `path`, as minisign hashes it for "ED".
std::array<unsigned char, crypto_generichash_BYTES_MAX> HashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UnreadableFile(file);
    crypto_generichash_state state;
    if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
        throw Error(QStringLiteral("The signature check could not start (hash)"));
    // Read block by block, so memory use does not grow with the size of the file.
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            throw UnreadableFile(file);
        if (got == 0)
            break;
        if (crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                      static_cast<unsigned long long>(got)) != 0)
            throw Error(QStringLiteral("The signature check could not start (hash)"));
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // The output length is part of BLAKE2b's parameters, so it must be the same 64 bytes that were
    // given to init.
    if (crypto_generichash_final(&state, hash.data(), hash.size()) != 0)
        throw Error(QStringLiteral("The signature check could not start (hash)"));
    return hash;
}

QByteArray WholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UnreadableFile(file);
    // Checked before reading: the whole file is held in memory.
    if (file.size() > LegacySignatureFileLimit)
        throw Error(QStringLiteral("the signature is in minisign's legacy format, which is not accepted for a file "
                                   "over %1 MiB")
                        .arg(LegacySignatureFileLimit / (1024 * 1024)));
    QByteArray bytes;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            throw UnreadableFile(file);
        if (got == 0)
            break;
        // A file that grew while it is read is no better.
        if (bytes.size() + got > LegacySignatureFileLimit)
            throw Error(QStringLiteral("the signature is in minisign's legacy format, which is not accepted for a "
                                       "file over %1 MiB")
                            .arg(LegacySignatureFileLimit / (1024 * 1024)));
        bytes.append(block.constData(), got);
    }
    return bytes;
}

bool Verifies(const unsigned char *signature, const unsigned char *message, unsigned long long size,
              const MinisignPublicKey &key)
{
    // libsodium gets no lengths for the signature and the key: `signature` must point to 64 bytes.
    return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

} // namespace

MinisignPublicKey ParseMinisignPublicKey(const QString &text)
{
    // A whole ".pub" file: the line after the untrusted comment.
    QByteArray line = text.toUtf8().trimmed();
    // The text was trimmed first, so a final newline does not add a third line. Text with any
    // other number of lines goes on unsplit and fails the strict base64 decoding at its newline.
    const QList<QByteArray> lines = line.split('\n');
    if (lines.size() == 2 && lines[0].startsWith("untrusted comment:"))
        line = lines[1].trimmed();
    const std::optional<QByteArray> bytes = Base64Of(line, AlgorithmSize + KeyIdSize + 32);
    if (!bytes || !bytes->startsWith("Ed"))
        NotAKey();
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), bytes->constData() + AlgorithmSize, KeyIdSize);
    std::memcpy(key.key.data(), bytes->constData() + AlgorithmSize + KeyIdSize, key.key.size());
    return key;
}

MinisignSignature ParseMinisignSignature(const QByteArray &signatureFile)
{
    // untrusted comment, signature, trusted comment, global signature
    QList<QByteArray> lines = signatureFile.split('\n');
    // Only one '\r' is removed rather than trimming the line, because other spaces at the end of
    // the trusted comment are part of the signed bytes.
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // A file ending in a newline splits into five parts, the last one empty. Blank lines elsewhere
    // stay and break the count of four.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    static const QByteArray trustedPrefix = "trusted comment: ";
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith(trustedPrefix))
        NotASignature();
    const std::optional<QByteArray> signature = Base64Of(lines[1], AlgorithmSize + KeyIdSize + crypto_sign_BYTES);
    const std::optional<QByteArray> globalSignature = Base64Of(lines[3], crypto_sign_BYTES);
    if (!signature || !globalSignature)
        NotASignature();
    MinisignSignature parsed;
    parsed.algorithm = signature->left(AlgorithmSize);
    // Case matters here. Past this check the algorithm is one of these two, which lets
    // VerifyMinisignSignature treat anything but "ED" as "Ed".
    if (parsed.algorithm != "Ed" && parsed.algorithm != "ED")
        NotASignature();
    static_assert(sizeof(parsed.signature) == crypto_sign_BYTES);
    std::memcpy(parsed.keyId.data(), signature->constData() + AlgorithmSize, KeyIdSize);
    std::memcpy(parsed.signature.data(), signature->constData() + AlgorithmSize + KeyIdSize, crypto_sign_BYTES);
    parsed.trustedComment = lines[2].mid(trustedPrefix.size());
    std::memcpy(parsed.globalSignature.data(), globalSignature->constData(), crypto_sign_BYTES);
    return parsed;
}

QByteArray VerifyMinisignSignature(const QString &path, const QByteArray &signatureFile,
                                   const QList<MinisignPublicKey> &keys)
{
    EnsureSodium();
    const MinisignSignature signature = ParseMinisignSignature(signatureFile);
    const MinisignPublicKey *key = nullptr;
    // The id only selects a key and proves nothing by itself. If several keys share the id, the
    // last one is used.
    for (const MinisignPublicKey &candidate : keys)
        if (candidate.keyId == signature.keyId)
            key = &candidate;
    if (!key)
        throw Error(QStringLiteral("the signature was made with another key"));

    // The trusted comment is signed together with the signature; checked
    // first, as it costs no read of the file.
    QByteArray signed_(reinterpret_cast<const char *>(signature.signature.data()),
                       static_cast<qsizetype>(signature.signature.size()));
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
    // 74 bytes for "file:a.zip". This binds the comment to this one signature.
    signed_ += signature.trustedComment;
    if (!Verifies(signature.globalSignature.data(), reinterpret_cast<const unsigned char *>(signed_.constData()),
                  static_cast<unsigned long long>(signed_.size()), *key))
        throw Error(QStringLiteral("the trusted comment's signature does not match"));

    bool fileVerifies = false;
    // For "ED" the signed message is the 64-byte hash, not the file's content.
    if (signature.algorithm == "ED") {
        const auto hash = HashFile(path);
        fileVerifies = Verifies(signature.signature.data(), hash.data(), hash.size(), *key);
    } else {
        const QByteArray content = WholeFile(path);
        fileVerifies =
            Verifies(signature.signature.data(), reinterpret_cast<const unsigned char *>(content.constData()),
                     static_cast<unsigned long long>(content.size()), *key);
    }
    if (!fileVerifies)
        throw Error(QStringLiteral("the signature does not match the file"));
    return signature.trustedComment;
}

std::optional<QByteArray> TrustedCommentField(const QByteArray &comment, const QByteArray &name)
{
    // With the colon included, "file" does not match a field such as "filename:x".
    const QByteArray prefix = name + ':';
    std::optional<QByteArray> found;
    QByteArray spaced = comment;
    spaced.replace('\t', ' ');
    // Repeated separators give empty parts, which the prefix test skips. A value ends at the first
    // space.
    for (const QByteArray &field : spaced.split(' ')) {
        if (!field.startsWith(prefix))
            continue;
        // A repeated field is ambiguous, so it gives nothing even when both values are equal.
        if (found)
            return std::nullopt;
        // Later colons stay in the value: "file:a:b" gives "a:b". "file:" gives an empty value,
        // which differs from no field.
        found = field.mid(prefix.size());
    }
    return found;
}

} // namespace vyo
