#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vyo {

// A small INI reader and writer that keeps everything it does not know.
// The launcher's config.ini goes through app/Settings, which uses this.
//
// Reading: section and key names match without regard to case; a value in
// a matching pair of double or single quotes is read without them.
// Writing: an existing key is replaced in place, a new key goes to the end
// of its section, a new section to the end of the file. Lines the launcher
// does not know (other sections and keys, comments, anything else) are kept
// byte for byte.
class IniFile
{
public:
    // The parsed content of `data` (UTF-8; LF or CR LF line ends).
    static IniFile Parse(const QByteArray &data);
    // The file at `path`; a missing file reads as empty. Raises vyo::Error
    // when there is something else than a readable file of at most 1 MiB
    // (ReadSmallFile).
    static IniFile Load(const QString &path);

    QString readString(const QString &section, const QString &key, const QString &fallback = {}) const;
    // True only when the value's first character is "1"; an empty or missing
    // value gives `fallback`.
    bool readBool(const QString &section, const QString &key, bool fallback = false) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeBool(const QString &section, const QString &key, bool value);

    QByteArray serialize() const;
    // Writes the whole file at once: to a temporary file beside `path`, then
    // renamed over it, so a failure never leaves a truncated file. Missing
    // folders are created with their parents. Raises vyo::Error.
    void save(const QString &path) const;

private:
    struct Line
    {
        enum class Kind { Section, Entry, Other };
        Kind kind = Kind::Other;
        QByteArray raw;  // the line as it stands in the file, without its end
        QString section; // Section: its name; Entry: the section it belongs to
        QString key;     // Entry only
        QString value;   // Entry only, as written (quotes included)
    };

    std::optional<size_t> findEntry(const QString &section, const QString &key) const;

    std::vector<Line> lines_;
};

} // namespace vyo
