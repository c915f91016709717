#pragma once

#include <QChar>
#include <QString>

#include <type_traits>

namespace vyo {

// The separator of the platform the launcher runs on: a backslash on
// Windows, a slash elsewhere (where a backslash is an ordinary file-name
// character).
#ifdef Q_OS_WIN
inline constexpr QChar NativeSeparator = u'\\';
#else
inline constexpr QChar NativeSeparator = u'/';
#endif

// Joins two path parts with exactly one separator between them: a separator
// ending `left` or starting `right` is not doubled, an empty `right` is
// skipped, and an empty `left` gives a leading separator.
QString JoinPath(const QString &left, const QString &right, QChar separator = NativeSeparator);

template <typename... Rest>
QString JoinPath(const QString &left, const QString &right,
                 const Rest &...rest) requires(sizeof...(Rest) > 0 &&
                                               (std::is_convertible_v<const Rest &, QString> && ...))
{
    return JoinPath(JoinPath(left, right), rest...);
}

// The text after the last "/", "\" or ":" of a path or URL (the whole text
// when it has none of them).
QString LastPathSegment(const QString &path);

} // namespace vyo
