#include "GameLaunch.h"

#include "platform/CopyTree.h"
#include "platform/ProcessLauncher.h"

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

void CopyGameFiles(const GameLaunchState &state)
{
    // Each copy's result is of no consequence: whatever could be copied is
    // in place, and the game starts either way.
    const QString eduSet = state.layout.eduSet(state.mode);
    if (!eduSet.isEmpty()) {
        CopyTree(eduSet, state.layout.dataDir());
        // The "bi" folder counts even when "common" itself is missing.
        if (state.engine == Engine::BI)
            CopyTree(state.layout.eduSetBiAdditions(state.mode), state.layout.dataDir());
    }
    CopyTree(state.layout.modestyData((state.options & OptionCensored) != 0), state.layout.modDir());
}

void LaunchGame(const GameLaunchState &state)
{
    CopyGameFiles(state);
#ifdef Q_OS_WIN
    StartProcess(GameExecutable(state), state.layout.gameDir(), GameArguments(state.options));
#else
    const GameCommand command =
        LinuxGameCommand(GameExecutable(state), GameArguments(state.options), state.layout.gameDir(), state.runner,
                         SteamAppId(), SteamRootFolders());
    StartProcess(command.program, state.layout.gameDir(), command.arguments, command.environment);
#endif
}

} // namespace vyo
