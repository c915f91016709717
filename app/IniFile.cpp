/*
 * Holds an INI file as a list of lines, each with its raw bytes beside the decoded section, key
 * and value. Parse builds that list, the read and write methods find an entry through findEntry,
 * and serialize joins the raw bytes again. A write replaces or inserts just the lines it concerns,
 * so the others come back as they were read, except that line ends become LF. Changes stay in
 * memory until save is called.
 */
#include "IniFile.h"

#include "platform/Error.h"
#include "platform/files/WholeFile.h"

#include "platform/files/SmallFile.h"
#include <QDir>

#include <QFile>
#include <QFileInfo>

namespace vyo {

namespace {

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsQuoteChar(QChar c)
{
    return c == u'"' || c == u'\'';
}

// Takes off one pair of quotes at most, so ""a"" reads as "a". The size test keeps a single quote
// character from counting as both ends of a pair.
QString Unquote(const QString &value)
{
    if (value.size() >= 2 && IsQuoteChar(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Values are written plain. Only a value that would not read back as itself
// (blanks at either end, or a matching pair of quotes around it) is put in
// double quotes.
QString Encode(const QString &value)
{
    // Parse trims the value, so blanks at the ends survive a round trip only inside quotes.
    const bool padded = value != value.trimmed();
    // Without an outer pair, Unquote would strip the value's own quotes. 'a' is written as "'a'"
    // and reads back as 'a'.
    const bool looksQuoted = value.size() >= 2 && IsQuoteChar(value.front()) && value.back() == value.front();
    if (padded || looksQuoted)
        return u'"' + value + u'"';
    return value;
}

QByteArray EntryLine(const QString &key, const QString &value)
{
    return (key + u'=' + Encode(value)).toUtf8();
}

} // namespace

IniFile IniFile::Parse(const QByteArray &data)
{
    IniFile ini;
    QString section;
    const QList<QByteArray> rawLines = data.split('\n');
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        QByteArray raw = rawLines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        // split() gives one empty piece after a final line end; it is not a line.
        if (i == rawLines.size() - 1 && raw.isEmpty())
            break;
        Line line;
        line.raw = raw;
        const QString text = QString::fromUtf8(raw).trimmed();
        // The header test comes first, so [a=b] opens a section and is not an entry. A comment, or
        // a line with nothing before its "=", matches neither branch and stays Other.
        if (text.startsWith(u'[') && text.endsWith(u']')) {
            section = text.mid(1, text.size() - 2).trimmed();
            line.kind = Line::Kind::Section;
            line.section = section;
        } else if (!text.startsWith(u';') && !text.startsWith(u'#') && text.indexOf(u'=') > 0) {
            // The first "=" splits the line: a=b=c has the key a and the value b=c.
            const qsizetype eq = text.indexOf(u'=');
            line.kind = Line::Kind::Entry;
            line.section = section;
            line.key = text.left(eq).trimmed();
            line.value = text.mid(eq + 1).trimmed();
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

IniFile IniFile::Load(const QString &path)
{
    const std::optional<QByteArray> content = ReadSmallFile(path, SmallFileLimit);
    return content ? Parse(*content) : IniFile();
}

// The first match wins. When a key stands twice in a section, reads and writes both go to the
// earlier line and the later one stays untouched.
std::optional<size_t> IniFile::findEntry(const QString &section, const QString &key) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line &line = lines_[i];
        if (line.kind == Line::Kind::Entry && SameName(line.section, section) && SameName(line.key, key))
            return i;
    }
    return std::nullopt;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &fallback) const
{
    const std::optional<size_t> index = findEntry(section, key);
    // An entry with an empty value gives the empty string, not the fallback.
    return index ? Unquote(lines_[*index].value) : fallback;
}

bool IniFile::readBool(const QString &section, const QString &key, bool fallback) const
{
    const QString value = readString(section, key);
    if (value.isEmpty())
        return fallback;
    return value.front() == u'1';
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (const std::optional<size_t> index = findEntry(section, key)) {
        // The key keeps the file's spelling, whatever case the caller used; blanks around "=" are
        // lost.
        Line &line = lines_[*index];
        line.value = Encode(value);
        line.raw = EntryLine(line.key, value);
        return;
    }

    Line entry;
    entry.kind = Line::Kind::Entry;
    entry.section = section;
    entry.key = key;
    entry.value = Encode(value);
    entry.raw = EntryLine(key, value);

    // The end of the section: after its last line that is not blank.
    std::optional<size_t> insertAt;
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line &line = lines_[i];
        if (line.kind == Line::Kind::Section)
            inSection = SameName(line.section, section);
        // The header line counts too, so an empty section takes the entry right below it. For [A],
        // x=1, a blank line, [B], a new key of A goes to index 2, ahead of the blank line.
        if (inSection && !line.raw.trimmed().isEmpty())
            insertAt = i + 1;
    }
    if (insertAt) {
        lines_.insert(lines_.begin() + qsizetype(*insertAt), std::move(entry));
        return;
    }

    // A blank line sets the new section apart, unless the file is empty or already ends in one.
    if (!lines_.empty() && !lines_.back().raw.trimmed().isEmpty())
        lines_.push_back(Line{});
    Line header;
    header.kind = Line::Kind::Section;
    header.section = section;
    header.raw = (u'[' + section + u']').toUtf8();
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(entry));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::serialize() const
{
    QByteArray out;
    for (const Line &line : lines_) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

void IniFile::save(const QString &path) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Could not create directory \"%1\"").arg(QDir::toNativeSeparators(folder)));

    QString error;
    if (!WriteWholeFile(path, serialize(), &error))
        throw Error(QStringLiteral("Unable to write \"%1\": %2").arg(QDir::toNativeSeparators(path), error));
}

} // namespace vyo
