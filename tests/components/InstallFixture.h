#pragma once

// Shared pieces of the installer tests: archives made with the 7z command,
// release listings, folder snapshots and a cancel in the download window.

#include "components/UnpackWindow.h"
#include "download/DownloadWindow.h"
#include "support/DamagedArchive.h"
#include "support/FileTree.h"
#include "support/QtPrint.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/ScriptedPrompt.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vyo::test {

// The bytes of an archive made by the `7z` command from `files`; `type` is
// "7z" or "zip", `switches` are further options of the command ("-mx=0").
QByteArray MakeArchive(const Tree &files, const QString &type, const QStringList &switches = {});

// The same with a symbolic link `link` (a path in the archive) to `target`
// beside `files`, stored as a link (7z -snl).
QByteArray MakeArchiveWithLink(const Tree &files, const QString &link, const QString &target, const QString &type);

// Incompressible bytes, the same for the same seed.
QByteArray NoiseBytes(qsizetype size, quint32 seed);

// "sha256:" and the lower-case hex SHA-256 of `data`.
QString DigestOf(const QByteArray &data);

// A release for a listing shaped like the GitHub REST API's.
struct Release
{
    QString name;
    QString url;
    std::optional<QString> digest;
};
QByteArray ListingJson(const std::vector<Release> &releases);

// Cancels the download titled `caption` as soon as its window is shown,
// through a scripted download window installed for the lifetime of this
// object. Records whether it did.
class CancelDownload
{
public:
    explicit CancelDownload(const QString &caption);
    CancelDownload(const CancelDownload &) = delete;
    CancelDownload &operator=(const CancelDownload &) = delete;

    bool pressed() const { return window_.cancels() > 0; }

private:
    ScriptedDownloadWindow window_;
    ScopedDownloadWindow installed_{window_};
};

// An unpack window that records each call and what the progress said at the
// end; it waits for the unpack like the real one.
class RecordingUnpackWindow : public UnpackWindow
{
public:
    struct Shown
    {
        QString caption;
        int showAfterMs;
        UnpackProgress::State last; // when the unpack ended
        QStringList files;          // every file it was seen writing
    };
    void showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs) override;

    std::vector<Shown> shown;
};

// Names of the entries of `folder` that look like staging folders.
QStringList StagingLeftovers(const QString &folder);

// Base of the installer tests: a temporary game folder, the system's 7-Zip
// library, a scripted prompt and a clear terminate request.
// A row of the "is it installed?" tables: what `make` puts into an empty
// game folder, and whether that counts as installed.
struct PresenceCase
{
    const char *name;
    void (*make)(const QString &game);
    bool installed;
};

inline void PrintTo(const PresenceCase &c, std::ostream *os)
{
    *os << c.name;
}

// Windows' file names ignore case.
#ifdef Q_OS_WIN
inline constexpr bool FileNamesIgnoreCase = true;
#else
inline constexpr bool FileNamesIgnoreCase = false;
#endif

class InstallTest : public ::testing::Test
{
protected:
    InstallTest();
    ~InstallTest() override;

    QString gameDir() const { return game_.path(); }
    QString gamePath(const QString &relative) const;

    ScriptedPrompt prompt;

private:
    ScopedPrompt scoped_{prompt};
    QTemporaryDir game_;
};

} // namespace vyo::test
