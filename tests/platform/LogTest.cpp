/*
 * Drives the log through real files in a temporary folder and compares what ends up on disk. A
 * LogSession makes a file the current one for its lifetime, and the log calls write to whichever
 * session is current. The tests read the file back through Lines, or through Texts where the time
 * stamp would make a comparison impossible. They cover line format, held lines, nesting, rotation
 * by size, concurrent writers, an unwritable path, the default location and what the user prompt
 * writes to the log.
 */
#include "platform/Log.h"
#include "platform/UserPrompt.h"
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vyo {
namespace {

// The level is padded to five characters and followed by a space, so the captured field is six
// characters wide for each of the three levels. Texts relies on that width.
const QRegularExpression LinePattern(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (INFO |WARN |ERROR) )"));

QStringList Lines(const QString &path)
{
    QStringList lines = QString::fromUtf8(test::ReadFile(path)).split(u'\n');
    // Text that ends in a line break splits into one part too many: "a\n" gives "a" and "". Only
    // that last empty part is dropped, so an empty line inside the log still counts.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines without their time stamps.
QStringList Texts(const QString &path)
{
    QStringList texts;
    for (const QString &line : Lines(path)) {
        // A match covers 30 characters: 23 of time stamp, a space and the six of the level.
        // Cutting at 30 - 6 = 24 keeps the level, as in "INFO  first start". Continuation lines
        // have no stamp, do not match and keep their indent.
        const QRegularExpressionMatch match = LinePattern.match(line);
        texts.append(match.hasMatch() ? line.mid(match.capturedLength() - 6) : line);
    }
    return texts;
}

class LogTest : public ::testing::Test
{
protected:
    QString file(const QString &name = QStringLiteral("launcher.log")) const { return dir.filePath(name); }

    // GoogleTest builds a new fixture for each test, so no test sees another's log files. Sessions
    // are locals of the test body and end before this folder is removed.
    QTemporaryDir dir;
};

TEST_F(LogTest, EverySessionAppendsStampedLinesAndContinuationLinesAreIndented)
{
    {
        const log::LogSession session(file());
        EXPECT_EQ(log::CurrentFile(), file());
        log::Info(QStringLiteral("first start"));
        // The line break at the end must not produce an empty continuation line: this message
        // gives exactly "WARN  two" and "    lines".
        log::Warning(QStringLiteral("two\r\nlines\r\n"));
    }
    EXPECT_EQ(log::CurrentFile(), QString());
    log::Info(QStringLiteral("no session: not written"));
    {
        // The same file is opened again. The final comparison shows that the first session's lines
        // are kept and that the message logged in between is absent.
        const log::LogSession session(file());
        log::Error(QStringLiteral("second start"));
    }
    EXPECT_EQ(Texts(file()), (QStringList{QStringLiteral("INFO  first start"), QStringLiteral("WARN  two"),
                                          QStringLiteral("    lines"), QStringLiteral("ERROR second start")}));
    // Texts passes a line without a stamp through unchanged, so the comparison above would not
    // notice a missing stamp. The stamp is therefore matched separately, once first() is known to
    // have a line to return.
    ASSERT_FALSE(Lines(file()).isEmpty());
    EXPECT_TRUE(LinePattern.match(Lines(file()).first()).hasMatch()) << Lines(file()).first().toStdString();
}

TEST_F(LogTest, HeldLinesWaitUntilTheyAreWrittenAndOnlyTheHoldingThreadsWait)
{
    const log::LogSession session(file());
    // Declared outside the thread because the lines are written after it has ended. The worker
    // fills it and this thread reads it only after join(), so no lock is needed.
    std::vector<log::HeldLine> held;
    std::thread worker([&held] {
        log::Info(QStringLiteral("before holding"));
        log::HeldLines outer;
        log::Warning(QStringLiteral("held warning"));
        {
            // The innermost holds; the outer gets nothing of it.
            log::HeldLines inner;
            log::Info(QStringLiteral("inner"));
            // The inner line is taken and then dropped, so it must appear neither in the file nor
            // in what the outer holder returns.
            EXPECT_EQ(inner.take().size(), 1u);
        }
        log::Error(QStringLiteral("held error"));
        // Taking empties the holder but does not end the holding: the next message is held too,
        // and the second take returns that one line instead of three.
        held = outer.take();
        log::Info(QStringLiteral("held after a take"));
        EXPECT_EQ(outer.take().size(), 1u);
    });
    worker.join();
    log::Info(QStringLiteral("this thread writes at once"));
    EXPECT_EQ(Texts(file()), (QStringList{QStringLiteral("INFO  before holding"),
                                          QStringLiteral("INFO  this thread writes at once")}));

    // Held lines are appended when they are written, not sorted in by the time they were logged.
    // They follow the two lines already in the file, which mid(2) skips.
    log::WriteHeld(held);
    EXPECT_EQ(Texts(file()).mid(2),
              (QStringList{QStringLiteral("WARN  held warning"), QStringLiteral("ERROR held error")}));
}

TEST_F(LogTest, SessionsNestAndCreateTheFolder)
{
    const QString outer = file(QStringLiteral("a/b/outer.log"));
    // Neither "a" nor "a/b" exists yet; the session has to create both. When the inner session
    // ends, this one becomes current again and gets the next line.
    const log::LogSession first(outer);
    {
        const log::LogSession second(file(QStringLiteral("inner.log")));
        log::Info(QStringLiteral("inner"));
    }
    log::Info(QStringLiteral("outer"));
    EXPECT_EQ(Texts(outer), QStringList{QStringLiteral("INFO  outer")});
    EXPECT_EQ(Texts(file(QStringLiteral("inner.log"))), QStringList{QStringLiteral("INFO  inner")});
}

// The current file and the kept ones, oldest last; "-" for a missing one.
QStringList Generations(const QString &base)
{
    QStringList firstLines;
    // Runs one past the last kept number, so that a file that should have been dropped would show
    // up. With five kept files that is index 0 to 6, seven entries.
    for (int index = 0; index <= log::KeptLogFiles + 1; ++index) {
        const QString path = index == 0 ? base : base + u'.' + QString::number(index);
        const QByteArray content = test::ReadFile(path);
        firstLines.append(QFile::exists(path) ? QString::fromUtf8(content.left(content.indexOf('\n')))
                                              : QStringLiteral("-"));
    }
    return firstLines;
}

TEST_F(LogTest, AFullLogIsRotatedAtStartKeepingFiveOlderOnes)
{
    // Eight bytes above the limit, so the file is already too big when the session opens it. Its
    // first line identifies it after the renaming.
    const QByteArray full = "current\n" + QByteArray(log::MaxLogBytes, 'x');
    test::WriteFile(file(), full);
    for (int index = 1; index <= log::KeptLogFiles; ++index)
        test::WriteFile(file() + u'.' + QString::number(index), "generation " + QByteArray::number(index) + "\n");

    const log::LogSession session(file());
    // Each file moves up by one: "current" becomes .1 and "generation 4" becomes .5, while
    // "generation 5" is gone. The first entry is "-" because the session creates no new file
    // before the first message.
    EXPECT_EQ(Generations(file()),
              (QStringList{QStringLiteral("-"), QStringLiteral("current"), QStringLiteral("generation 1"),
                           QStringLiteral("generation 2"), QStringLiteral("generation 3"),
                           QStringLiteral("generation 4"), QStringLiteral("-")}));
    log::Info(QStringLiteral("after rotation"));
    EXPECT_EQ(Texts(file()), QStringList{QStringLiteral("INFO  after rotation")});
}

TEST_F(LogTest, ALineThatWouldPassTheLimitStartsANewFile)
{
    // Leaves 95 bytes: 4 + (MaxLogBytes - 100) + 1 are used. The "short" line takes 24 + 6 + 5 + 1
    // = 36, which leaves 59, and the line of 200 letters needs 231.
    test::WriteFile(file(), "old\n" + QByteArray(log::MaxLogBytes - 100, 'x') + '\n');
    const log::LogSession session(file()); // below the limit: kept
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".1")));
    log::Info(QStringLiteral("short")); // still fits
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".1")));
    log::Info(QString(200, u'y')); // does not
    // The rotation comes before the write, so the long line stands whole and alone in the new
    // file.
    EXPECT_EQ(Texts(file()), QStringList{QStringLiteral("INFO  ") + QString(200, u'y')});
    ASSERT_FALSE(Lines(file() + QStringLiteral(".1")).isEmpty());
    EXPECT_TRUE(Lines(file() + QStringLiteral(".1")).last().endsWith(QStringLiteral("INFO  short")));
    EXPECT_LE(QFileInfo(file() + QStringLiteral(".1")).size(), log::MaxLogBytes);
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole)
{
    const log::LogSession session(file());
    constexpr int Threads = 4;
    constexpr int PerThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value, since the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i)
                log::Info(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) + QString(100, u'.'));
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // Read while the session is still open, so lines must have reached the file by the time the
    // log calls return. At up to 149 bytes each, the 1200 lines come to about 179,000 bytes and
    // have to fit under MaxLogBytes, or rotation would move some out of this count.
    const QStringList lines = Lines(file());
    ASSERT_EQ(lines.size(), Threads * PerThread);
    // Anchored at both ends: two lines run together, or one cut short, cannot match.
    const QRegularExpression whole(LinePattern.pattern() + QStringLiteral(R"(thread \d line \d+ \.{100}$)"));
    for (const QString &line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST_F(LogTest, AnUnwritableLogIsIgnored)
{
    // A regular file where the log's folder should be: nothing can be
    // created below it, not even by root.
    test::WriteFile(file(QStringLiteral("blocker")), "not a folder");
    const QString impossible = file(QStringLiteral("blocker/launcher.log"));
    const log::LogSession session(impossible);
    log::Info(QStringLiteral("lost"));
    log::Error(QStringLiteral("lost too"));
    // The session still counts as the current one and reports the requested path, although nothing
    // could be written there.
    EXPECT_EQ(log::CurrentFile(), impossible);
    EXPECT_EQ(test::ReadFile(file(QStringLiteral("blocker"))), QByteArray("not a folder"));
}

struct DefaultFileCase
{
    const char *name;
    bool stateHomeSet;
    bool homeSet;
    const char *expected; // relative to the temporary home; nullptr: empty
};

TEST(LogDefaultFile, FollowsXdgStateHomeThenHome)
{
#ifdef Q_OS_WIN
    {
        test::TempHome home;
        EXPECT_EQ(QDir::fromNativeSeparators(log::DefaultFile(QStringLiteral("V"), QStringLiteral("L"))),
                  home.configHome() + QStringLiteral("/V/L/logs/launcher.log"));
        qunsetenv("LOCALAPPDATA");
        EXPECT_EQ(log::DefaultFile(QStringLiteral("V"), QStringLiteral("L")), QString());
    }
    // The skip returns from the test, so the table below is compiled on Windows but not run.
    GTEST_SKIP() << "the XDG cases are Linux's; Windows keeps the log under %LOCALAPPDATA% (checked above)";
#endif
    // The first two rows expect the same path by different routes, so they cannot tell which
    // variable was used. The check after the loop settles that with a state folder outside the
    // home.
    const DefaultFileCase cases[] = {
        {"XDG_STATE_HOME", true, true, ".local/state/V/L/launcher.log"},
        {"~/.local/state", false, true, ".local/state/V/L/launcher.log"},
        {"neither", false, false, nullptr},
    };
    for (const DefaultFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        if (c.stateHomeSet)
            qputenv("XDG_STATE_HOME", home.file(QStringLiteral(".local/state")).toUtf8());
        else
            qunsetenv("XDG_STATE_HOME");
        if (!c.homeSet)
            qunsetenv("HOME");
        EXPECT_EQ(log::DefaultFile(QStringLiteral("V"), QStringLiteral("L")),
                  c.expected ? home.file(QString::fromUtf8(c.expected)) : QString());
    }
    test::TempHome home;
    qputenv("XDG_STATE_HOME", "/elsewhere/state");
    EXPECT_EQ(log::DefaultFile(QStringLiteral("V"), QStringLiteral("L")),
              QStringLiteral("/elsewhere/state/V/L/launcher.log"));
}

TEST_F(LogTest, ThePromptLogsWhatThePlayerSeesAndErrorBoxesNameTheLog)
{
    test::ScriptedPrompt scripted;
    // Sends Prompt() to the scripted prompt. It is declared after the prompt it refers to and so
    // is destroyed before it.
    const ScopedPrompt guard(scripted);

    Prompt().showError(QStringLiteral("Without a log"));
    {
        const log::LogSession session(file());
        // Answers are queued before the questions are asked; std::nullopt stands for a cancelled
        // folder chooser.
        scripted.answerYesNo(true);
        scripted.answerFolder(std::nullopt);
        Prompt().showError(QStringLiteral("Something failed.\r\nTry again."));
        EXPECT_TRUE(Prompt().askYesNo(QStringLiteral("Download?"), UserPrompt::Kind::Confirmation));
        Prompt().showMessage(QStringLiteral("Done."));
        EXPECT_EQ(Prompt().chooseFolder(QStringLiteral("Pick"), QStringLiteral("/start")), std::nullopt);
    }

    // The log's path is added to an error box only while a session is open, so the first box is
    // shown unchanged.
    EXPECT_EQ(scripted.shown(), (QStringList{QStringLiteral("error: Without a log"),
                                             QStringLiteral("error: Something failed.\r\nTry again.\r\n\r\nDetails: ") +
                                                 QDir::toNativeSeparators(file()),
                                             QStringLiteral("yesno-confirm: Download?"),
                                             QStringLiteral("message: Done."), QStringLiteral("folder: Pick")}));
    // The log gets the message without the "Details" part, and a question takes two lines, one for
    // the text and one for the answer.
    EXPECT_EQ(Texts(file()),
              (QStringList{QStringLiteral("ERROR Error box: Something failed."), QStringLiteral("    Try again."),
                           QStringLiteral("INFO  Question: Download?"), QStringLiteral("INFO  Answer: Yes"),
                           QStringLiteral("INFO  Message box: Done."), QStringLiteral("INFO  Folder chooser: Pick"),
                           QStringLiteral("INFO  Folder chooser cancelled")}));
}

} // namespace
} // namespace vyo
