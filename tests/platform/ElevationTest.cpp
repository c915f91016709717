/*
 * Checks how ElevatedStartFor packs a program, its arguments and a folder into the verb, file,
 * parameters and directory of an elevated start, and that no such start is offered outside
 * Windows.
 */
#include "platform/process/Elevation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vyo {
namespace {

// The restart as administrator asks the shell for "runas" on the same
// program with the same arguments, each of which Windows must parse back
// unchanged.
TEST(ElevatedStartFor, RunsTheSameProgramWithTheSameArgumentsAsAdministrator)
{
    const struct
    {
        const char *name;
        QStringList arguments;
        // The arguments joined into one string. The folder ending in a backslash needs quotes for
        // its space, and its last backslash is doubled, because a single one before the closing
        // quote would turn that quote into text.
        const char *parameters;
    } cases[] = {
        {"no arguments", {}, ""},
        {"plain words", {QStringLiteral("--log")}, "--log"},
        {"a space", {QStringLiteral("C:/Games/Rome Total War")}, "\"C:/Games/Rome Total War\""},
        {"an empty argument and a quote", {QString(), QStringLiteral("say \"hi\"")}, "\"\" \"say \\\"hi\\\"\""},
        {"a trailing backslash in a quoted argument",
         {QStringLiteral("C:\\Program Files\\")},
         "\"C:\\Program Files\\\\\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ElevatedStart start =
            ElevatedStartFor(QStringLiteral("C:/Users/Player/Veyra Launcher/veyra-launcher.exe"), c.arguments,
                             QStringLiteral("C:/Users/Player"));
        EXPECT_EQ(start.verb, QStringLiteral("runas"));
        // File and directory get backslashes, while arguments keep their slashes.
        EXPECT_EQ(start.file, QStringLiteral("C:\\Users\\Player\\Veyra Launcher\\veyra-launcher.exe"));
        EXPECT_EQ(start.parameters, QString::fromUtf8(c.parameters));
        EXPECT_EQ(start.directory, QStringLiteral("C:\\Users\\Player"));
    }
}

#ifndef Q_OS_WIN
TEST(CanRestartAsAdministrator, LinuxNeverOffersIt)
{
    EXPECT_FALSE(CanRestartAsAdministrator());
    // Calling it anyway counts as a programming error.
    EXPECT_THROW(
        RestartAsAdministrator(ElevatedStartFor(QStringLiteral("/usr/bin/veyra-launcher"), {}, QStringLiteral("/"))),
        std::logic_error);
}
#endif

} // namespace
} // namespace vyo
