/*
 * Finds a usable game folder and then makes sure the launcher can write to it, asking the player
 * through Prompt() when it cannot settle this alone. Both steps change the caller's `rtwDir` in
 * place and call `saveConfig` afterwards, so that callback has to read the same variable.
 * CheckGameFolderWritable does not test that the folder exists, so SettleGameFolder has to succeed
 * first.
 */
#include "GameFolder.h"

#include "SteamGameDir.h"
#include "components/GameFolderLayout.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/UserPrompt.h"

#include <QDir>

#include <QFileInfo>

namespace vyo {

namespace {

bool IsFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

bool SettleGameFolder(QString &rtwDir, const std::function<void()> &saveConfig,
                      const std::function<QString()> &findSteamGameDir)
{
    if (rtwDir.isEmpty()) {
        rtwDir = findSteamGameDir();
        // A path from Steam that is no folder is not saved here; it falls through to the clearing
        // below.
        if (IsFolder(rtwDir))
            saveConfig();
    }
    if (IsFolder(rtwDir))
        return true;

    // A stored folder that has since vanished also ends here. Clearing it means the next start
    // asks for Steam's folder again, which this run does not.
    rtwDir.clear();
    saveConfig();
    if (Prompt().askYesNo(QString::fromUtf16(GameFolderNotFoundText), UserPrompt::Kind::Error)) {
        const std::optional<QString> picked =
            Prompt().chooseFolder(QString::fromUtf16(GameFolderChooserTitle), GameFolderChooserStart());
        // Only a picked folder must hold the executable. A cancelled chooser and a wrong folder
        // both lead to the final error box, without a second try.
        if (picked && QFileInfo(GameFolderLayout(*picked).romeExecutable()).isFile()) {
            rtwDir = *picked;
            saveConfig();
            return true;
        }
    }
    Prompt().showError(QString::fromUtf16(NoValidGameFolderText));
    return false;
}

QString GameFolderNotWritableText(const QString &folder, const QString &reason, bool offerRestart)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a folder name stays
    // as it is.
    QString text = QStringLiteral("The launcher cannot write to the game folder\r\n%1\r\nReason: %2\r\n\r\n"
                                  "REX, DXVK and the modification are installed there.")
                       .arg(QDir::toNativeSeparators(folder), reason);
    if (offerRestart)
        text += QStringLiteral(" Restart the launcher as administrator, or choose another folder.");
    else
        text += QStringLiteral(" Choose another folder, or allow writing to this one and start the launcher again.");
    return text;
}

GameFolderWriteOutcome CheckGameFolderWritable(QString &rtwDir, const std::function<void()> &saveConfig,
                                               const GameFolderWriteCheck &check)
{
    const bool offerRestart = check.canRestartAsAdministrator;
    QStringList buttons;
    if (offerRestart)
        buttons.append(QString::fromUtf16(RestartAsAdministratorButton));
    buttons.append(QString::fromUtf16(ChooseAnotherFolderButton));
    // Must match the order of the appends above: with the restart offered it is button 0 and this
    // one 1, otherwise this one is 0.
    const int chooseButton = offerRestart ? 1 : 0;

    for (;;) {
        // Asked anew on each pass, so every `continue` below leads to a fresh check of the current
        // folder.
        const std::optional<QString> problem = check.writeProblem(rtwDir);
        if (!problem)
            return GameFolderWriteOutcome::Writable;
        log::Warning(
            QStringLiteral("Cannot write to the game folder %1: %2").arg(QDir::toNativeSeparators(rtwDir), *problem));
        const std::optional<int> answer = Prompt().askChoice(GameFolderNotWritableText(rtwDir, *problem, offerRestart),
                                                             UserPrompt::Kind::Error, buttons);
        if (!answer)
            return GameFolderWriteOutcome::KeptNotWritable;
        if (*answer == chooseButton) {
            const std::optional<QString> picked =
                Prompt().chooseFolder(QString::fromUtf16(GameFolderChooserTitle), GameFolderChooserStart());
            if (!picked)
                continue;
            if (!QFileInfo(GameFolderLayout(*picked).romeExecutable()).isFile()) {
                log::Warning(
                    QStringLiteral("The chosen folder %1 holds no %2; not taken")
                        .arg(QDir::toNativeSeparators(*picked), GameFolderLayout::ExecutableName(Engine::Rome)));
                continue;
            }
            // Saved before the next pass checks it, so the choice stays stored even if the player
            // then cancels.
            rtwDir = *picked;
            saveConfig();
            continue;
        }
        // A refused consent prompt is only logged, while an Error is shown; both return to the top
        // of the loop.
        try {
            if (check.restartAsAdministrator() == RestartOutcome::Started)
                return GameFolderWriteOutcome::RestartingAsAdministrator;
            log::Info(QStringLiteral("The restart as administrator was refused at Windows' prompt"));
        } catch (const Error &error) {
            Prompt().showError(error.message());
        }
    }
}

} // namespace vyo
