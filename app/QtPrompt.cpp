#include "QtPrompt.h"

#include "app/LauncherUpdateStage.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vyo {

namespace {

QWidget *Parent()
{
    return QApplication::activeWindow();
}

} // namespace

void QtPrompt::showError(const QString &text)
{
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
    return answer == QMessageBox::Yes;
}

std::optional<int> QtPrompt::askChoice(const QString &text, Kind kind, const QStringList &buttons)
{
    QMessageBox box(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::Question,
                    QApplication::applicationName(), text, QMessageBox::NoButton, Parent());
    QList<QAbstractButton *> added;
    for (const QString &button : buttons)
        added.append(box.addButton(button, QMessageBox::AcceptRole));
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
    return QDir::toNativeSeparators(folder);
}

} // namespace vyo
