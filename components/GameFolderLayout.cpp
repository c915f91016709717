/*
 * Builds the paths inside the game folder by joining fixed names onto the stored folder. The
 * static names feed the path methods, and the EDU paths of a mode share one name helper. A value
 * outside an enumeration yields empty text all the way out, so callers can test for it.
 */
#include "GameFolderLayout.h"

#include "platform/PathJoin.h"

#include <utility>

namespace vyo {

namespace {

// The two EDU paths and OnlineEduBackupName all take their folder name from here, so they cannot
// drift apart.
QString EduBackupName(Mode mode)
{
    switch (mode) {
    case Mode::VeyraOnline:
        return QStringLiteral("vyo game edu backup");
    case Mode::SinglePlayer:
        return QStringLiteral("sp game edu backup");
    case Mode::Custom:
        return QStringLiteral("mp game edu backup");
    }
    return {}; // a value outside the enumeration names no set
}

} // namespace

GameFolderLayout::GameFolderLayout(QString gameDir)
    : gameDir_(std::move(gameDir))
{
}

QString GameFolderLayout::ExecutableName(Engine engine)
{
    switch (engine) {
    case Engine::Rex:
        return QStringLiteral("REX.exe");
    case Engine::Rome:
        return QStringLiteral("RomeTW.exe");
    case Engine::BI:
        return QStringLiteral("RomeTW-BI.exe");
    }
    return {};
}

QString GameFolderLayout::ModFolderName()
{
    return QStringLiteral("veyra");
}

QString GameFolderLayout::OnlineEduBackupName()
{
    return EduBackupName(Mode::VeyraOnline);
}

QString GameFolderLayout::executable(Engine engine) const
{
    const QString name = ExecutableName(engine);
    // Joining an empty name could pass off the game folder itself as an executable, so the empty
    // text is returned as it is.
    return name.isEmpty() ? QString() : JoinPath(gameDir_, name);
}

QString GameFolderLayout::modDir() const
{
    return JoinPath(gameDir_, ModFolderName());
}

QString GameFolderLayout::dataDir() const
{
    return JoinPath(modDir(), QStringLiteral("data"));
}

QString GameFolderLayout::eduSet(Mode mode) const
{
    const QString backup = EduBackupName(mode);
    // Mode::SinglePlayer gives "sp game edu backup", hence <game>/veyra/sp game edu backup/common;
    // an unknown mode gives empty text.
    return backup.isEmpty() ? QString() : JoinPath(modDir(), backup, QStringLiteral("common"));
}

QString GameFolderLayout::eduSetBiAdditions(Mode mode) const
{
    const QString backup = EduBackupName(mode);
    return backup.isEmpty() ? QString() : JoinPath(modDir(), backup, QStringLiteral("bi"));
}

QString GameFolderLayout::modestyData(bool censored) const
{
    // Only the middle folder depends on the choice: true gives Modesty/Censored/Data, false gives
    // Modesty/Default/Data.
    return JoinPath(modDir(), QStringLiteral("Modesty"),
                    censored ? QStringLiteral("Censored") : QStringLiteral("Default"), QStringLiteral("Data"));
}

} // namespace vyo
