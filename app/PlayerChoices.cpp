/*
 * Carries the player's choices between config.ini and a PlayerChoices, with both directions
 * sharing the section and key names below. An Error thrown while reading the file is not caught
 * here and reaches the caller.
 */
#include "PlayerChoices.h"

#include "app/EngineTable.h"
#include "app/IniFile.h"

namespace vyo {

namespace {

const QString MainSection = QStringLiteral("Main");
const QString OptionsSection = QStringLiteral("Options");
const QString GameDirKey = QStringLiteral("RTW Directory");
const QString EngineKey = QStringLiteral("Engine");
const QString ModeKey = QStringLiteral("Mode");
const QString LinuxSection = QStringLiteral("Linux");
const QString RunnerKey = QStringLiteral("Runner");

} // namespace

void LoadPlayerChoices(const QString &configFile, PlayerChoices &choices)
{
    const IniFile ini = IniFile::Load(configFile);
    choices.gameDir = ini.readString(MainSection, GameDirKey);
    // A missing key reads as the Rex engine, while a name EngineNamed does not know leaves the
    // engine the caller passed in.
    if (const std::optional<Engine> engine =
            EngineNamed(ini.readString(MainSection, EngineKey, EngineText(Engine::Rex))))
        choices.engine = *engine;
    if (const std::optional<Mode> mode = ModeNamed(ini.readString(MainSection, ModeKey, ModeText(Mode::VeyraOnline))))
        choices.mode = *mode;
    choices.runner = ini.readString(LinuxSection, RunnerKey);
    // Bit i belongs to OptionKeys[i], so the order of that table must match the Option constants;
    // bits past its end stay as they were.
    for (int i = 0; i < int(OptionKeys.size()); ++i) {
        if (ini.readBool(OptionsSection, QString::fromUtf16(OptionKeys[i])))
            choices.options |= 1u << i;
        else
            choices.options &= ~(1u << i);
    }
}

void SavePlayerChoices(const QString &configFile, const PlayerChoices &choices)
{
    // Starts from the file's present contents, so that the Runner the player set there is not lost
    // by the save.
    IniFile ini = IniFile::Load(configFile);
    ini.writeString(MainSection, GameDirKey, choices.gameDir);
    ini.writeString(MainSection, EngineKey, EngineText(choices.engine));
    ini.writeString(MainSection, ModeKey, ModeText(choices.mode));
    for (int i = 0; i < int(OptionKeys.size()); ++i)
        ini.writeBool(OptionsSection, QString::fromUtf16(OptionKeys[i]), (choices.options & (1u << i)) != 0);
    ini.save(configFile);
}

} // namespace vyo
