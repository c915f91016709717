#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vyo {

// A user name and password the player typed.
struct Login
{
    QString user;
    QString password;
};

// Everything the player is asked or told goes through this interface: the
// window installs a form that shows real dialogs, tests install one that
// answers from a script and records every text.
class UserPrompt
{
public:
    enum class Kind { Error, Confirmation };

    virtual ~UserPrompt() = default;

    // Error box with an OK button.
    virtual void showError(const QString &text) = 0;
    // Box with Yes and No; true only for Yes. `kind` picks the icon.
    virtual bool askYesNo(const QString &text, Kind kind) = 0;
    // Box with one button for each of `buttons`, in that order, and a Cancel
    // button. The index of the button pressed; nothing for Cancel or when
    // the box is closed otherwise. `kind` picks the icon.
    virtual std::optional<int> askChoice(const QString &text, Kind kind, const QStringList &buttons) = 0;
    // Plain box with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // Folder chooser opened at `startFolder`; the picked folder, or nothing
    // when cancelled.
    virtual std::optional<QString> chooseFolder(const QString &title, const QString &startFolder) = 0;
    // Box with `text`, a user name field (with the focus), a password field
    // and OK and Cancel; the two texts, or nothing when cancelled. May be
    // called on any thread.
    virtual std::optional<Login> askLogin(const QString &text) = 0;
};

// The prompt in use. Fails loudly (std::logic_error) when none is installed.
// What it hands out passes every call on to the installed prompt and writes
// each text shown, and each answer, to the log (platform/Log.h). While a log
// session is open, an error box's text gets a last paragraph that tells the
// player where the log is: DetailsLine(). Calls made on an installed prompt
// directly, not through Prompt(), bypass both.
UserPrompt &Prompt();

// "\r\n\r\nDetails: <log file>", the paragraph Prompt() appends to every
// error box; empty text while no log session is open.
QString DetailsLine();

// Installs a prompt for the lifetime of this object and restores the
// previous one afterwards.
class ScopedPrompt
{
public:
    explicit ScopedPrompt(UserPrompt &prompt);
    ~ScopedPrompt();
    ScopedPrompt(const ScopedPrompt &) = delete;
    ScopedPrompt &operator=(const ScopedPrompt &) = delete;

private:
    UserPrompt *previous_;
};

} // namespace vyo
