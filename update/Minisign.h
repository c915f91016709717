#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace vyo {

// A minisign public key: the key id and the Ed25519 key.
struct MinisignPublicKey
{
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};
};

// Reads the base64 line of a minisign public key (the second line of its
// ".pub" file; a whole ".pub" file's text is taken too). Raises vyo::Error
// "The publisher's key is not a minisign public key" otherwise.
MinisignPublicKey ParseMinisignPublicKey(const QString &text);

// The parts of a ".minisig" file (its text): the algorithm, "Ed" (Ed25519
// over the file itself, minisign's legacy format) or "ED" (over the file's
// BLAKE2b-512 hash, minisign's default), the key id, the signature, the
// trusted comment (the text after "trusted comment: ") and the global
// signature over the signature and the trusted comment. Raises vyo::Error
// "the signature is not in minisign's format" for anything else. Nothing is
// verified here.
struct MinisignSignature
{
    QByteArray algorithm;
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> signature{};
    QByteArray trustedComment;
    std::array<unsigned char, 64> globalSignature{};
};
MinisignSignature ParseMinisignSignature(const QByteArray &signatureFile);

// Checks that `signatureFile` (the text of a ".minisig" file) is a valid
// signature of the file at `path` by one of `keys` (the one whose key id it
// names): the global signature over the signature and its trusted comment
// verifies, and so does the signature of the file. Checked with libsodium.
// A legacy "Ed" signature covers the file itself, which would have to be
// read whole: it is refused for a file over LegacySignatureFileLimit
// without reading it. Returns the trusted comment. Raises vyo::Error saying
// what failed: "the signature is not in minisign's format", "the signature
// was made with another key", "the signature does not match the file", "the
// trusted comment's signature does not match", "the signature is in
// minisign's legacy format, which is not accepted for a file over 8 MiB",
// "Unable to read "<path>": <reason>".
QByteArray VerifyMinisignSignature(const QString &path, const QByteArray &signatureFile,
                                   const QList<MinisignPublicKey> &keys);
inline QByteArray VerifyMinisignSignature(const QString &path, const QByteArray &signatureFile,
                                          const MinisignPublicKey &key)
{
    return VerifyMinisignSignature(path, signatureFile, QList<MinisignPublicKey>{key});
}

// The largest file a legacy "Ed" signature is checked for: 8 MiB, the size
// cap of a release listing.
inline constexpr qint64 LegacySignatureFileLimit = 8 * 1024 * 1024;

// The value of the field `name` of a trusted comment written as minisign
// writes its own ("timestamp:1700000000\tfile:a.zip" or, as the publisher
// signs releases, "file:veyra-launcher-1.0.1-win64.zip version:1.0.1"):
// fields separated by spaces or tabs, each "<name>:<value>". Nothing when
// the comment has no such field or has it more than once.
std::optional<QByteArray> TrustedCommentField(const QByteArray &comment, const QByteArray &name);

} // namespace vyo
