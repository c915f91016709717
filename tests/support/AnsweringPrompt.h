#pragma once

#include "app/QtPrompt.h"

#include <QString>
#include <QStringList>

#include <deque>

namespace vyo::test {

// The boxes of a test build of the launcher (TestLauncherMain.cpp): the
// first ones are answered from a list, the later ones are Qt's real boxes
// (QtPrompt), which a test process sees as the launcher waiting at that box.
// An answered box counts as shown: the first one of a launcher started by an
// update reports it (ReportLauncherStarted), as a real box does.
//
// The list is ";"-separated, one answer per box in order: "yes" or "no"
// (a question), "ok" (an error or a message), a button's number from 0 or
// "cancel" (a box with buttons of its own), "folder:<path>" or "cancel" (the
// folder chooser), "login:<user>:<password>" or "cancel" (a login box). An answer that does not fit its box ends the
// program with exit code 70 and the reason on standard error: the test's script and the launcher disagree about what is
// asked.
class AnsweringPrompt : public UserPrompt
{
public:
    explicit AnsweringPrompt(const QString &answers);

    void showError(const QString &text) override;
    bool askYesNo(const QString &text, Kind kind) override;
    std::optional<int> askChoice(const QString &text, Kind kind, const QStringList &buttons) override;
    void showMessage(const QString &text) override;
    std::optional<QString> chooseFolder(const QString &title, const QString &startFolder) override;
    std::optional<Login> askLogin(const QString &text) override;

private:
    // The next answer, the box counted as shown; nothing when the list is
    // used up (the real box shows).
    std::optional<QString> next();
    [[noreturn]] static void Mismatch(const QString &answer, const QString &box);

    std::deque<QString> answers_;
    QtPrompt real_;
};

} // namespace vyo::test
