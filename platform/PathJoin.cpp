/*
 * Joins path parts and cuts out the last one by comparing characters alone, without asking the
 * file system.
 */
#include "PathJoin.h"

namespace vyo {

QString JoinPath(const QString &left, const QString &right, QChar separator)
{
    // Has to come first: front() below needs a non-empty text.
    if (right.isEmpty())
        return left;
    const bool leftEnds = !left.isEmpty() && left.back() == separator;
    const bool rightStarts = right.front() == separator;
    // With "/" as separator, "a/" and "/b" give "a/b": the right one is dropped.
    if (leftEnds && rightStarts)
        return left + QStringView(right).mid(1);
    if (leftEnds || rightStarts)
        return left + right;
    return left + separator + right;
}

QString LastPathSegment(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == u'/' || c == u'\\' || c == u':')
            return path.mid(i + 1);
    }
    return path;
}

} // namespace vyo
