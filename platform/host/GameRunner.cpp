/*
 * Builds the program, arguments and environment that start the game on Linux. The runner setting
 * picks the way: empty searches for Proton and falls back to the executable itself, while "wine",
 * "proton", a program name or a path must work or an Error is raised. Whichever way is taken,
 * WINEDLLOVERRIDES is added last.
 */
#include "GameRunner.h"

#include "platform/Error.h"
#include "platform/host/Proton.h"
#include "platform/host/WineDllOverrides.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vyo {

namespace {

QString SettingText(const QString &runner)
{
    return QStringLiteral("The game runner \"%1\" set in config.ini").arg(runner);
}

GameCommand ProtonCommand(const ProtonSetup &setup, const QString &appId, const QString &executable,
                          const QStringList &arguments)
{
    GameCommand command{setup.proton, QStringList{QStringLiteral("run"), executable} + arguments, {}};
    command.environment = {
        {QStringLiteral("STEAM_COMPAT_DATA_PATH"), setup.compatDataPath},
        {QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH"), setup.steamClientPath},
        {QStringLiteral("SteamAppId"), appId},
        {QStringLiteral("SteamGameId"), appId},
    };
    return command;
}

// A runner given as a path or a program name, made a path to a file.
QString RunnerProgram(const QString &runner)
{
    QString path = runner;
    // Only a leading "~/" is expanded, and mid(1) keeps its slash: with home /home/u, "~/bin/wine"
    // becomes "/home/u/bin/wine".
    if (path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    // Without a slash the setting is looked up on PATH, so a file in the working directory has to
    // be written as "./name".
    if (!path.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(path);
        if (found.isEmpty())
            throw Error(SettingText(runner) + QStringLiteral(" was not found on PATH."));
        return found;
    }
    if (!QFileInfo(path).isFile())
        throw Error(SettingText(runner) + QStringLiteral(" is not a file."));
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

GameCommand LinuxGameCommand(const QString &executable, const QStringList &arguments, const QString &gameDir,
                             const QString &runner, const QString &appId, const QStringList &steamRoots)
{
    const QString setting = runner.trimmed();
    GameCommand command;
    if (setting.isEmpty()) {
        // Nothing was asked for here, so a search without a result is no error: whyNot is dropped
        // and the executable is started directly.
        const ProtonSearch search = FindProton(gameDir, appId, steamRoots);
        if (search.setup)
            command = ProtonCommand(*search.setup, appId, executable, arguments);
        else
            command = {executable, arguments, {}};
    } else if (setting.compare(QStringLiteral("wine"), Qt::CaseInsensitive) == 0) {
        const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (wine.isEmpty())
            throw Error(SettingText(setting) + QStringLiteral(" was not found on PATH."));
        command = {wine, QStringList{executable} + arguments, {}};
    } else {
        // The bare word "proton" skips RunnerProgram, so it is not looked up on PATH, and leaves
        // the program empty for FindProton. A path such as "/opt/x/proton" takes the same branch
        // with its program filled in, because Proton needs the "run" argument and the Steam
        // variables that a plain runner does not get.
        const bool named = setting.compare(QStringLiteral("proton"), Qt::CaseInsensitive) == 0;
        const QString program = named ? QString() : RunnerProgram(setting);
        if (named || QFileInfo(program).fileName() == QStringLiteral("proton")) {
            const ProtonSearch search = FindProton(gameDir, appId, steamRoots, {true, program});
            if (!search.setup)
                throw Error(SettingText(setting) + QStringLiteral(" cannot be used: ") + search.whyNot);
            command = ProtonCommand(*search.setup, appId, executable, arguments);
        } else {
            command = {program, QStringList{executable} + arguments, {}};
        }
    }
    command.environment.emplace_back(QStringLiteral("WINEDLLOVERRIDES"),
                                     DxvkDllOverrides(qEnvironmentVariable("WINEDLLOVERRIDES")));
    return command;
}

} // namespace vyo
