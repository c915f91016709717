/*
 * Puts a logging layer between the callers and the prompt that shows the boxes. ScopedPrompt
 * points `current` at a prompt, and Prompt() hands out one shared LoggedPrompt whose calls look up
 * the installed prompt, log the text, pass the call on and log the answer where there is one. That
 * wrapper stores no prompt, so a reference to it follows later installs. Nested scopes have to end
 * in reverse order, since each puts back the pointer it found.
 */
#include "UserPrompt.h"

#include "Log.h"

#include <QDir>

#include <stdexcept>

namespace vyo {

namespace {

// Not owned: a prompt has to live at least as long as the ScopedPrompt that installed it.
UserPrompt *current = nullptr;

UserPrompt &Installed()
{
    if (!current)
        throw std::logic_error("no UserPrompt installed");
    return *current;
}

// Logs what the player is shown and answers, and passes the call on.
class LoggedPrompt final : public UserPrompt
{
public:
    void showError(const QString &text) override
    {
        // Looked up before logging, so that a missing prompt throws without leaving a line about a
        // box that never showed.
        UserPrompt &installed = Installed();
        log::Error(QStringLiteral("Error box: ") + text);
        // The details paragraph goes to the player only; the log line above has the bare text.
        installed.showError(text + DetailsLine());
    }

    bool askYesNo(const QString &text, Kind kind) override
    {
        UserPrompt &installed = Installed();
        log::Info(QStringLiteral("Question: ") + text);
        const bool yes = installed.askYesNo(text, kind);
        log::Info(yes ? QStringLiteral("Answer: Yes") : QStringLiteral("Answer: No"));
        return yes;
    }

    std::optional<int> askChoice(const QString &text, Kind kind, const QStringList &buttons) override
    {
        UserPrompt &installed = Installed();
        log::Info(QStringLiteral("Question: ") + text + QStringLiteral(" [") + buttons.join(QStringLiteral(" | ")) +
                  QStringLiteral(" | Cancel]"));
        const std::optional<int> answer = installed.askChoice(text, kind, buttons);
        // With two buttons only 0 and 1 pass. The check also keeps buttons.at() below within
        // range.
        if (answer && (*answer < 0 || *answer >= buttons.size()))
            throw std::logic_error("a choice box answered with a button it does not have");
        log::Info(QStringLiteral("Answer: ") + (answer ? buttons.at(*answer) : QStringLiteral("Cancel")));
        return answer;
    }

    void showMessage(const QString &text) override
    {
        UserPrompt &installed = Installed();
        log::Info(QStringLiteral("Message box: ") + text);
        installed.showMessage(text);
    }

    std::optional<QString> chooseFolder(const QString &title, const QString &startFolder) override
    {
        UserPrompt &installed = Installed();
        log::Info(QStringLiteral("Folder chooser: ") + title);
        std::optional<QString> folder = installed.chooseFolder(title, startFolder);
        log::Info(folder ? QStringLiteral("Chosen folder: ") + *folder : QStringLiteral("Folder chooser cancelled"));
        return folder;
    }

    std::optional<Login> askLogin(const QString &text) override
    {
        UserPrompt &installed = Installed();
        log::Info(QStringLiteral("Login box: ") + text);
        std::optional<Login> login = installed.askLogin(text);
        // The password is never written; the user name only as given or not.
        log::Info(login ? QStringLiteral("Answer: a user name and password") : QStringLiteral("Answer: Cancel"));
        return login;
    }
};

} // namespace

UserPrompt &Prompt()
{
    // Called only for its throw: a missing prompt fails here, not at the first box.
    Installed();
    static LoggedPrompt logged;
    return logged;
}

QString DetailsLine()
{
    const QString file = log::CurrentFile();
    if (file.isEmpty())
        return {};
    return QStringLiteral("\r\n\r\nDetails: ") + QDir::toNativeSeparators(file);
}

ScopedPrompt::ScopedPrompt(UserPrompt &prompt)
    : previous_(current)
{
    current = &prompt;
}

ScopedPrompt::~ScopedPrompt()
{
    current = previous_;
}

} // namespace vyo
