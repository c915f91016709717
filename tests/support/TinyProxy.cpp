/*
 * Runs a real tinyproxy process for the lifetime of one object and learns what it did from its
 * log. The constructor picks a port, writes the configuration into a temporary folder and returns
 * only once the proxy reports that it accepts connections, so a test can use the address at once.
 * The log in that folder links the parts: start-up waits for a line in it, and requests() later
 * extracts the request lines from it. The destructor ends the process.
 */
#include "TinyProxy.h"

#include "support/HostTool.h"
#include "support/TestServer.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vyo::test {

namespace {

// Opens the log afresh on each call, so lines added since the last one are seen. A log that does
// not exist yet reads as empty text, which lets the start-up wait simply poll on.
QString LogText(const QTemporaryDir &dir)
{
    QFile log(dir.filePath(QStringLiteral("tinyproxy.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

void ClearProxyVariables(ScopedEnvironment &environment)
{
    for (const char *name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        environment.set(name, QString());
}

TinyProxy::TinyProxy()
    : TinyProxy(Options{})
{
}

TinyProxy::TinyProxy(Options options)
{
    if (!Supported())
        throw std::logic_error("tinyproxy runs on the Linux host only (on Linux, or under Wine)");
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for tinyproxy");
    // A port nobody uses a moment ago; tinyproxy is told it in its file.
    port_ = ClosedPort();
    const QString log = dir_.filePath(QStringLiteral("tinyproxy.log"));
    // Bind sets the address of onward connections, by which a TestServer with onlyFrom tells them
    // from direct ones. The port fills %1 first; the two strings then go in together, so a percent
    // sign in the path is not taken for a place marker.
    QString config = QStringLiteral("Port %1\n"
                                    "Listen 127.0.0.1\n"
                                    "Bind %2\n"
                                    "Timeout 60\n"
                                    "MaxClients 50\n"
                                    "Allow 127.0.0.1\n"
                                    "LogLevel Info\n"
                                    "LogFile \"%3\"\n")
                         .arg(port_)
                         .arg(QString::fromLatin1(OutgoingAddress), HostPath(log));
    // Without a user name the line is left out and the proxy asks for no credentials.
    if (!options.user.isEmpty())
        config += QStringLiteral("BasicAuth %1 %2\n").arg(options.user, options.password);
    QFile file(dir_.filePath(QStringLiteral("tinyproxy.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size())
        throw std::runtime_error("cannot write tinyproxy's configuration");
    // Closing flushes the buffered text, which must be on disk before tinyproxy reads it.
    file.close();
    const QString ready = QStringLiteral("Accepting connections");
#ifdef Q_OS_WIN
    // Under Wine a host script starts it, tells when it listens and ends it
    // when the stop file appears (the destructor) or this process ends.
    const QString readyFile = dir_.filePath(QStringLiteral("ready"));
    StartHostScript(SupportScript("host_daemon.py"),
                    {QStringLiteral("--ready-file"), HostPath(readyFile), QStringLiteral("--stop-file"),
                     HostPath(dir_.filePath(QStringLiteral("stop"))), QStringLiteral("--ready-text"), ready,
                     QStringLiteral("--ready-log"), HostPath(log), QStringLiteral("--"), QStringLiteral("tinyproxy"),
                     QStringLiteral("-d"), QStringLiteral("-c"), HostPath(file.fileName())});
    WaitForFile(readyFile, readyFile + QStringLiteral(".failed"), QStringLiteral("starting tinyproxy"), 30000);
#else
    // -d: in the foreground, as this process's child.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), file.fileName()});
    if (!process_.waitForStarted(10000))
        throw std::runtime_error("tinyproxy did not start (is tinyproxy-bin installed? scripts/setup installs it)");
    // A started process may not listen yet, so the log line decides. On a timeout the log's text
    // goes into the exception.
    if (!WaitUntil([this, &ready] { return LogText(dir_).contains(ready); }, 10000))
        throw std::runtime_error("tinyproxy did not start listening: " + LogText(dir_).toStdString());
#endif
}

TinyProxy::~TinyProxy()
{
#ifdef Q_OS_WIN
    QFile stop(dir_.filePath(QStringLiteral("stop")));
    (void)stop.open(QIODevice::WriteOnly);
    stop.close();
    // The host script looks for the stop file five times a second; the
    // folder goes only once tinyproxy has let go of its log.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired() && !dir_.remove())
        QThread::msleep(50);
#else
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // Waits for the process to be gone before the members, and with them its folder, are
        // destroyed.
        process_.waitForFinished(5000);
    }
#endif
}

bool TinyProxy::Supported()
{
#ifdef Q_OS_WIN
    // Wine runs the build machine's programs.
    return RunningUnderWine() && QFileInfo::exists(QStringLiteral("Z:/usr/bin/tinyproxy"));
#else
    // The program itself is not looked for here; if it is missing, the constructor throws.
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
