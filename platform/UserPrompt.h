#pragma once

#include <QString>

#include <optional>

namespace vyo {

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
    // Plain box with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // Folder chooser; the picked folder, or nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString &title) = 0;
};

// The prompt in use. Fails loudly (std::logic_error) when none is installed.
UserPrompt &Prompt();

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
