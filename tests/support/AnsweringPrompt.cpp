/*
 * Answers the launcher's boxes from a queue filled once by the constructor. Each box method takes
 * one answer through next(), checks that it fits that kind of box and turns it into the return
 * value. Once the queue is empty, the call goes on to the real prompt with the same arguments.
 * Answers are used strictly in the order of the boxes, so one unexpected box shifts all that
 * follow.
 */
#include "AnsweringPrompt.h"

#include "app/LauncherUpdateStage.h"

#include <cstdio>
#include <cstdlib>

namespace vyo::test {

AnsweringPrompt::AnsweringPrompt(const QString &answers)
{
    // "yes;;ok;" gives two answers. A part of blanks only is not skipped: it becomes an empty
    // answer, which fits no box.
    for (const QString &answer : answers.split(u';', Qt::SkipEmptyParts))
        answers_.push_back(answer.trimmed());
}

std::optional<QString> AnsweringPrompt::next()
{
    if (answers_.empty())
        return std::nullopt;
    QString answer = answers_.front();
    answers_.pop_front();
    // Reported before the caller checks the answer, so a box whose answer does not fit has been
    // reported too.
    ReportLauncherStarted();
    return answer;
}

void AnsweringPrompt::Mismatch(const QString &answer, const QString &box)
{
    std::fprintf(stderr, "AnsweringPrompt: the answer \"%s\" does not fit the box %s\n", qPrintable(answer),
                 qPrintable(box));
    // std::_Exit runs no destructors or exit handlers and need not flush streams, so the reason is
    // flushed first.
    std::fflush(stderr);
    std::_Exit(70);
}

void AnsweringPrompt::showError(const QString &text)
{
    const std::optional<QString> answer = next();
    if (!answer) {
        real_.showError(text);
        return;
    }
    if (*answer != QLatin1String("ok"))
        Mismatch(*answer, QStringLiteral("\"%1\" (error, OK)").arg(text));
}

bool AnsweringPrompt::askYesNo(const QString &text, Kind kind)
{
    const std::optional<QString> answer = next();
    if (!answer)
        return real_.askYesNo(text, kind);
    // The comparison is exact, so "Yes" does not fit.
    if (*answer != QLatin1String("yes") && *answer != QLatin1String("no"))
        Mismatch(*answer, QStringLiteral("\"%1\" (Yes, No)").arg(text));
    return *answer == QLatin1String("yes");
}

std::optional<int> AnsweringPrompt::askChoice(const QString &text, Kind kind, const QStringList &buttons)
{
    const std::optional<QString> answer = next();
    if (!answer)
        return real_.askChoice(text, kind, buttons);
    if (*answer == QLatin1String("cancel"))
        return std::nullopt;
    bool number = false;
    // toInt gives 0 for text that is no number. Without the flag, a misspelt answer would press
    // the first button. With two buttons, 0 and 1 fit and 2 does not.
    const int button = answer->toInt(&number);
    if (!number || button < 0 || button >= buttons.size())
        Mismatch(*answer, QStringLiteral("\"%1\" [%2 | Cancel]").arg(text, buttons.join(QStringLiteral(" | "))));
    return button;
}

void AnsweringPrompt::showMessage(const QString &text)
{
    const std::optional<QString> answer = next();
    if (!answer) {
        real_.showMessage(text);
        return;
    }
    if (*answer != QLatin1String("ok"))
        Mismatch(*answer, QStringLiteral("\"%1\" (message, OK)").arg(text));
}

std::optional<QString> AnsweringPrompt::chooseFolder(const QString &title, const QString &startFolder)
{
    const std::optional<QString> answer = next();
    if (!answer)
        return real_.chooseFolder(title, startFolder);
    if (*answer == QLatin1String("cancel"))
        return std::nullopt;
    const QString prefix = QStringLiteral("folder:");
    if (!answer->startsWith(prefix))
        Mismatch(*answer, QStringLiteral("\"%1\" (folder chooser)").arg(title));
    // "folder:/tmp/a" gives "/tmp/a". The path is not checked for existence.
    return answer->mid(prefix.size());
}

std::optional<Login> AnsweringPrompt::askLogin(const QString &text)
{
    const std::optional<QString> answer = next();
    if (!answer)
        return real_.askLogin(text);
    if (*answer == QLatin1String("cancel"))
        return std::nullopt;
    // Empty parts count, so "login:ann:" is a login with an empty password. A colon within the
    // name or password makes a fourth part and does not fit.
    const QStringList parts = answer->split(u':');
    if (parts.size() != 3 || parts.at(0) != QLatin1String("login"))
        Mismatch(*answer, QStringLiteral("\"%1\" (user name and password)").arg(text));
    return Login{parts.at(1), parts.at(2)};
}

} // namespace vyo::test
