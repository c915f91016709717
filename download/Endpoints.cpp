/*
 * Resolves the launcher's network addresses and keys from compiled-in settings. Addresses that may
 * be overridden pass through Setting(), which prefers the environment, and base addresses then
 * lose their trailing slashes. Owners, repositories and public keys are returned as compiled in,
 * without a look at the environment. Mirrors() builds on FileServer() for its default.
 */
#include "Endpoints.h"

#include "EndpointsConfig.h"

namespace vyo::endpoints {

namespace {

// The environment's value when the variable is set and not empty, else the
// build setting.
QString Setting(const char *variable, const char *builtIn)
{
    // A variable set to nothing counts as unset, so it cannot blank out a built-in value.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

QString WithoutTrailingSlash(QString address)
{
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

} // namespace

QString ApiBase()
{
    return WithoutTrailingSlash(Setting("VYO_API_BASE", VYO_DEFAULT_API_BASE));
}

QString RexOwner()
{
    return QStringLiteral(VYO_DEFAULT_REX_OWNER);
}

QString LauncherOwner()
{
    return QStringLiteral(VYO_DEFAULT_LAUNCHER_OWNER);
}

QString LauncherRepo()
{
    return QStringLiteral(VYO_DEFAULT_LAUNCHER_REPO);
}

QString LauncherPublicKey()
{
    return QStringLiteral(VYO_DEFAULT_LAUNCHER_PUBLIC_KEY);
}

QString LauncherNextPublicKey()
{
    return QStringLiteral(VYO_DEFAULT_LAUNCHER_NEXT_PUBLIC_KEY);
}

QString DxvkOwner()
{
    return QStringLiteral(VYO_DEFAULT_DXVK_OWNER);
}

QString DxvkRepo()
{
    return QStringLiteral(VYO_DEFAULT_DXVK_REPO);
}

QString FileServer()
{
    return WithoutTrailingSlash(Setting("VYO_FILE_SERVER", VYO_DEFAULT_FILE_SERVER));
}

QStringList Mirrors()
{
    QString text = qEnvironmentVariable("VYO_MIRRORS");
    // Only the default is tied to the file server; a list given in VYO_MIRRORS does not follow a
    // VYO_FILE_SERVER override.
    if (text.isEmpty()) {
        text = QString::fromUtf8(VYO_DEFAULT_MIRRORS);
        // The default names the built-in file server; it follows an
        // overridden one.
        if (text == QString::fromUtf8(VYO_DEFAULT_FILE_SERVER) + u"/mirror")
            text = FileServer() + u"/mirror";
    }
    QStringList mirrors;
    for (const QString &address : text.split(u' ', Qt::SkipEmptyParts)) {
        // Setting VYO_MIRRORS to "none" thus gives an empty list, which an empty variable cannot
        // do, as that selects the default.
        if (address != u"none")
            mirrors.append(WithoutTrailingSlash(address));
    }
    return mirrors;
}

QString ProbeUrl()
{
    return Setting("VYO_PROBE_URL", VYO_DEFAULT_PROBE_URL);
}

QString ExtraCaBundle()
{
    return Setting("VYO_CA_BUNDLE", VYO_DEFAULT_CA_BUNDLE);
}

} // namespace vyo::endpoints
