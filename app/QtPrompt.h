/*
 * Declares the UserPrompt that asks the player through modal Qt dialogs and keeps no state between
 * calls.
 */
#pragma once

#include "platform/UserPrompt.h"

class QWidget;

namespace vyo {

// The player-answer interface shown with Qt's standard dialogs.
class QtPrompt : public UserPrompt
{
public:
    void showError(const QString &text) override;
    bool askYesNo(const QString &text, Kind kind) override;
    std::optional<int> askChoice(const QString &text, Kind kind, const QStringList &buttons) override;
    void showMessage(const QString &text) override;
    std::optional<QString> chooseFolder(const QString &title, const QString &startFolder) override;
    // Callable from a worker thread too, which then waits for the GUI thread's answer.
    std::optional<Login> askLogin(const QString &text) override;
};

} // namespace vyo
