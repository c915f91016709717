/*
 * Puts the launcher's questions to the player in modal Qt boxes and turns the way a box was left
 * into a plain return value. A call blocks in the box's own event loop until the player answers,
 * and leaving without a choice comes back as false or an empty optional. Only askLogin passes
 * itself over to the GUI thread when called from another one.
 */
#include "QtPrompt.h"

#include "app/LauncherUpdateStage.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace vyo {

namespace {

// Null while no window of the program is active; the box then opens without an owner.
QWidget *Parent()
{
    return QApplication::activeWindow();
}

} // namespace

void QtPrompt::showError(const QString &text)
{
    // Requested before the box opens, since the report goes out from the event loop that shows it.
    ReportLauncherStartedWhenShown();
    QMessageBox::critical(Parent(), QApplication::applicationName(), text);
}

bool QtPrompt::askYesNo(const QString &text, Kind kind)
{
    ReportLauncherStartedWhenShown();
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    const auto answer = kind == Kind::Error
                            ? QMessageBox::critical(Parent(), QApplication::applicationName(), text, buttons)
                            : QMessageBox::question(Parent(), QApplication::applicationName(), text, buttons);
    // Escape and the close box count as No, which Qt takes as the escape button of a Yes/No box.
    return answer == QMessageBox::Yes;
}

std::optional<int> QtPrompt::askChoice(const QString &text, Kind kind, const QStringList &buttons)
{
    QMessageBox box(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::Question,
                    QApplication::applicationName(), text, QMessageBox::NoButton, Parent());
    QList<QAbstractButton *> added;
    for (const QString &button : buttons)
        added.append(box.addButton(button, QMessageBox::AcceptRole));
    // Cancel is kept out of added, so Cancel, Escape and the close box give index -1 and no
    // answer, while the second of three given buttons gives 1.
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
    box.exec();
    const qsizetype index = added.indexOf(box.clickedButton());
    if (index < 0)
        return std::nullopt;
    return int(index);
}

void QtPrompt::showMessage(const QString &text)
{
    ReportLauncherStartedWhenShown();
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, Parent());
    box.exec();
}

std::optional<QString> QtPrompt::chooseFolder(const QString &title, const QString &startFolder)
{
    ReportLauncherStartedWhenShown();
    const QString folder = QFileDialog::getExistingDirectory(Parent(), title, startFolder);
    // Cancelled: no folder, never the folder the chooser was showing.
    if (folder.isEmpty())
        return std::nullopt;
    // Qt hands the path over with forward slashes; on Windows C:/Games becomes C:\Games.
    return QDir::toNativeSeparators(folder);
}

std::optional<Login> QtPrompt::askLogin(const QString &text)
{
    // A request on a worker thread asks through the GUI thread, and waits.
    if (QThread::currentThread() != QApplication::instance()->thread()) {
        std::optional<Login> answer;
        // The blocking connection keeps this frame, and so answer and text, alive until the GUI
        // thread has run the lambda. Used on the GUI thread itself it would deadlock, hence the
        // check above; the GUI thread must be processing events, not waiting for this worker.
        QMetaObject::invokeMethod(
            QApplication::instance(), [&] { answer = askLogin(text); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    ReportLauncherStartedWhenShown();
    QDialog box(Parent());
    box.setObjectName(QStringLiteral("loginBox"));
    box.setWindowTitle(QApplication::applicationName());
    auto *layout = new QVBoxLayout(&box);
    auto *label = new QLabel(text, &box);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *form = new QFormLayout;
    auto *user = new QLineEdit(&box);
    user->setObjectName(QStringLiteral("userName"));
    auto *password = new QLineEdit(&box);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("User name:"), user);
    form->addRow(QStringLiteral("Password:"), password);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    // Tab goes from the user name to the password; Return accepts.
    QWidget::setTabOrder(user, password);
    QWidget::setTabOrder(password, buttons);
    user->setFocus();
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    // Both texts are returned as typed, untrimmed, and may be empty.
    return Login{user->text(), password->text()};
}

} // namespace vyo
