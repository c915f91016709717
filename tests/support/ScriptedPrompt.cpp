/*
 * Plays the user by taking each answer from the front of a queue kept for that kind of question.
 * The text is recorded first, so a question is listed even when no answer is left for it. Running
 * out of answers adds a test failure without throwing, and the code under test carries on with a
 * refusal. Answers of one kind must be scripted in the order of their questions, while the order
 * between kinds does not matter.
 */
#include "ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace vyo::test {

void ScriptedPrompt::showError(const QString &text)
{
    shown_.append(QStringLiteral("error: ") + text);
}

bool ScriptedPrompt::askYesNo(const QString &text, Kind kind)
{
    shown_.append((kind == Kind::Error ? QStringLiteral("yesno-error: ") : QStringLiteral("yesno-confirm: ")) + text);
    if (yesNo_.empty()) {
        ADD_FAILURE() << "unscripted Yes/No question: " << text.toStdString();
        return false;
    }
    const bool answer = yesNo_.front();
    yesNo_.pop_front();
    return answer;
}

std::optional<int> ScriptedPrompt::askChoice(const QString &text, Kind kind, const QStringList &buttons)
{
    shown_.append((kind == Kind::Error ? QStringLiteral("choice-error: ") : QStringLiteral("choice-confirm: ")) + text +
                  QStringLiteral(" [") + buttons.join(QStringLiteral(" | ")) + u']');
    if (choices_.empty()) {
        ADD_FAILURE() << "unscripted choice: " << text.toStdString();
        return std::nullopt;
    }
    // A scripted Cancel is an empty optional in the queue, so it returns the same value as a
    // missing answer but without the failure.
    const std::optional<int> answer = choices_.front();
    choices_.pop_front();
    return answer;
}

void ScriptedPrompt::showMessage(const QString &text)
{
    shown_.append(QStringLiteral("message: ") + text);
    // Called after the text is recorded, so the callback already finds it in shown().
    if (onMessage)
        onMessage(text);
}

std::optional<QString> ScriptedPrompt::chooseFolder(const QString &title, const QString &startFolder)
{
    shown_.append(QStringLiteral("folder: ") + title);
    chooserStarts_.append(startFolder);
    if (folders_.empty()) {
        ADD_FAILURE() << "unscripted folder chooser: " << title.toStdString();
        return std::nullopt;
    }
    auto answer = folders_.front();
    folders_.pop_front();
    return answer;
}

std::optional<Login> ScriptedPrompt::askLogin(const QString &text)
{
    shown_.append(QStringLiteral("login: ") + text);
    if (logins_.empty()) {
        ADD_FAILURE() << "unscripted login box: " << text.toStdString();
        return std::nullopt;
    }
    auto answer = logins_.front();
    logins_.pop_front();
    return answer;
}

} // namespace vyo::test
