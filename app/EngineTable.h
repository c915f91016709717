#pragma once

#include "components/GameFolderLayout.h"

#include <QString>

#include <array>
#include <optional>

namespace vyo {

// The texts of the engine and mode choices, in the order of the enumerations.
// They are also the values stored in the settings file, so they must not
// change; the settings are always written from these tables, never from a
// control's label (a desktop may add keyboard accelerators to labels).
inline constexpr std::array<const char16_t *, 3> EngineTexts{u"REX", u"Rome", u"BI"};
inline constexpr std::array<const char16_t *, 3> ModeTexts{u"Veyra Online", u"Single Player", u"Custom"};

inline QString EngineText(Engine engine)
{
    return QString::fromUtf16(EngineTexts[std::size_t(engine)]);
}

inline QString ModeText(Mode mode)
{
    return QString::fromUtf16(ModeTexts[std::size_t(mode)]);
}

// The engine whose text is exactly `text` (case matters), if any.
inline std::optional<Engine> EngineNamed(const QString &text)
{
    for (std::size_t i = 0; i < EngineTexts.size(); ++i) {
        if (text == QStringView(EngineTexts[i]))
            return Engine(i);
    }
    return std::nullopt;
}

inline std::optional<Mode> ModeNamed(const QString &text)
{
    for (std::size_t i = 0; i < ModeTexts.size(); ++i) {
        if (text == QStringView(ModeTexts[i]))
            return Mode(i);
    }
    return std::nullopt;
}

// The options in the order of their bits: item texts and settings keys.
inline constexpr std::array<const char16_t *, 4> OptionItems{u"windowed", u"no movies", u"show errors", u"censored"};
inline constexpr std::array<const char16_t *, 4> OptionKeys{u"Windowed", u"No Movies", u"Show Errors", u"Censored"};

} // namespace vyo
