#pragma once

#include "QtPrint.h"
#include "platform/UserPrompt.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace vyo::test {

// A UserPrompt that answers from a script and records what was shown.
// Every shown text is recorded as "<kind>: <text>" with kind one of
// "error", "yesno-error", "yesno-confirm", "message", "folder", "login", and for a
// box with buttons of its own "choice-error: <text> [<button> | ...]" (or
// "choice-confirm").
class ScriptedPrompt : public UserPrompt
{
public:
    void showError(const QString &text) override;
    bool askYesNo(const QString &text, Kind kind) override;
    std::optional<int> askChoice(const QString &text, Kind kind, const QStringList &buttons) override;
    void showMessage(const QString &text) override;
    std::optional<QString> chooseFolder(const QString &title, const QString &startFolder) override;
    std::optional<Login> askLogin(const QString &text) override;

    // Answers for the next questions, used in order. A question with no
    // scripted answer fails the test and is answered No / cancelled.
    void answerYesNo(bool yes) { yesNo_.push_back(yes); }
    // The index of the button pressed; nothing for Cancel.
    void answerChoice(std::optional<int> button) { choices_.push_back(button); }
    void answerFolder(std::optional<QString> folder) { folders_.push_back(std::move(folder)); }
    // The user name and password typed; nothing for Cancel.
    void answerLogin(std::optional<Login> login) { logins_.push_back(std::move(login)); }

    const QStringList &shown() const { return shown_; }
    // The folder each folder chooser opened at, in order.
    const QStringList &chooserStartFolders() const { return chooserStarts_; }
    // Called with the text of each plain message while it is "open";
    // lets a test act while a message box would be on screen.
    std::function<void(const QString &)> onMessage;

private:
    QStringList shown_;
    QStringList chooserStarts_;
    std::deque<bool> yesNo_;
    std::deque<std::optional<int>> choices_;
    std::deque<std::optional<QString>> folders_;
    std::deque<std::optional<Login>> logins_;
};

} // namespace vyo::test
