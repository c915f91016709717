#include "GameFolder.h"

#include "components/GameFolderLayout.h"
#include "platform/UserPrompt.h"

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
        if (IsFolder(rtwDir))
            saveConfig();
    }
    if (IsFolder(rtwDir))
        return true;

    rtwDir.clear();
    saveConfig();
    if (Prompt().askYesNo(QString::fromUtf16(GameFolderNotFoundText), UserPrompt::Kind::Error)) {
        const std::optional<QString> picked = Prompt().chooseFolder(QString::fromUtf16(GameFolderChooserTitle));
        if (picked && QFileInfo(GameFolderLayout(*picked).romeExecutable()).isFile()) {
            rtwDir = *picked;
            saveConfig();
            return true;
        }
    }
    Prompt().showError(QString::fromUtf16(NoValidGameFolderText));
    return false;
}

} // namespace vyo
