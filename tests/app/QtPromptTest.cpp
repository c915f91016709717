#include "app/QtPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vyo {
namespace {

// Runs `act` on the message box as soon as it is open (the box's own event
// loop runs the posted call; until the box is up it is posted again).
void WhenTheBoxIsOpen(const std::function<void(QMessageBox &)> &act)
{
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
        WhenTheBoxIsOpen([&](QMessageBox &box) {
            text = box.text();
            icon = box.icon();
            for (QAbstractButton *button : box.buttons())
                seen.append(button->text().remove(u'&'));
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
        std::function<void()> whenOpen;
        whenOpen = [&] {
            QTimer::singleShot(0, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog) {
                    whenOpen();
                    return;
                }
                openedAt = dialog->directory().absolutePath();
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
        if (accept) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(QDir::fromNativeSeparators(*chosen), start.path());
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}

} // namespace
} // namespace vyo
