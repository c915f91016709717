// What the Linux desktop asks for: the desktop portal's colour scheme.
#include "DarkMode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>

namespace vyo {

namespace {

// The portal wraps the answer in one or two variants depending on its version.
QVariant Unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Whether a session bus can be reached without starting one: with neither
// an address nor the usual socket, libdbus would try to launch a bus (a
// fork and a search of PATH for dbus-launch) only to find no portal there.
bool SessionBusAvailable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

} // namespace

bool DesktopPrefersDark()
{
    if (!SessionBusAvailable())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // 1 means "prefer dark", 2 "prefer light", 0 "no preference".
    return Unwrap(reply.arguments().constFirst()).toUInt() == 1;
}

bool DesktopUsesHighContrast()
{
    return false;
}

} // namespace vyo
