/*
 * Runs InstallDxvkArchive on archives in temporary folders and checks both its result and what is
 * left in the game folder. The inputs come mainly from MakeTar, which can shape the tar and gzip
 * streams as a case needs; one is packed by the host's tar. The tests pin down which entries are
 * picked, how the installed libraries are counted, and that a refused archive raises an Error and
 * leaves the old files as they were. One test also stops the commit after each of its steps and
 * lets RecoverStagedInstalls finish the work.
 */
#include "dxvk/DxvkArchive.h"

#include "dxvk/DxvkFixtures.h"
#include "platform/Error.h"
#include "platform/files/StagedInstall.h"
#include "support/HostTool.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::FilesIn;
using test::MakeTar;
using test::RandomBytes;
using test::ReadFile;
using test::TarMember;
using test::TarOptions;
using test::WriteFile;

// googletest builds a new fixture for each test, so both folders start empty. A test that loops
// over cases has to reset the game folder itself or use a target of its own. The archive and its
// sources stay in work, apart from gameDir, so a listing of the game folder shows just what the
// test and the installer put there.
class DxvkArchive : public ::testing::Test
{
protected:
    QString game(const QString &name = {}) const { return name.isEmpty() ? gameDir.path() : gameDir.filePath(name); }
    // The expected error texts quote this file name, so changing it here breaks the tests that
    // compare messages.
    QString archive() const { return work.filePath(QStringLiteral("dxvk-2.3.tar.gz")); }
    QStringList installed() const { return FilesIn(game()); }

    QTemporaryDir gameDir;
    QTemporaryDir work;
};

// A release archive packed by GNU tar the way DXVK releases are packed.
TEST_F(DxvkArchive, InstallsTheX64LibrariesOfARealArchive)
{
    const QString root = work.filePath(QStringLiteral("dxvk-2.3"));
    const QStringList libraries{QStringLiteral("d3d9.dll"), QStringLiteral("d3d10core.dll"),
                                QStringLiteral("d3d11.dll"), QStringLiteral("dxgi.dll")};
    // The seed goes up with each file, from 1 to 8, so the x64 and x32 copies of a library hold
    // different bytes and taking the wrong copy shows in the comparison below.
    quint32 seed = 1;
    for (const QString &lib : libraries) {
        WriteFile(root + QStringLiteral("/x64/") + lib, RandomBytes(150000, seed++) + "x64");
        WriteFile(root + QStringLiteral("/x32/") + lib, RandomBytes(150000, seed++) + "x32");
    }
    WriteFile(root + QStringLiteral("/setup_dxvk.sh"), "#!/bin/sh\n");
    // tar runs inside work and is given a relative name, so the stored paths begin with dxvk-2.3/
    // and not with the path of the temporary folder.
    const test::ToolRun tar = test::RunHostTool(
        QStringLiteral("tar"), {QStringLiteral("-czf"), archive(), QStringLiteral("dxvk-2.3")}, work.path(), 60000);
    ASSERT_TRUE(tar.finished);
    ASSERT_EQ(tar.exitCode, 0) << tar.output.toStdString();
    // One old library that must be overwritten and one file of the game's that must survive.
    WriteFile(game(QStringLiteral("d3d9.dll")), "old d3d9");
    WriteFile(game(QStringLiteral("RomeTW.exe")), "game");

    // The archive holds eight libraries under four names; only the four below x64 are counted.
    EXPECT_EQ(InstallDxvkArchive(archive(), game()), 4);

    // The order is that of FilesIn: capitals sort before small letters, and names compare
    // character by character, so d3d10core.dll comes before d3d9.dll.
    EXPECT_EQ(installed(),
              (QStringList{QStringLiteral("RomeTW.exe"), QStringLiteral("d3d10core.dll"), QStringLiteral("d3d11.dll"),
                           QStringLiteral("d3d9.dll"), QStringLiteral("dxgi.dll")}));
    for (const QString &lib : libraries)
        EXPECT_EQ(ReadFile(game(lib)), ReadFile(root + QStringLiteral("/x64/") + lib)) << lib.toStdString();
    EXPECT_EQ(ReadFile(game(QStringLiteral("RomeTW.exe"))), "game");
    EXPECT_TRUE(QFile::exists(archive())); // deleting it is the caller's job
}

// Which entries are taken is decided by the stored path alone, the same in
// every tar flavour; only DXVK's own libraries are ever taken, so a library
// of the game's that an archive carries (binkw32.dll) is never replaced.
TEST_F(DxvkArchive, TakesEntriesByPathInEveryFormat)
{
    // Three of these are taken: d3d9.dll and d3d8.dll from dxvk/x64, and d3d10core.dll, whose path
    // has x64 only at the start of its top folder. Both the x64 part and the library name are
    // matched with their case, so X64/d3d8.dll and D3D11.DLL are passed over. The library name has
    // to match whole, which rules out d3d9.dll.dll, xd3d11.dll and dxvk_x64.dll.
    const std::vector<TarMember> members{
        TarMember::Dir(QStringLiteral("dxvk/x64/")),
        {QStringLiteral("dxvk/x64/d3d9.dll"), "d3d9 x64"},
        {QStringLiteral("dxvk/x64/D3D11.DLL"), "capital extension"},
        {QStringLiteral("dxvk/x32/dxgi.dll"), "no x64 in path"},
        {QStringLiteral("dxvk/X64/d3d8.dll"), "capital X64"},
        {QStringLiteral("dxvk/x64/notes.dll.txt"), "not a dll"},
        {QStringLiteral("x64-build/lib/d3d10core.dll"), "x64 only in top folder"},
        {QStringLiteral("dxvk_x64.dll"), "x64 in the file name"},
        {QStringLiteral("dxvk/x64/binkw32.dll"), "not DXVK's"},
        {QStringLiteral("dxvk/x64/d3d9.dll.dll"), "not DXVK's either"},
        {QStringLiteral("dxvk/x64/xd3d11.dll"), "nor this"},
        {QStringLiteral("dxvk/x64/d3d8.dll"), "d3d8 x64"},
    };
    for (const char *format : {"gnu", "pax", "ustar"}) {
        SCOPED_TRACE(format);
        // A new target for each format, so files installed in an earlier round cannot make a later
        // one pass.
        QTemporaryDir target;
        WriteFile(target.filePath(QStringLiteral("binkw32.dll")), "the game's own");
        MakeTar(archive(), members, TarOptions().withFormat(format));
        EXPECT_EQ(InstallDxvkArchive(archive(), target.path()), 3);
        EXPECT_EQ(FilesIn(target.path()), (QStringList{QStringLiteral("binkw32.dll"), QStringLiteral("d3d10core.dll"),
                                                       QStringLiteral("d3d8.dll"), QStringLiteral("d3d9.dll")}));
        EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("d3d9.dll"))), "d3d9 x64");
        EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("d3d8.dll"))), "d3d8 x64");
        EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("d3d10core.dll"))), "x64 only in top folder");
        EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("binkw32.dll"))), "the game's own");
    }
}

// A link in the archive, wherever it is and whatever kind, refuses the whole
// archive before any library changes: the set would otherwise mix origins.
TEST_F(DxvkArchive, ArchiveHoldingALinkIsRefusedAndChangesNothing)
{
    // These come before the link in the archive, so two wanted libraries have already gone by when
    // the link is met. Finding the old files afterwards shows that nothing is put in place before
    // the whole archive has been read.
    const std::vector<TarMember> libraries{{QStringLiteral("dxvk/x64/d3d11.dll"), "new d3d11"},
                                           {QStringLiteral("dxvk/x64/dxgi.dll"), "new dxgi"},
                                           {QStringLiteral("dxvk/x32/d3d9.dll"), "x32 d3d9"}};
    const struct
    {
        const char *name;
        TarMember link;
    } cases[] = {
        {"d3d9.dll a symbolic link",
         TarMember::Symlink(QStringLiteral("dxvk/x64/d3d9.dll"), QStringLiteral("../x32/d3d9.dll"))},
        {"d3d9.dll a hard link",
         TarMember::Hardlink(QStringLiteral("dxvk/x64/d3d9.dll"), QStringLiteral("dxvk/x32/d3d9.dll"))},
        {"a link outside the libraries", TarMember::Symlink(QStringLiteral("dxvk/latest"), QStringLiteral("/etc"))},
        {"a link named like no library",
         TarMember::Symlink(QStringLiteral("dxvk/x64/d3d10core.dll"), QStringLiteral("/dev/zero"))},
    };
    for (const char *format : {"gnu", "ustar"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(format) + ": " + c.name);
            // The fixture's folder lives through all rounds, so it is emptied each time.
            // removeRecursively deletes the folder itself too, hence the mkpath.
            QDir(game()).removeRecursively();
            QDir().mkpath(game());
            for (const char *n : {"d3d9.dll", "d3d11.dll", "dxgi.dll"})
                WriteFile(game(QString::fromLatin1(n)), QByteArray("old ") + n);
            std::vector<TarMember> members = libraries;
            members.push_back(c.link);
            MakeTar(archive(), members, TarOptions().withFormat(format));

            try {
                InstallDxvkArchive(archive(), game());
                // Reached only when the call returns without throwing. It marks the test as failed
                // but does not leave it, so the checks of the folder below still run.
                ADD_FAILURE() << "no error";
            } catch (const Error &e) {
                // The message quotes the link's own stored name, not the target it points to.
                EXPECT_EQ(e.message(), QStringLiteral("dxvk-2.3.tar.gz holds a link (\"%1\"); archives with links "
                                                      "are not installed.")
                                           .arg(c.link.name));
            }
            EXPECT_EQ(installed(), (QStringList{QStringLiteral("d3d11.dll"), QStringLiteral("d3d9.dll"),
                                                QStringLiteral("dxgi.dll")}));
            for (const char *n : {"d3d9.dll", "d3d11.dll", "dxgi.dll"})
                EXPECT_EQ(ReadFile(game(QString::fromLatin1(n))), QByteArray("old ") + n);
        }
    }
}

// Only the 100-byte name field counts: GNU long names, pax paths and the
// ustar prefix are not read.
TEST_F(DxvkArchive, ReadsOnlyTheNameField)
{
    // 9 + 95 = 104 characters, already more than the name field holds. With /x64/d3d9.dll added
    // the path has 117, and its x64 starts only after the first 100 bytes, so that entry must not
    // be taken.
    const QString deep = QStringLiteral("dxvk-2.3/") + QString(95, u'a');
    for (const char *format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        QTemporaryDir target;
        MakeTar(archive(),
                {{deep + QStringLiteral("/x64/d3d9.dll"), "long"}, {QStringLiteral("x64/dxgi.dll"), "short"}},
                TarOptions().withFormat(format));
        EXPECT_EQ(InstallDxvkArchive(archive(), target.path()), 1);
        EXPECT_EQ(FilesIn(target.path()), QStringList{QStringLiteral("dxgi.dll")});
    }
    // ustar keeps the leading folders in the prefix field: only the part in
    // the name field is tested.
    QTemporaryDir target;
    // After the first folder 95 + 13 = 108 characters are left, still over 100, so the run of a's
    // has to go into the prefix as well. That leaves lib/d3d9.dll and x64/d3d11.dll in the name
    // fields, and only the second has x64 there.
    MakeTar(archive(),
            {{QStringLiteral("x64-build/") + QString(95, u'a') + QStringLiteral("/lib/d3d9.dll"), "x64 in prefix"},
             {deep + QStringLiteral("/x64/d3d11.dll"), "x64 in name"}},
            TarOptions().withFormat("ustar"));
    EXPECT_EQ(InstallDxvkArchive(archive(), target.path()), 1);
    EXPECT_EQ(FilesIn(target.path()), QStringList{QStringLiteral("d3d11.dll")});
    EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("d3d11.dll"))), "x64 in name");
}

TEST_F(DxvkArchive, TheLaterOfTwoSameNamedLibrariesStays)
{
    MakeTar(archive(), {{QStringLiteral("a/x64/d3d9.dll"), "first"}, {QStringLiteral("b/x64/d3d9.dll"), "second"}});
    // The result counts libraries installed, not entries taken: two entries with one file name
    // make 1.
    EXPECT_EQ(InstallDxvkArchive(archive(), game()), 1);
    EXPECT_EQ(installed(), QStringList{QStringLiteral("d3d9.dll")});
    EXPECT_EQ(ReadFile(game(QStringLiteral("d3d9.dll"))), "second");
}

TEST_F(DxvkArchive, GzipMembersOneAfterAnotherAreOneStream)
{
    // Random bytes keep their size when compressed, so there is plenty of data to spread over the
    // five gzip members. A reader that stopped at the end of the first member would see a tar
    // stream cut short.
    const QByteArray big = RandomBytes(70000, 3);
    MakeTar(archive(), {{QStringLiteral("x64/d3d9.dll"), big}, {QStringLiteral("x64/dxgi.dll"), "dxgi"}},
            TarOptions().inGzipMembers(5));
    EXPECT_EQ(InstallDxvkArchive(archive(), game()), 2);
    EXPECT_EQ(ReadFile(game(QStringLiteral("d3d9.dll"))), big);
    EXPECT_EQ(ReadFile(game(QStringLiteral("dxgi.dll"))), "dxgi");
}

// A tar stream (in sound gzip data) that stops at or inside a header, or
// in the padding after the last data, ends the walk without an error.
TEST_F(DxvkArchive, StreamEndingAtAHeaderEndsTheWalk)
{
    // Entry 1: header 512 + data 1000 (padded to 1024); entry 2: 512 + 2000.
    const qint64 secondData = 512 + 1024 + 512;
    // The data of dxgi.dll begins at 2048. A cut at 4048 keeps its last byte but not the 48 bytes
    // of padding, 4096 ends where the next header would start, and 4196 ends 100 bytes into that
    // header. Both libraries are complete in every case, so 2 are installed.
    for (const qint64 cut : {secondData + 2000 + 48, secondData + 2000, secondData + 2048 + 100, secondData + 2048}) {
        SCOPED_TRACE(cut);
        QTemporaryDir target;
        MakeTar(archive(),
                {{QStringLiteral("x64/d3d9.dll"), QByteArray(1000, '9')},
                 {QStringLiteral("x64/dxgi.dll"), QByteArray(2000, 'g')}},
                TarOptions().cutAt(cut));
        EXPECT_EQ(InstallDxvkArchive(archive(), target.path()), 2);
        EXPECT_EQ(ReadFile(target.filePath(QStringLiteral("dxgi.dll"))), QByteArray(2000, 'g'));
    }
}

// One way to break an archive. apply gets a copy of the good gzip bytes and leaves the bad ones in
// gz; it may change them in place, or build another archive from members at path and read that
// back.
struct Damage
{
    const char *what;
    // Turns a good archive into a bad one.
    std::function<void(QByteArray &gz, const std::vector<TarMember> &members, const QString &path)> apply;
    const char *message; // part of the error's text
};

// However the archive is broken, no library is touched and no temporary
// file stays behind.
TEST_F(DxvkArchive, BrokenArchiveChangesNoLibrary)
{
    // The first and last libraries are random and do not compress, while the middle one is mainly
    // a run of one letter. The damages below rely on this to hit either kind of data at a fixed
    // offset.
    const std::vector<TarMember> members{
        {QStringLiteral("dxvk/x64/d3d9.dll"), RandomBytes(300000, 11)},
        {QStringLiteral("dxvk/x64/dxgi.dll"), QByteArray(300000, 'd') + RandomBytes(1000, 12)},
        {QStringLiteral("dxvk/x64/d3d11.dll"), RandomBytes(300000, 13)},
    };
    // A gzip stream ends with eight bytes: a CRC-32, then the length of the unpacked data, both
    // with the low byte first. So chop(6) leaves two bytes of the CRC, size - 8 is the first byte
    // of the CRC, and size - 4 is the first byte of the length.
    const Damage damages[] = {
        {"cut in the middle", [](QByteArray &gz, auto &, auto &) { gz.truncate(gz.size() / 2); }, "is cut short"},
        {"cut before the trailer", [](QByteArray &gz, auto &, auto &) { gz.chop(6); }, "is cut short"},
        {"empty file", [](QByteArray &gz, auto &, auto &) { gz.clear(); }, "is cut short"},
        {"flipped bytes in stored data",
         [](QByteArray &gz, auto &, auto &) {
             // Stored data unpacks without complaint whatever its bytes are, so it takes the
             // checksum at the end of the stream to notice this change.
             for (qsizetype i = 100000; i < 100010; ++i)
                 gz[i] = char(gz[i] ^ 0x55);
         },
         "is damaged"},
        {"flipped bytes in compressed data",
         [](QByteArray &gz, auto &, auto &) {
             // the run of 'd' in dxgi.dll compresses to a few hundred bytes
             // right after the 300 kB of d3d9.dll
             for (qsizetype i = 300400; i < 300420; ++i)
                 gz[i] = char(gz[i] ^ 0xa5);
         },
         "is damaged"},
        {"wrong CRC", [](QByteArray &gz, auto &, auto &) { gz[gz.size() - 8] = char(gz[gz.size() - 8] ^ 1); },
         "is damaged"},
        {"wrong length", [](QByteArray &gz, auto &, auto &) { gz[gz.size() - 4] = char(gz[gz.size() - 4] ^ 1); },
         "is damaged"},
        {"not gzip at all", [](QByteArray &gz, auto &, auto &) { gz = QByteArray(4096, 'x'); }, "is damaged"},
        {"sound gzip of a tar cut inside the last library",
         [](QByteArray &gz, auto &members, auto &path) {
             // Three headers, then 300000 bytes padded to 300032 and 301000 padded to 301056, put
             // the cut 1000 bytes into the data of d3d11.dll. The gzip layer is intact, so only
             // the size in the tar header tells that data is missing, after two libraries have
             // been read whole.
             MakeTar(path, members, TarOptions().cutAt(3 * 512 + 300032 + 301056 + 1000));
             gz = ReadFile(path);
         },
         "is cut short"},
        {"a plain tar",
         [](QByteArray &gz, auto &members, auto &path) {
             // Without the gzip layer the file begins with a tar header, so it is reported like
             // any other data that is not gzip.
             MakeTar(path, members, TarOptions().withoutGzip());
             gz = ReadFile(path);
         },
         "is damaged"},
    };
    MakeTar(archive(), members);
    // Kept in memory because each round overwrites the archive file; every damage starts from
    // these bytes and not from the result of the one before.
    const QByteArray good = ReadFile(archive());
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        QTemporaryDir target;
        const QStringList names{QStringLiteral("d3d11.dll"), QStringLiteral("d3d9.dll"), QStringLiteral("dxgi.dll")};
        for (const QString &n : names)
            WriteFile(target.filePath(n), "old " + n.toUtf8());
        QByteArray gz = good;
        d.apply(gz, members, archive());
        WriteFile(archive(), gz);

        try {
            InstallDxvkArchive(archive(), target.path());
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            // Only part of the text is compared, but it must tell a short archive from a damaged
            // one and also name the file.
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(d.message))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("dxvk-2.3.tar.gz"))) << e.message().toStdString();
        }
        // FilesIn lists hidden entries too, so a staging folder or temporary file left in the
        // target would show up here.
        EXPECT_EQ(FilesIn(target.path()), names);
        for (const QString &n : names)
            EXPECT_EQ(ReadFile(target.filePath(n)), QByteArray("old " + n.toUtf8())) << n.toStdString();
    }
}

// The four libraries are one set. A folder standing where a library goes is
// replaced like an old library; and a commit stopped dead after any step (as
// a kill would leave it) is finished by the next start: never three new
// libraries beside an old d3d9.dll that tells the old version.
TEST_F(DxvkArchive, TheLibrariesAreReplacedAsOneSetEvenWhenStoppedMidway)
{
    // Kept in the order FilesIn returns, because expectNew compares this list with the folder's
    // listing.
    const QStringList names{QStringLiteral("d3d10core.dll"), QStringLiteral("d3d11.dll"), QStringLiteral("d3d9.dll"),
                            QStringLiteral("dxgi.dll")};
    std::vector<TarMember> members;
    for (const QString &n : names)
        members.push_back({QStringLiteral("dxvk-2.3.1/x64/") + n, "new " + n.toUtf8() + " v2.3.1"});
    MakeTar(archive(), members);
    // Puts the game folder back to its state before the update, so each stop below starts from the
    // same old set.
    const auto writeOld = [&] {
        QDir(game()).removeRecursively();
        QDir().mkpath(game());
        for (const QString &n : names) {
            if (n != u"dxgi.dll")
                WriteFile(game(n), "old " + n.toUtf8() + " v2.2.0");
        }
        // Makes dxgi.dll a folder with a file in it, which a plain file cannot simply overwrite.
        WriteFile(game(QStringLiteral("dxgi.dll/inside")), "a folder in the way");
        WriteFile(game(QStringLiteral("RomeTW.exe")), "game");
    };
    const auto expectNew = [&] {
        EXPECT_EQ(installed(), QStringList{QStringLiteral("RomeTW.exe")} + names);
        for (const QString &n : names)
            EXPECT_EQ(ReadFile(game(n)), "new " + n.toUtf8() + " v2.3.1") << n.toStdString();
        EXPECT_EQ(ReadFile(game(QStringLiteral("RomeTW.exe"))), "game");
    };

    // The first run goes through to the end and only records the number of the last step. The loop
    // below uses it as its bound, so a step added to the commit is covered without changing this
    // test.
    int steps = 0;
    writeOld();
    EXPECT_EQ(InstallDxvkArchive(archive(), game(), QString(),
                                 [&](int step) {
                                     steps = step;
                                     return true;
                                 }),
              4);
    expectNew();
    // This also keeps the loop below from passing without having run.
    ASSERT_GE(steps, 7); // the record, four moves in, one folder and three files aside, the record gone

    for (int stopAfter = 1; stopAfter <= steps; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        writeOld();
        // The callback returns false at one step only. With stopAfter 3 it lets steps 1 and 2 pass
        // and stops after step 3, which surfaces as StagingFolder::Stopped and not as an Error.
        EXPECT_THROW(InstallDxvkArchive(archive(), game(), QString(), [&](int step) { return step != stopAfter; }),
                     StagingFolder::Stopped);

        // Recovery has to go forward, not back: even after a stop at step 1 the new set is
        // expected, and after the last step the finished set must stay as it is.
        RecoverStagedInstalls(game());

        expectNew();
    }
}

// An archive that holds none of the 64-bit libraries installs nothing and
// says so: the caller must not take its version as installed.
TEST_F(DxvkArchive, ArchiveWithoutAnyX64LibraryIsRefusedAndChangesNothing)
{
    // Neither an x64 folder entry nor a library name in capitals counts as a library. The empty
    // archive is a sound one without members, unlike the file of zero bytes above, which is
    // reported as cut short.
    const struct
    {
        const char *name;
        std::vector<TarMember> members;
    } cases[] = {
        {"32-bit libraries only",
         {{QStringLiteral("dxvk-2.3/x32/d3d9.dll"), "x32"}, {QStringLiteral("dxvk-2.3/x32/dxgi.dll"), "x32"}}},
        {"no library at all", {{QStringLiteral("dxvk-2.3/setup_dxvk.sh"), "#!/bin/sh\n"}}},
        {"folders only",
         {TarMember::Dir(QStringLiteral("dxvk-2.3/")), TarMember::Dir(QStringLiteral("dxvk-2.3/x64/"))}},
        {"libraries in capitals", {{QStringLiteral("dxvk-2.3/x64/D3D9.DLL"), "capitals"}}},
        {"an empty archive", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(game()).removeRecursively();
        QDir().mkpath(game());
        WriteFile(game(QStringLiteral("d3d9.dll")), "old d3d9");
        MakeTar(archive(), c.members);

        try {
            InstallDxvkArchive(archive(), game());
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            // The whole text is compared because it promises that nothing was changed; the checks
            // after it hold the installer to that.
            EXPECT_EQ(
                e.message(),
                QStringLiteral("dxvk-2.3.tar.gz lacks DXVK's 64-bit libraries (x64/*.dll). Nothing was changed."));
        }
        EXPECT_EQ(installed(), QStringList{QStringLiteral("d3d9.dll")});
        EXPECT_EQ(ReadFile(game(QStringLiteral("d3d9.dll"))), "old d3d9");
        EXPECT_TRUE(QDir(game()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 1);
    }
}

TEST_F(DxvkArchive, MissingArchiveRaises)
{
    // A file that cannot be found raises the same Error type as a bad archive, so a caller can
    // handle both in one place.
    EXPECT_THROW(InstallDxvkArchive(work.filePath(QStringLiteral("none.tar.gz")), game()), Error);
    EXPECT_TRUE(installed().isEmpty());
}

} // namespace
} // namespace vyo
