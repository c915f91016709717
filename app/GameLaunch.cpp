#include "GameLaunch.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/files/CopyTree.h"
#include "platform/files/FileInUse.h"
#include "platform/process/ProcessLauncher.h"

#include <QDir>
#include <QFileInfo>
#ifndef Q_OS_WIN
#include "app/SteamGameDir.h"
#include "platform/host/GameRunner.h"
#include "platform/host/SteamLibrary.h"
#endif

namespace vyo {

GameLaunchState LaunchStateOf(const PlayerChoices &choices)
{
    return {choices.layout(), choices.engine, choices.mode, choices.options, choices.runner};
}

QStringList GameArguments(std::uint32_t options)
{
    QStringList arguments{QStringLiteral("-mod:veyra")};
    if (options & OptionWindowed)
        arguments.append(QStringLiteral("-ne"));
    if (options & OptionNoMovies)
        arguments.append(QStringLiteral("-nm"));
    if (options & OptionShowErrors)
        arguments.append(QStringLiteral("-show_error"));
    return arguments;
}

QString GameExecutable(const GameLaunchState &state)
{
    return state.layout.executable(state.engine);
}

namespace {

// Raises when `path` exists but is not a folder: the game must not start
// without files the player has. `what` names it in the message.
void RequireFolderOrNothing(const QString &path, const QString &what)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        throw Error(QStringLiteral("%1 is not a folder: \"%2\". The game was not started.")
                        .arg(what, QDir::toNativeSeparators(path)));
}

// Copies `source` onto `target`; a missing source copies nothing. Raises
// when the source is not a folder, or anything of it could not be copied:
// the game must not start with half of the mode's files.
void CopyFolder(const QString &source, const QString &target, const QString &what)
{
    RequireFolderOrNothing(source, what);
    if (!QFileInfo(source).isDir())
        return;
    QString inUse;
    if (!CopyTree(source, target, &inUse)) {
        if (!inUse.isEmpty())
            throw Error(FileInUseMessage(inUse));
        throw Error(QStringLiteral("Unable to copy \"%1\" to \"%2\". The game was not started.")
                        .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    }
}

} // namespace

void CopyGameFiles(const GameLaunchState &state)
{
    const QString eduSet = state.layout.eduSet(state.mode);
    if (!eduSet.isEmpty()) {
        // Every part of the set is looked at before anything is copied.
        const QString setFolder = QFileInfo(eduSet).path();
        const QString what = QStringLiteral("The EDU set \"%1\"").arg(QFileInfo(setFolder).fileName());
        RequireFolderOrNothing(setFolder, what);
        RequireFolderOrNothing(eduSet, what);
        if (state.engine == Engine::BI)
            RequireFolderOrNothing(state.layout.eduSetBiAdditions(state.mode), what);
        CopyFolder(eduSet, state.layout.dataDir(), what);
        // The "bi" folder counts even when "common" itself is missing.
        if (state.engine == Engine::BI)
            CopyFolder(state.layout.eduSetBiAdditions(state.mode), state.layout.dataDir(), what);
    }
    CopyFolder(state.layout.modestyData((state.options & OptionCensored) != 0), state.layout.modDir(),
               QStringLiteral("The modesty files"));
}

void LaunchGame(const GameLaunchState &state)
{
    CopyGameFiles(state);
    const QString folder = state.layout.gameDir();
#ifdef Q_OS_WIN
    const QString program = GameExecutable(state);
    const QStringList arguments = GameArguments(state.options);
    log::Info(QStringLiteral("Starting the game: \"%1\" %2 in \"%3\"")
                  .arg(QDir::toNativeSeparators(program), arguments.join(u' '), QDir::toNativeSeparators(folder)));
    StartProcess(program, folder, arguments);
#else
    const GameCommand command = LinuxGameCommand(GameExecutable(state), GameArguments(state.options), folder,
                                                 state.runner, SteamAppId(), SteamRootFolders());
    log::Info(QStringLiteral("Starting the game: \"%1\" %2 in \"%3\"")
                  .arg(QDir::toNativeSeparators(command.program), command.arguments.join(u' '),
                       QDir::toNativeSeparators(folder)));
    StartProcess(command.program, folder, command.arguments, command.environment);
#endif
}

} // namespace vyo
