#include "WindowsCommandLine.h"

#include <algorithm>

namespace vyo {

namespace {

// Characters at which Windows' parsing splits or unquotes an argument.
bool IsSpecial(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'"';
}

// True when QuoteWindowsArgument's form of `argument` is parsed back to it.
bool PlainRuleHolds(const QString &argument)
{
    if (argument.isEmpty())
        return false; // written as nothing, the argument disappears
    for (const QChar c : argument) {
        if (IsSpecial(c) && c != u' ')
            return false;
    }
    // Inside quotes, backslashes before the closing quote escape it.
    return !(argument.contains(u' ') && argument.endsWith(u'\\'));
}

} // namespace

QString QuoteWindowsArgument(const QString &argument)
{
    if (argument.contains(u' ') && !argument.contains(u'"'))
        return u'"' + argument + u'"';
    return argument;
}

QString QuoteWindowsArgumentExactly(const QString &argument)
{
    if (!argument.isEmpty() && std::none_of(argument.begin(), argument.end(), IsSpecial))
        return argument;
    QString quoted(u'"');
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // 2n+1 backslashes and a quote are read as n backslashes and a
            // literal quote.
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += u'"';
        } else {
            // Backslashes that are not followed by a quote stay as they are.
            quoted += QString(backslashes, u'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    // Doubled before the closing quote, so that it still closes.
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString WindowsCommandLine(const QString &executable, const QStringList &arguments)
{
    QString line = QuoteWindowsArgument(executable);
    for (const QString &argument : arguments) {
        line += u' ';
        line += PlainRuleHolds(argument) ? QuoteWindowsArgument(argument) : QuoteWindowsArgumentExactly(argument);
    }
    return line;
}

} // namespace vyo
