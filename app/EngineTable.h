#pragma once

#include <QString>

#include <array>

namespace vyo {

// The three engines the launcher can start. The item texts are also the
// values stored in the settings file, so they must not change.
struct EngineInfo
{
    const char16_t *item; // radio item text and settings value
    const char16_t *exe;  // executable in the game folder
};

inline constexpr std::array<EngineInfo, 3> Engines{{
    {u"REX", u"REX.exe"},
    {u"Rome", u"RomeTW.exe"},
    {u"BI", u"RomeTW-BI.exe"},
}};

inline constexpr int EngineRex = 0;
inline constexpr int EngineRome = 1;
inline constexpr int EngineBI = 2;

// Index of the engine whose item text is exactly `text` (case matters), or -1.
inline int EngineIndex(const QString &text)
{
    for (int i = 0; i < int(Engines.size()); ++i) {
        if (text == QStringView(Engines[i].item))
            return i;
    }
    return -1;
}

// Executable file name of engine `index`, or empty text for an unknown index.
inline QString EngineExecutable(int index)
{
    if (index < 0 || index >= int(Engines.size()))
        return {};
    return QString::fromUtf16(Engines[index].exe);
}

// The modes of play; the item texts are stored in the settings file too.
inline constexpr std::array<const char16_t *, 3> Modes{u"Veyra Online", u"Single Player", u"Custom"};

inline int ModeIndex(const QString &text)
{
    for (int i = 0; i < int(Modes.size()); ++i) {
        if (text == QStringView(Modes[i]))
            return i;
    }
    return -1;
}

// The options in the order of their bits.
inline constexpr std::array<const char16_t *, 4> OptionItems{u"windowed", u"no movies", u"show errors", u"censored"};
inline constexpr std::array<const char16_t *, 4> OptionKeys{u"Windowed", u"No Movies", u"Show Errors", u"Censored"};

} // namespace vyo
