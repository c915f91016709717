#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// What the command line asks for. Everything but Run is answered on the
// standard output or error without a window, so it works without a display.
struct CommandLine
{
    enum class Action {
        Run,     // no options: start the launcher
        Help,    // --help, -h: HelpText() on standard output
        Version, // --version: "Veyra Online Launcher <version>"
        LogPath, // --log: the log file's path
        Invalid, // anything else: `error` on standard error, exit code 2
    };
    Action action = Action::Run;
    QString error; // for Invalid: what is wrong, for the player
};

// Reads the arguments after the program name. Every argument must be one of
// the options; with several, the first decides.
CommandLine ParseCommandLine(const QStringList &arguments);

// The text --help prints: the usage line and every option.
QString HelpText(const QString &programName);

// Answers an action other than Run: prints what it asks for and returns the
// program's exit code (0, 2 for Invalid). `logFile` is what --log prints;
// when it is empty, --log says so on standard error and gives exit code 1.
int AnswerCommandLine(const CommandLine &commandLine, const QString &programName, const QString &logFile);

} // namespace vyo
