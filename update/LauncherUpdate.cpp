#include "LauncherUpdate.h"

#include "download/HttpRequest.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Terminate.h"
#include "platform/files/StagedInstall.h"
#include "platform/program/ProgramVersion.h"
#include "releases/VerifiedDownload.h"
#include "update/LauncherSwap.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <future>

namespace vyo {

namespace {

// The refusal the player reads; `reason` goes to the log.
[[noreturn]] void Refuse(const QString &text, const QString &reason)
{
    log::Warning(QStringLiteral("Launcher update refused: %1").arg(reason));
    throw Error(text);
}

// The ".minisig" file: under the listings' deadline and a size cap, on a
// thread of its own while this one goes on serving the window's events, so
// that a host that trickles it in neither freezes the window nor holds the
// start for longer than the deadline; a request to terminate (the window
// closed) stops it.
QByteArray FetchSignature(const QString &url)
{
    std::future<QByteArray> fetched = std::async(std::launch::async, [url] {
        HttpClient client;
        client.setDeadline(RequestDeadlineMs());
        client.setAbortCheck([] { return TerminateRequested(); }, QStringLiteral("The launcher is closing"));
        QByteArray body;
        client.get(url, [&body](const char *data, qint64 size) {
            if (body.size() + size > SignatureFileLimit)
                throw Error(QStringLiteral("The signature file is too large"));
            body.append(data, size);
            return size;
        });
        return body;
    });
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&fetched, &loop] {
            if (fetched.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                loop.quit();
        });
        poll.start(10);
        if (fetched.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            loop.exec();
    }
    return fetched.get();
}

} // namespace

std::optional<QString> PrepareLauncherUpdate(const LauncherRelease &release, const VersionNumbers &installedVersion,
                                             const QString &programFolder, const QList<MinisignPublicKey> &keys,
                                             const UnpackZip &unpackZip)
{
    const QString &version = release.versionText;
    const QString &zipName = release.zipName;
    if (CompareVersions(release.version, installedVersion) <= 0)
        throw Error(QStringLiteral("The update to %1 is not newer than this launcher (%2) and was not installed.")
                        .arg(version, VersionText(installedVersion)));
    const QString signatureRefusal =
        QStringLiteral("The update to %1 failed the publisher's signature check and was not installed.").arg(version);
    if (!release.zip)
        Refuse(QStringLiteral("The update to %1 has no Windows download and was not installed.").arg(version),
               QStringLiteral("release %1 has no asset %2").arg(release.tag, zipName));
    if (!release.signature)
        Refuse(signatureRefusal, QStringLiteral("release %1 has no signature (%2.minisig)").arg(release.tag, zipName));

    std::optional<DownloadedArchive> zip = DownloadArchive(QStringLiteral("the launcher"), release.zip->Url, {});
    if (!zip)
        return std::nullopt;

    if (release.zip->Digest) {
        try {
            VerifySha256Digest(zip->path(), *release.zip->Digest, zipName);
        } catch (const Error &error) {
            Refuse(QStringLiteral("The update to %1 failed its checksum check and was not installed.").arg(version),
                   error.message());
        }
        log::Info(QStringLiteral("Launcher update %1: checksum good").arg(version));
    } else {
        log::Info(QStringLiteral("Launcher update %1: GitHub gives no digest; the signature is checked").arg(version));
    }

    QByteArray signature;
    try {
        signature = FetchSignature(release.signature->Url);
    } catch (const Error &error) {
        // Not the file's fault: the download stays for the next try.
        zip->keep();
        Refuse(QStringLiteral("The update to %1 could not be checked (its signature could not be downloaded) and "
                              "was not installed.")
                   .arg(version),
               QStringLiteral("%1: %2").arg(RedactUrl(release.signature->Url), error.message()));
    }
    QByteArray trustedComment;
    try {
        trustedComment = VerifyMinisignSignature(zip->path(), signature, keys);
    } catch (const Error &error) {
        Refuse(signatureRefusal, error.message());
    }
    // The signature covers the zip's bytes; what it was signed as is the
    // trusted comment. A genuine zip of another version listed under this
    // tag (an old one replayed as the newest) names its own.
    const std::optional<QByteArray> signedFile = TrustedCommentField(trustedComment, "file");
    const std::optional<QByteArray> signedVersion = TrustedCommentField(trustedComment, "version");
    if (signedFile != zipName.toUtf8() || signedVersion != version.toUtf8())
        Refuse(signatureRefusal, QStringLiteral("the signature was made for \"%1\", not for file:%2 version:%3")
                                     .arg(QString::fromUtf8(trustedComment.left(200)), zipName, version));
    log::Info(QStringLiteral("Launcher update %1: signature good").arg(version));

    StagingFolder staging(programFolder);
    try {
        unpackZip(zip->path(), zipName, staging.contentPath());
    } catch (const Error &error) {
        Refuse(QStringLiteral("The update to %1 is damaged and was not installed.").arg(version), error.message());
    }
    const QStringList entries =
        QDir(staging.contentPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString unpacked = staging.contentPath() + u'/' + LauncherProgramName();
    if (entries != QStringList{LauncherProgramName()} || !QFileInfo(unpacked).isFile() ||
        QFileInfo(unpacked).isSymLink())
        Refuse(QStringLiteral("The update to %1 does not hold exactly %2 and was not installed.")
                   .arg(version, LauncherProgramName()),
               QStringLiteral("the zip holds: %1").arg(entries.join(QStringLiteral(", "))));

    // The program says which version it is: it must be the one signed for.
    std::optional<QString> programVersion;
    try {
        programVersion = ReadProgramVersion(unpacked);
    } catch (const Error &error) {
        Refuse(signatureRefusal, error.message());
    }
    const std::optional<VersionNumbers> programNumbers =
        programVersion ? ParseVersion(*programVersion) : std::optional<VersionNumbers>();
    if (!programNumbers || CompareVersions(*programNumbers, release.version) != 0)
        Refuse(signatureRefusal,
               QStringLiteral("the unpacked %1 says it is version %2, not %3")
                   .arg(LauncherProgramName(), programVersion.value_or(QStringLiteral("(none)")), version));
    log::Info(QStringLiteral("Launcher update %1: the program says it is %2").arg(version, *programVersion));

    const LauncherSwapFiles files(programFolder);
    if (QFileInfo::exists(files.staged) && !QFile::remove(files.staged))
        throw Error(QStringLiteral("Unable to remove \"%1\"").arg(QDir::toNativeSeparators(files.staged)));
    StagingFolder::RenameEntry(unpacked, files.staged);
#ifndef Q_OS_WIN
    // Unpacked from a zip without modes; the swap starts it as a program.
    if (!QFile::setPermissions(files.staged,
                               QFile::permissions(files.staged) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
        throw Error(QStringLiteral("Unable to make \"%1\" a program").arg(QDir::toNativeSeparators(files.staged)));
#endif
    return files.staged;
}

} // namespace vyo
