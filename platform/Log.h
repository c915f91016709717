#pragma once

#include <QString>

#include <vector>

// The launcher's log: one text file that every start appends to, so that a
// player (or whoever helps them) can read what happened.
//
// Writing a line is one call from anywhere, any layer and any thread:
//
//     vyo::log::Info(QStringLiteral("REX 1.2 installed from %1").arg(url));
//     vyo::log::Warning(QStringLiteral("Listing cache unreadable: %1").arg(reason));
//     vyo::log::Error(error.message());
//
// Each call appends one line, "<local time> <LEVEL> <text>", e.g.
// "2025-06-01 14:03:07.125 INFO  Starting the game: ..."; a text with line
// breaks is written as one line per text line, the later ones indented.
// Calls are serialised by a mutex and each line is written and flushed at
// once, so a crash loses nothing that was logged before it.
//
// Nothing is written until a LogSession is open (main opens one at start;
// tests open their own or none), so calls from code under test are harmless.
// The file is rotated when a line would take it past MaxLogBytes: the
// current file becomes "<file>.1", "<file>.1" becomes "<file>.2" and so on,
// and "<file>.<KeptLogFiles>" is dropped.
//
// Never log secrets: no tokens, passwords or signed query strings (see
// RedactUrl in download/ for URLs).
//
// A failure to write the log never stops or changes the launcher: it is
// ignored on purpose (see Log.cpp).

namespace vyo::log {

inline constexpr qint64 MaxLogBytes = 1024 * 1024;
inline constexpr int KeptLogFiles = 5;

void Info(const QString &text);
void Warning(const QString &text);
void Error(const QString &text);

// A line held back instead of written (see HeldLines).
struct HeldLine
{
    enum class Level { Info, Warning, Error };
    Level level;
    QString text;
};

// Holds back the lines that the thread making it logs while it lives, so
// that work done ahead of time (a request made before the stage that uses
// it) can have its lines written where that work belongs: WriteHeld() writes
// them, stamped with the time they are written. Held lines nest: the
// innermost HeldLines of a thread holds them.
class HeldLines
{
public:
    HeldLines();
    ~HeldLines();
    HeldLines(const HeldLines &) = delete;
    HeldLines &operator=(const HeldLines &) = delete;

    // The lines held so far, in order; holding goes on.
    std::vector<HeldLine> take();

private:
    std::vector<HeldLine> lines_;
    std::vector<HeldLine> *previous_;
};

// Writes `lines`, each with its level, as Info, Warning and Error would.
void WriteHeld(const std::vector<HeldLine> &lines);

// The file lines go to while a session is open, else empty text.
QString CurrentFile();

// Where the launcher keeps its log for `vendor`/`application`:
// Linux: $XDG_STATE_HOME (else ~/.local/state)/<vendor>/<application>/launcher.log;
// Windows: %LOCALAPPDATA%\<vendor>\<application>\logs\launcher.log.
// Empty text when the base folder cannot be determined. Nothing is created.
QString DefaultFile(const QString &vendor, const QString &application);

// Sends the lines to `file` for the lifetime of the object (creating its
// folder), and back to the previous file, if any, afterwards. The file is
// appended to, rotated first when it already holds MaxLogBytes or more.
class LogSession
{
public:
    explicit LogSession(const QString &file);
    ~LogSession();
    LogSession(const LogSession &) = delete;
    LogSession &operator=(const LogSession &) = delete;

private:
    QString previous_;
};

} // namespace vyo::log
