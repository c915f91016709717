#include "GameLaunch.h"

#include "app/EngineTable.h"
#include "platform/CopyTree.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/ProcessLauncher.h"

#include <QDir>

namespace vyo {

namespace {

// The EDU set of a mode ("...\<mode> game edu backup\common"), or empty
// text for an unknown mode.
QString EduSetFolder(const GameLaunchState &state)
{
    switch (state.mode) {
    case 0:
        return state.vyoBackupDir;
    case 1:
        return state.spBackupDir;
    case 2:
        return state.mpBackupDir;
    default:
        return {};
    }
}

} // namespace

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
    const QString exe = EngineExecutable(state.engine);
    return exe.isEmpty() ? state.exePath : JoinPath(state.rtwDir, exe);
}

void CopyGameFiles(const GameLaunchState &state)
{
    // Each copy's result is of no consequence: whatever could be copied is
    // in place, and the game starts either way.
    const QString eduSet = EduSetFolder(state);
    if (!eduSet.isEmpty()) {
        CopyTree(eduSet, state.dataDir);
        if (state.engine == EngineBI) {
            // "common\..\bi" is resolved by name, as Windows does, so the
            // "bi" folder counts even when "common" itself is missing.
            CopyTree(QDir::cleanPath(JoinPath(eduSet, QStringLiteral(".."), QStringLiteral("bi"))), state.dataDir);
        }
    }
    const QString modesty = (state.options & OptionCensored) ? state.censoredDataDir : state.defaultDataDir;
    CopyTree(modesty, state.modDir);
}

void LaunchGame(const GameLaunchState &state)
{
    CopyGameFiles(state);
    const QString executable = GameExecutable(state);
    const QStringList arguments = GameArguments(state.options);
    log::Info(
        QStringLiteral("Starting the game: \"%1\" %2 in \"%3\"")
            .arg(QDir::toNativeSeparators(executable), arguments.join(u' '), QDir::toNativeSeparators(state.rtwDir)));
    StartProcess(executable, state.rtwDir, arguments);
}

} // namespace vyo
