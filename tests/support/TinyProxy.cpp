#include "TinyProxy.h"

#include "support/TestServer.h"
#include "support/WaitUntil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vyo::test {

namespace {

QString LogText(const QTemporaryDir &dir)
{
    QFile log(dir.filePath(QStringLiteral("tinyproxy.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

TinyProxy::TinyProxy()
    : TinyProxy(Options{})
{
}

TinyProxy::TinyProxy(Options options)
{
    if (!Supported())
        throw std::logic_error("tinyproxy runs on the Linux host only");
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for tinyproxy");
    // A port nobody uses a moment ago; tinyproxy is told it in its file.
    port_ = ClosedPort();
    QString config = QStringLiteral("Port %1\n"
                                    "Listen 127.0.0.1\n"
                                    "Bind %2\n"
                                    "Timeout 60\n"
                                    "MaxClients 50\n"
                                    "Allow 127.0.0.1\n"
                                    "LogLevel Info\n"
                                    "LogFile \"%3\"\n")
                         .arg(port_)
                         .arg(QString::fromLatin1(OutgoingAddress), dir_.filePath(QStringLiteral("tinyproxy.log")));
    if (!options.user.isEmpty())
        config += QStringLiteral("BasicAuth %1 %2\n").arg(options.user, options.password);
    QFile file(dir_.filePath(QStringLiteral("tinyproxy.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size())
        throw std::runtime_error("cannot write tinyproxy's configuration");
    file.close();
    // -d: in the foreground, as this process's child.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("tinyproxy did not start (is tinyproxy-bin installed? scripts/setup installs it)");
    if (!WaitUntil([this] { return LogText(dir_).contains(QLatin1String("Accepting connections")); }, 10000))
        throw std::runtime_error("tinyproxy did not start listening: " + LogText(dir_).toStdString());
}

TinyProxy::~TinyProxy()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool TinyProxy::Supported()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

QString TinyProxy::name() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString TinyProxy::address() const
{
    return QStringLiteral("http://") + name();
}

QStringList TinyProxy::requests() const
{
    QStringList result;
    const QString marker = QStringLiteral("Request (file descriptor ");
    for (const QString &line : LogText(dir_).split(u'\n')) {
        const qsizetype at = line.indexOf(marker);
        if (at < 0)
            continue;
        const qsizetype colon = line.indexOf(QLatin1String("): "), at);
        if (colon >= 0)
            result.append(line.mid(colon + 3).trimmed());
    }
    return result;
}

} // namespace vyo::test
