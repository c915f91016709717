#include "LauncherUpdate.h"

#include "download/HttpRequest.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/files/StagedInstall.h"
#include "releases/VerifiedDownload.h"
#include "update/LauncherSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vyo {

namespace {

// The refusal the player reads; `reason` goes to the log.
[[noreturn]] void Refuse(const QString &text, const QString &reason)
{
    log::Warning(QStringLiteral("Launcher update refused: %1").arg(reason));
    throw Error(text);
}

QByteArray FetchSignature(const QString &url)
{
    HttpClient client;
    QByteArray body;
    client.get(url, [&body](const char *data, qint64 size) {
        if (body.size() + size > SignatureFileLimit)
            throw Error(QStringLiteral("The signature file is too large"));
        body.append(data, size);
        return size;
    });
    return body;
}

} // namespace

std::optional<QString> PrepareLauncherUpdate(const LauncherRelease &release, const VersionNumbers &runningVersion,
                                             const QString &programFolder, const MinisignPublicKey &key,
                                             const UnpackZip &unpackZip)
{
    const QString version = VersionText(release.version);
    if (CompareVersions(release.version, runningVersion) <= 0)
        throw Error(QStringLiteral("The update to %1 is not newer than this launcher (%2) and was not installed.")
                        .arg(version, VersionText(runningVersion)));
    const QString signatureRefusal =
        QStringLiteral("The update to %1 failed the publisher's signature check and was not installed.").arg(version);
    if (!release.zip)
        Refuse(QStringLiteral("The update to %1 has no Windows download and was not installed.").arg(version),
               QStringLiteral("release %1 has no asset %2").arg(release.tag, LauncherZipName(release.version)));
    if (!release.signature)
        Refuse(signatureRefusal, QStringLiteral("release %1 has no signature (%2.minisig)")
                                     .arg(release.tag, LauncherZipName(release.version)));

    std::optional<DownloadedArchive> zip = DownloadArchive(QStringLiteral("the launcher"), release.zip->Url, {});
    if (!zip)
        return std::nullopt;

    if (release.zip->Digest) {
        try {
            VerifySha256Digest(zip->path(), *release.zip->Digest, LauncherZipName(release.version));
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
    try {
        VerifyMinisignSignature(zip->path(), signature, key);
    } catch (const Error &error) {
        Refuse(signatureRefusal, error.message());
    }
    log::Info(QStringLiteral("Launcher update %1: signature good").arg(version));

    StagingFolder staging(programFolder);
    try {
        unpackZip(zip->path(), LauncherZipName(release.version), staging.contentPath());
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
