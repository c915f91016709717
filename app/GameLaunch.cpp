#include "GameLaunch.h"

#include "platform/CopyTree.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/ProcessLauncher.h"

#include <QDir>
#include <QFileInfo>
#ifndef Q_OS_WIN
#include "app/SteamGameDir.h"
#include "platform/GameRunner.h"
#include "platform/SteamLibrary.h"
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

// Copies `source` onto `target`; a missing source copies nothing. Raises
// when anything of an existing source could not be copied: the game must
// not start with half of the mode's files.
void CopyFolder(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isDir())
        return;
    if (!CopyTree(source, target))
        throw Error(QStringLiteral("Unable to copy \"%1\" to \"%2\". The game was not started.")
                        .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
}

} // namespace

void CopyGameFiles(const GameLaunchState &state)
{
    const QString eduSet = state.layout.eduSet(state.mode);
    if (!eduSet.isEmpty()) {
        CopyFolder(eduSet, state.layout.dataDir());
        // The "bi" folder counts even when "common" itself is missing.
        if (state.engine == Engine::BI)
            CopyFolder(state.layout.eduSetBiAdditions(state.mode), state.layout.dataDir());
    }
    CopyFolder(state.layout.modestyData((state.options & OptionCensored) != 0), state.layout.modDir());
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
