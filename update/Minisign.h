#pragma once

#include <QByteArray>
#include <QString>

#include <array>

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

// Checks that `signatureFile` (the text of a ".minisig" file) is a valid
// signature of the file at `path` by `key`: its algorithm is Ed25519 over the
// file ("Ed") or over the file's BLAKE2b-512 hash ("ED", minisign's
// default), its key id is the key's, the signature verifies, and so does the
// global signature over the signature and its trusted comment. Checked with
// libsodium. Raises vyo::Error saying what failed: "the signature is not in
// minisign's format", "the signature was made with another key", "the
// signature does not match the file", "the trusted comment's signature does
// not match", "Unable to read "<path>": <reason>".
void VerifyMinisignSignature(const QString &path, const QByteArray &signatureFile, const MinisignPublicKey &key);

} // namespace vyo
