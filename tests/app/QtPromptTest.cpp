/*
 * Drives the real dialogs without a person at the screen. A prompt call does not return until its
 * dialog closes, so each test first posts the action that will answer it; the dialog's own event
 * loop then runs that action. An action that comes too early, before the dialog is active, posts
 * itself again. What it sees is stored in variables of the test and compared after the prompt has
 * returned, when the dialog is closed.
 */
#include "app/QtPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace vyo {
namespace {

// Runs `act` on the message box as soon as it is open (the box's own event
// loop runs the posted call; until the box is up it is posted again).
void WhenTheBoxIsOpen(const std::function<void(QMessageBox &)> &act)
{
    // The posted call holds its own copy of `act`, because this function has returned by the time
    // the timer fires.
    QTimer::singleShot(0, [act] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            act(*box);
        else
            WhenTheBoxIsOpen(act);
    });
}

TEST(QtPromptChoice, TheRealBoxShowsTheButtonsAndTellsWhichWasPressed)
{
    const QStringList buttons{QStringLiteral("Restart as administrator"), QStringLiteral("Choose another folder")};
    const struct
    {
        const char *name;
        QString press; // button text; empty: the box is closed
        std::optional<int> answer;
    } cases[] = {
        {"first button", buttons.at(0), 0},
        {"second button", buttons.at(1), 1},
        {"Cancel", QStringLiteral("Cancel"), std::nullopt},
        {"closed", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Capturing by reference works because askChoice() below returns only after this action
        // has closed the box, while the variables are still alive.
        WhenTheBoxIsOpen([&](QMessageBox &box) {
            text = box.text();
            icon = box.icon();
            // Styles and desktops may put a "&" into button texts to mark a shortcut, so it is
            // taken out of the copy that text() returns.
            for (QAbstractButton *button : box.buttons())
                seen.append(button->text().remove(u'&'));
            // Closing the box without a button must give the same answer as Cancel: no value.
            if (c.press.isEmpty()) {
                box.close();
                return;
            }
            for (QAbstractButton *button : box.buttons())
                if (button->text().remove(u'&') == c.press)
                    button->click();
        });
        QtPrompt prompt;
        EXPECT_EQ(prompt.askChoice(QStringLiteral("The folder\r\nC:\\Games"), UserPrompt::Kind::Error, buttons),
                  c.answer);
        EXPECT_EQ(text, QStringLiteral("The folder\r\nC:\\Games"));
        EXPECT_EQ(icon, QMessageBox::Critical);
        // The order of buttons in a box differs between platforms, so the names are sorted first.
        // That puts "Choose another folder" before "Restart as administrator", hence at(1) ahead
        // of at(0).
        seen.sort();
        EXPECT_EQ(seen, (QStringList{QStringLiteral("Cancel"), buttons.at(1), buttons.at(0)}));
    }
}

// The real folder chooser opens at the folder it is given; cancelled it
// answers nothing, not the folder it was showing.
TEST(QtPromptFolder, TheChooserOpensAtTheStartFolderAndCancellingChoosesNothing)
{
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        QString openedAt;
        // Declared before it is assigned, so that the lambda can call itself by this name when the
        // dialog is not up yet.
        std::function<void()> whenOpen;
        whenOpen = [&] {
            QTimer::singleShot(0, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog) {
                    whenOpen();
                    return;
                }
                openedAt = dialog->directory().absolutePath();
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                if (accept)
                    QMetaObject::invokeMethod(dialog, "accept");
                else
                    dialog->reject();
            });
        };
        whenOpen();
        QtPrompt prompt;
        const std::optional<QString> chosen =
            prompt.chooseFolder(QStringLiteral("Select"), QDir::toNativeSeparators(start.path()));
        EXPECT_EQ(openedAt, start.path());
        // Nothing was selected in the dialog, so accepting it gives the folder it opened at.
        if (accept) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(QDir::fromNativeSeparators(*chosen), start.path());
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}

// A key pressed and released on `widget`, with the text it types.
void Press(QWidget *widget, Qt::Key key, const QString &text = {})
{
    // sendEvent() delivers the key before it returns, so the effect, such as a moved focus, can be
    // relied on in the next statement.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// For ASCII characters the Qt key code equals the upper-case character code: "a" is sent as Key_A
// (0x41) with the text "a", and it is the text that decides what lands in the field.
void Type(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        Press(widget, Qt::Key(c.toUpper().unicode()), QString(c));
}

// Types into the login box as a player does: the user name where the focus
// is, Tab, the password, then `last` (Return accepts, Escape cancels).
// Notes the box's text and which field had the focus at each step.
struct Typing
{
    QString text;
    QStringList focus;

    void typeWhenOpen(const QString &user, const QString &password, Qt::Key last)
    {
        // The arguments are copied, but the object is held by pointer, so a Typing has to outlive
        // the box it types into.
        QTimer::singleShot(0, [=, this] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Another dialog could be the active one, so the box is also recognised by its object
            // name before anything is typed.
            if (!box || box->objectName() != QLatin1String("loginBox")) {
                typeWhenOpen(user, password, last);
                return;
            }
            // The message is told from the field captions by its word wrap; with several wrapped
            // labels the last one would count.
            for (const QLabel *label : box->findChildren<QLabel *>())
                if (label->wordWrap())
                    text = label->text();
            focus.append(box->focusWidget()->objectName());
            Type(box->focusWidget(), user);
            // The focus is asked for again after Tab, since the password must go to whichever
            // field now holds it.
            Press(box->focusWidget(), Qt::Key_Tab);
            focus.append(box->focusWidget()->objectName());
            Type(box->focusWidget(), password);
            Press(box->focusWidget(), last);
        });
    }
};

TEST(QtPromptLogin, TheUserNameHasTheFocusTabMovesToThePasswordAndReturnAccepts)
{
    Typing typing;
    typing.typeWhenOpen(QStringLiteral("alice"), QStringLiteral("pa ss:word"), Qt::Key_Return);
    QtPrompt prompt;
    const std::optional<Login> login = prompt.askLogin(QStringLiteral("The proxy proxy.example:3128 asks"));
    ASSERT_TRUE(login);
    // The password typed has a space and a colon in it; both must come back unchanged.
    EXPECT_EQ(login->user, QStringLiteral("alice"));
    EXPECT_EQ(login->password, QStringLiteral("pa ss:word"));
    EXPECT_EQ(typing.text, QStringLiteral("The proxy proxy.example:3128 asks"));
    EXPECT_EQ(typing.focus, (QStringList{QStringLiteral("userName"), QStringLiteral("password")}));
}

TEST(QtPromptLogin, EscapeCancels)
{
    Typing typing;
    typing.typeWhenOpen(QStringLiteral("alice"), QStringLiteral("secret"), Qt::Key_Escape);
    QtPrompt prompt;
    // Both fields were filled in before Escape, and still no login may be returned.
    EXPECT_FALSE(prompt.askLogin(QStringLiteral("The proxy proxy.example:3128 asks")));
}

TEST(QtPromptLogin, AskedOnAWorkerThreadTheBoxOpensOnTheGuiThread)
{
    Typing typing;
    // Posted here on the main thread, because a timer fires in the thread that started it and
    // widgets may be touched on no other.
    typing.typeWhenOpen(QStringLiteral("bob"), QStringLiteral("pw"), Qt::Key_Return);
    QtPrompt prompt;
    std::optional<Login> login;
    QEventLoop loop;
    std::thread worker([&] {
        login = prompt.askLogin(QStringLiteral("from a worker"));
        // The quit is queued to the loop's own thread. Even if it were posted before exec()
        // starts, it would wait there, whereas a direct call made too early would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // This loop has to run while the worker waits, as it lets the main thread open the box.
    loop.exec();
    // Joining first makes sure that the worker has finished writing `login` before it is read.
    worker.join();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, QStringLiteral("bob"));
    EXPECT_EQ(typing.text, QStringLiteral("from a worker"));
}

} // namespace
} // namespace vyo
