// The desktop's proxy settings through libproxy: GNOME's and KDE's
// settings, a PAC script, automatic detection where the desktop asks for it.

#include "SystemProxy.h"

#include "download/RedactUrl.h"
#include "platform/Log.h"

#include <proxy.h>

#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace vyo {

namespace {

struct FactoryDeleter
{
    void operator()(pxProxyFactory *factory) const { px_proxy_factory_free(factory); }
};

struct ProxiesDeleter
{
    void operator()(char **proxies) const { px_proxy_factory_free_proxies(proxies); }
};

// libproxy reads the settings once per factory and caches a PAC script; one
// factory serves the whole run, one question at a time.
pxProxyFactory *Factory()
{
    static const std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
    return factory.get();
}

} // namespace

std::optional<QString> SystemProxyFor(const QString &url)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    pxProxyFactory *factory = Factory();
    if (!factory) {
        log::Warning(QStringLiteral("The desktop's proxy settings could not be read (libproxy did not start)"));
        return std::nullopt;
    }
    const std::unique_ptr<char *, ProxiesDeleter> proxies(
        px_proxy_factory_get_proxies(factory, url.toUtf8().constData()));
    if (!proxies) {
        log::Warning(QStringLiteral("The desktop's proxy settings gave no answer for %1").arg(RedactUrl(url)));
        return std::nullopt;
    }
    QStringList answer;
    for (char **entry = proxies.get(); *entry; ++entry)
        answer.append(QString::fromUtf8(*entry));
    return ProxyFromLibproxyAnswer(answer);
}

} // namespace vyo
