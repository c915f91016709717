/*
 * Picks the window to show when the launcher is started again, a modal one before all others, then
 * restores, raises and activates it.
 */
#include "BringToFront.h"

#include "platform/Log.h"

#include <QApplication>
#include <QWidget>

namespace vyo {

namespace {

QWidget *FrontWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // Popups, tool tips and splash screens have other window types, so they are passed over even
    // when visible.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            return widget;
    }
    return nullptr;
}

} // namespace

void BringLauncherToFront()
{
    QWidget *window = FrontWindow();
    if (!window) {
        log::Info(QStringLiteral("A later start asked for the window; none is open yet"));
        return;
    }
    // Only the minimised bit is cleared, so a window that was maximised before comes back
    // maximised.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
    log::Info(QStringLiteral("Brought to the front for a later start: %1").arg(window->windowTitle()));
}

} // namespace vyo
