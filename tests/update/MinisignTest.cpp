// Signatures of launcher updates: made by Debian's minisign with a
// throwaway key, checked by the launcher with libsodium.
#include "update/Minisign.h"

#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/SigningKey.h"
#include "support/TempHome.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::ErrorText;
using test::NoError;

// Gives each test a folder of its own, a file with known content in it and a key to sign with.
// Tests sign the file through the key, then check the result through verify(), which hands back
// the error as text so that it can be compared.
class MinisignTest : public testing::Test
{
protected:
    // GoogleTest builds the fixture anew for each test, so a test may overwrite the file without
    // disturbing the next. The check of the folder sits here because ASSERT macros cannot be used
    // in a constructor.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::WriteFile(file, content);
    }

    // The signature's line `index` (0-based) replaced by `line`.
    static QByteArray WithLine(const QByteArray &signature, int index, const QByteArray &line)
    {
        QList<QByteArray> lines = signature.split('\n');
        lines[index] = line;
        return lines.join('\n');
    }

    // The key goes through its printed line and the parser, so an error in reading the key would
    // show up in the returned text as well.
    QString verify(const QByteArray &signature, const test::SigningKey &by) const
    {
        return ErrorText([&] { VerifyMinisignSignature(file, signature, ParseMinisignPublicKey(by.publicKeyLine())); });
    }

    // Must stay above `file`: members are initialised in the order they are declared, and the path
    // of `file` is taken from this folder.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("veyra-launcher-1.0.1-win64.zip"));
    // More than one block of the hash, not a multiple of it.
    QByteArray content = QByteArray(200 * 1024 + 17, 'z') + "end";
    test::SigningKey key;
};

TEST_F(MinisignTest, SignaturesOfTheKeyVerifyInBothOfMinisignsFormats)
{
    EXPECT_EQ(verify(key.sign(file), key), NoError);
    // The second argument asks for the legacy format, which signs the file itself instead of its
    // hash.
    EXPECT_EQ(verify(key.sign(file, true), key), NoError);
    // Windows line ends and a missing last line end change nothing.
    EXPECT_EQ(verify(key.sign(file).replace("\n", "\r\n"), key), NoError);
    EXPECT_EQ(verify(key.sign(file).trimmed(), key), NoError);
    // A whole ".pub" file serves as the key too.
    const MinisignPublicKey fromFile = ParseMinisignPublicKey(
        QStringLiteral("untrusted comment: minisign public key\n") + key.publicKeyLine() + u'\n');
    // The key line is found below the comment line, so a publisher's key can be given in either
    // form.
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(file, key.sign(file), fromFile); }), NoError);
}

// Nearly every case spoils one thing in a signature that is otherwise good, so the message shows
// which check refused it.
TEST_F(MinisignTest, WhatDoesNotVerifyIsRefusedWithTheReason)
{
    const QByteArray good = key.sign(file);
    const QByteArray goodLegacy = key.sign(file, true);
    const test::SigningKey otherKey;
    const QByteArray byOtherKey = otherKey.sign(file);
    const QString otherFile = dir.filePath(QStringLiteral("other"));
    // Differs from the signed file by one added byte at the end.
    test::WriteFile(otherFile, content + "x");
    const QByteArray ofOtherFile = key.sign(otherFile);
    const QByteArray legacyOfOtherFile = key.sign(otherFile, true);
    // Untouched pieces of the good signature, from which the cases build spoiled ones. Keeping the
    // first three drops the global signature.
    const QList<QByteArray> lines = good.split('\n');

    const QString notMinisign = QStringLiteral("the signature is not in minisign's format");
    // The global signature taken from the legacy signature is a real one by the same key, but it
    // was made over other signature bytes, so it must not carry over. The "Xx" case swaps only the
    // two algorithm bytes in front and keeps the length, so nothing but the algorithm can be the
    // cause; the case one byte short keeps the algorithm and changes only the length.
    const struct
    {
        const char *what;
        QByteArray signature;
        QString message;
    } cases[] = {
        {"another key's signature", byOtherKey, QStringLiteral("the signature was made with another key")},
        {"another file's signature", ofOtherFile, QStringLiteral("the signature does not match the file")},
        {"another file's legacy signature", legacyOfOtherFile, QStringLiteral("the signature does not match the file")},
        {"a changed trusted comment", WithLine(good, 2, "trusted comment: veyra-launcher 9.9.9"),
         QStringLiteral("the trusted comment's signature does not match")},
        {"the global signature of another signature", WithLine(good, 3, goodLegacy.split('\n')[3]),
         QStringLiteral("the trusted comment's signature does not match")},
        {"an empty file", QByteArray(), notMinisign},
        {"not base64", WithLine(good, 1, "RUR!!!!"), notMinisign},
        {"a signature one byte short", WithLine(good, 1, QByteArray::fromBase64(lines[1]).chopped(1).toBase64()),
         notMinisign},
        {"an unknown algorithm",
         WithLine(good, 1, QByteArray(QByteArray("Xx") + QByteArray::fromBase64(lines[1]).mid(2)).toBase64()),
         notMinisign},
        {"no trusted comment line", WithLine(good, 2, "comment: x"), notMinisign},
        {"a line missing", lines.mid(0, 3).join('\n'), notMinisign},
    };
    for (const auto &c : cases)
        EXPECT_EQ(verify(c.signature, key), c.message) << c.what;

    // The file changed after signing, by one byte.
    QByteArray changed = content;
    // The content there is all "z", so this changes one byte and leaves the size as it was. A
    // check of the size alone would miss it.
    changed[1000] = 'y';
    test::WriteFile(file, changed);
    // Both signatures were made over the earlier content at the same path, so each format has to
    // notice the change by itself.
    EXPECT_EQ(verify(good, key), QStringLiteral("the signature does not match the file"));
    EXPECT_EQ(verify(goodLegacy, key), QStringLiteral("the signature does not match the file"));
}

// The comment comes back without its "trusted comment: " prefix. ParseMinisignSignature gives the
// same text but takes neither file nor key, so only the comment returned by
// VerifyMinisignSignature has been checked.
TEST_F(MinisignTest, TheTrustedCommentIsWhatWasSigned)
{
    const QByteArray signature = key.sign(file, false, QStringLiteral("file:a.zip version:1.0.1"));
    QByteArray comment;
    EXPECT_EQ(ErrorText([&] {
                  comment = VerifyMinisignSignature(file, signature, ParseMinisignPublicKey(key.publicKeyLine()));
              }),
              NoError);
    EXPECT_EQ(comment, QByteArray("file:a.zip version:1.0.1"));
    EXPECT_EQ(ParseMinisignSignature(signature).trustedComment, QByteArray("file:a.zip version:1.0.1"));
    // The two formats differ only in the case of the second letter: "ED" is the hashed one, "Ed"
    // the legacy one.
    EXPECT_EQ(ParseMinisignSignature(signature).algorithm, QByteArray("ED"));
    EXPECT_EQ(ParseMinisignSignature(key.sign(file, true)).algorithm, QByteArray("Ed"));
}

// Fields are separated by spaces or tabs, and a name must match all that stands before the colon:
// neither "fileversion:" nor "xversion:" answers for "version".
TEST(TrustedCommentTest, FieldsAreReadAsMinisignWritesThem)
{
    const struct
    {
        const char *comment;
        const char *name;
        // An absent field and an empty one are different: "version:" gives an empty value, a
        // comment without the field gives none.
        std::optional<QByteArray> value;
    } cases[] = {
        {"file:a.zip version:1.0.1", "version", QByteArray("1.0.1")},
        {"file:a.zip version:1.0.1", "file", QByteArray("a.zip")},
        // minisign's own: tab-separated, with a timestamp
        {"timestamp:1700000000\tfile:a.zip\thashed", "file", QByteArray("a.zip")},
        {"timestamp:1700000000\tfile:a.zip\thashed", "version", std::nullopt},
        {"veyra-launcher 1.0.1", "version", std::nullopt},
        {"file:a.zip version:1.0.1 version:9.9.9", "version", std::nullopt}, // named twice: neither
        {"fileversion:1.0.1", "version", std::nullopt},
        {"xversion:1.0.1", "version", std::nullopt},
        {"version:", "version", QByteArray("")},
        {"", "file", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrustedCommentField(c.comment, c.name), c.value) << c.comment << " / " << c.name;
}

// A publisher moving to a new key: a launcher that knows both takes a
// signature by either, by the key id the signature names.
TEST_F(MinisignTest, OfSeveralKeysTheOneTheSignatureNamesChecksIt)
{
    // `next` is on the launcher's list beside the fixture's key; `unknown` signs just as correctly
    // but is not on it.
    const test::SigningKey next;
    const test::SigningKey unknown;
    const QList<MinisignPublicKey> keys{ParseMinisignPublicKey(key.publicKeyLine()),
                                        ParseMinisignPublicKey(next.publicKeyLine())};
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(file, key.sign(file), keys); }), NoError);
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(file, next.sign(file), keys); }), NoError);
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(file, unknown.sign(file), keys); }),
              QStringLiteral("the signature was made with another key"));
    // With no keys at all every signature is by another key: an empty list refuses, it does not
    // switch the check off.
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(file, key.sign(file), QList<MinisignPublicKey>{}); }),
              QStringLiteral("the signature was made with another key"));
}

// A legacy signature is over the file itself, which the check would hold in
// memory whole: past the cap it is refused before the file is read, while
// the default (hashed) signature of the same file is checked as it streams.
TEST_F(MinisignTest, ALegacySignatureOfALargeFileIsRefusedWithoutReadingIt)
{
    const QString large = dir.filePath(QStringLiteral("large.zip"));
    {
        // The inner scope closes the file before minisign opens it by its path.
        QFile out(large);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // One byte past the cap, the smallest size that must be refused: 8 MiB is 8388608 bytes,
        // so the file has 8388609.
        ASSERT_TRUE(out.resize(LegacySignatureFileLimit + 1));
    }
    const QByteArray legacy = key.sign(large, true);
    const QByteArray hashed = key.sign(large);
    const MinisignPublicKey publicKey = ParseMinisignPublicKey(key.publicKeyLine());
    const QString refused =
        QStringLiteral("the signature is in minisign's legacy format, which is not accepted for a file over 8 MiB");
    // Key, file and signature all belong together here, so the format and the size are the only
    // grounds for refusal.
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(large, legacy, publicKey); }), refused);
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(large, hashed, publicKey); }), NoError);
    // At the cap it is still checked.
    {
        QFile out(large);
        // ReadWrite keeps the content, where WriteOnly alone would empty the file first; the
        // resize then cuts off just the last byte.
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_TRUE(out.resize(LegacySignatureFileLimit));
    }
    // Signed afresh, because the earlier legacy signature covers the file with one byte more.
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(large, key.sign(large, true), publicKey); }), NoError);
    // A file of 16 GiB (sparse) is refused at once: it is never read into
    // memory.
    ASSERT_TRUE(QFile(large).resize(qint64(16) * 1024 * 1024 * 1024));
    // This signature was made for the smaller file and could not match. Getting the message about
    // the format, not the one about a mismatch, shows that the size is looked at first.
    EXPECT_EQ(ErrorText([&] { VerifyMinisignSignature(large, legacy, publicKey); }), refused);
}

// An empty text, the start of a key, a key with its end missing, one with a letter in front and
// one with a changed algorithm all get the same message. A key is 42 bytes, or 56 base64
// characters, so taking off 4 characters leaves 39 bytes that still decode.
TEST_F(MinisignTest, PublicKeysThatAreNot)
{
    const QString line = key.publicKeyLine();
    for (const QString &text :
         QStringList{QString(), QStringLiteral("RW"), line.chopped(4), QString(QStringLiteral("x") + line),
                     QString::fromLatin1(
                         QByteArray(QByteArray("Xx") + QByteArray::fromBase64(line.toLatin1()).mid(2)).toBase64())})
        EXPECT_EQ(ErrorText([&] { ParseMinisignPublicKey(text); }),
                  QStringLiteral("The publisher's key is not a minisign public key"))
            << text.toStdString();
}

TEST_F(MinisignTest, AFileThatCannotBeReadIsSaidSo)
{
    // Signature and key are both good, so the missing file is the only thing that can fail.
    const QByteArray signature = key.sign(file);
    const QString missing = dir.filePath(QStringLiteral("missing.zip"));
    EXPECT_TRUE(ErrorText([&] {
                    VerifyMinisignSignature(missing, signature, ParseMinisignPublicKey(key.publicKeyLine()));
                }).startsWith(QStringLiteral("Unable to read \"")));
}

} // namespace
} // namespace vyo

namespace vyo {
namespace {

// What the publisher does (scripts/sign-release) is what the launcher takes:
// the printed key line checks the signature written beside the zip.
TEST(SignReleaseTest, TheLauncherAcceptsWhatTheScriptSigns)
{
#ifdef Q_OS_WIN
    // Ends the test here on Windows; what follows is still compiled there but does not run.
    GTEST_SKIP() << "scripts/sign-release is a shell script of the build machine";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Makes a throwaway key pair in the test's folder. "-W" leaves the secret key without a
    // password, so neither this run nor the script's has to ask for one.
    const test::ToolRun keyRun = test::RunHostTool(QStringLiteral("minisign"),
                                                   {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-s"),
                                                    dir.filePath(QStringLiteral("release.key")), QStringLiteral("-p"),
                                                    dir.filePath(QStringLiteral("release.pub"))},
                                                   dir.path());
    ASSERT_TRUE(keyRun.finished && keyRun.exitCode == 0) << keyRun.output.toStdString();
    test::WriteFile(dir.filePath(QStringLiteral("veyra-launcher.exe")), "the program");
    // The version to be signed, 1.0.1, is stated in this name, and the trusted comment is expected
    // to repeat it.
    const QString zip = dir.filePath(QStringLiteral("veyra-launcher-1.0.1-win64.zip"));
    // Run inside the folder with a bare file name, so the program lies at the top of the zip.
    const test::ToolRun zipRun = test::RunHostTool(
        QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-tzip"), zip, QStringLiteral("veyra-launcher.exe")},
        dir.path());
    ASSERT_TRUE(zipRun.finished && zipRun.exitCode == 0) << zipRun.output.toStdString();

    const test::ToolRun sign =
        test::RunHostTool(QStringLiteral("/bin/bash"),
                          {QStringLiteral(VYO_SOURCE_DIR "/scripts/sign-release"), QStringLiteral("--key"),
                           dir.filePath(QStringLiteral("release.key")), zip},
                          dir.path());
    ASSERT_TRUE(sign.finished && sign.exitCode == 0) << sign.output.toStdString();
    // The key is taken from what the script prints, not from release.pub, because the printed line
    // is what this test has to prove usable.
    const qsizetype at = sign.output.indexOf("Public key (VYO_LAUNCHER_PUBLIC_KEY): ");
    ASSERT_GE(at, 0) << sign.output.toStdString();
    // Cuts from the end of the label to the end of that line.
    const QString keyLine = QString::fromLatin1(
        sign.output.mid(at + qsizetype(qstrlen("Public key (VYO_LAUNCHER_PUBLIC_KEY): "))).split('\n').first());
    const QByteArray signature = test::ReadFile(zip + QStringLiteral(".minisig"));
    // Signed as what it is: the zip's name and its version.
    EXPECT_TRUE(signature.contains("trusted comment: file:veyra-launcher-1.0.1-win64.zip version:1.0.1\n"))
        << signature.toStdString();
    QByteArray comment;
    EXPECT_EQ(
        test::ErrorText([&] { comment = VerifyMinisignSignature(zip, signature, ParseMinisignPublicKey(keyLine)); }),
        test::NoError);
    // Read from the comment that the check returned, so these are the signed values.
    EXPECT_EQ(TrustedCommentField(comment, "file"), QByteArray("veyra-launcher-1.0.1-win64.zip"));
    EXPECT_EQ(TrustedCommentField(comment, "version"), QByteArray("1.0.1"));

    // A zip the launcher would refuse is not signed.
    test::WriteFile(dir.filePath(QStringLiteral("readme.txt")), "more");
    // The name is well formed and the launcher program is inside, so the additional readme.txt is
    // what the script has to object to.
    const QString twoFiles = dir.filePath(QStringLiteral("veyra-launcher-1.0.2-win64.zip"));
    test::RunHostTool(QStringLiteral("7z"),
                      {QStringLiteral("a"), QStringLiteral("-tzip"), twoFiles, QStringLiteral("veyra-launcher.exe"),
                       QStringLiteral("readme.txt")},
                      dir.path());
    const test::ToolRun refused =
        test::RunHostTool(QStringLiteral("/bin/bash"),
                          {QStringLiteral(VYO_SOURCE_DIR "/scripts/sign-release"), QStringLiteral("--key"),
                           dir.filePath(QStringLiteral("release.key")), twoFiles},
                          dir.path());
    EXPECT_NE(refused.exitCode, 0);
    // A failing exit code is not enough: no signature may be left beside the zip either, since it
    // could be published with it.
    EXPECT_FALSE(QFileInfo::exists(twoFiles + QStringLiteral(".minisig")));
}

} // namespace
} // namespace vyo
