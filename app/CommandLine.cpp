/*
 * Turns the launcher's arguments into one action, then answers that action with text and an exit
 * code. ParseCommandLine only classifies and words the error; AnswerCommandLine does the printing
 * and puts the program name before that error. Run is the starting value and prints nothing.
 */
#include "CommandLine.h"

#include "platform/process/ParentConsole.h"
#include "platform/program/Version.h"

#include <QDir>

namespace vyo {

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    for (const QString &argument : arguments) {
        CommandLine::Action action = CommandLine::Action::Invalid;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            action = CommandLine::Action::Help;
        else if (argument == QLatin1String("--version"))
            action = CommandLine::Action::Version;
        else if (argument == QLatin1String("--log"))
            action = CommandLine::Action::LogPath;

        // An unknown argument ends the parse at once and overrides an option already accepted:
        // "--version foo" gives Invalid, not Version.
        if (action == CommandLine::Action::Invalid) {
            result.action = CommandLine::Action::Invalid;
            result.error =
                argument.startsWith(u'-')
                    ? QStringLiteral("Unknown option \"%1\".").arg(argument)
                    : QStringLiteral("Unexpected argument \"%1\"; the launcher takes no file or folder.").arg(argument);
            return result;
        }
        // Run still standing means that no option was taken yet, so "--log --help" stays LogPath;
        // the loop goes on because later arguments must still be checked.
        if (result.action == CommandLine::Action::Run)
            result.action = action;
    }
    return result;
}

QString HelpText(const QString &programName)
{
    return QStringLiteral("Usage: %1 [option]\n"
                          "Starts the Veyra Online Launcher; with an option, answers it and exits.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help   Show this help.\n"
                          "  --version    Show the launcher's version.\n"
                          "  --log        Show where the launcher writes its log.\n")
        .arg(programName);
}

int AnswerCommandLine(const CommandLine &commandLine, const QString &programName, const QString &logFile)
{
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        WriteStandardStream(StandardStream::Output, HelpText(programName));
        return 0;
    case CommandLine::Action::Version:
        WriteStandardStream(StandardStream::Output, QStringLiteral("Veyra Online Launcher %1\n").arg(FileVersion()));
        return 0;
    case CommandLine::Action::LogPath:
        if (logFile.isEmpty()) {
            // Standard output stays empty here, so a script capturing the path gets no message in
            // its place and can tell the failure by the exit code.
            WriteStandardStream(
                StandardStream::Error,
                QStringLiteral("%1: the log's folder cannot be determined (HOME is not set).\n").arg(programName));
            return 1;
        }
        WriteStandardStream(StandardStream::Output, QDir::toNativeSeparators(logFile) + u'\n');
        return 0;
    case CommandLine::Action::Invalid:
        // Both texts go into a single arg() call, which fills the places in one pass: a "%1" typed
        // by the player and quoted in the error is not replaced in turn.
        WriteStandardStream(
            StandardStream::Error,
            QStringLiteral("%1: %2\nTry \"%1 --help\" for the options.\n").arg(programName, commandLine.error));
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    return 0;
}

} // namespace vyo
