#include "TestServer.h"

#include "HostTool.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <vector>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vyo::test {

namespace {

[[noreturn]] void Fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

QString ServerScript()
{
    QString script = qEnvironmentVariable("VYO_TEST_SERVER");
    if (script.isEmpty())
        script = QStringLiteral(VYO_TEST_SERVER_DEFAULT);
    return script;
}

#ifdef Q_OS_WIN

void MakeCertificates(const QString &folder)
{
    StartHostScript(SupportScript("make_certs.py"), {HostPath(folder)});
    WaitForFile(folder + QStringLiteral("/ready"), folder + QStringLiteral("/failed"),
                QStringLiteral("making the test certificates"));
}

#else

// The descriptor under which a spawned program finds the one it inherits.
constexpr int InheritedFd = 3;

// Starts `program` (searched in PATH) with `arguments` in `folder`. Its
// standard output goes to `outFd` (when >= 0), its error output to `errFd`
// (when >= 0), and `inheritFd` (when >= 0) is open in it as InheritedFd.
// posix_spawn rather than QProcess: the sanitizer run of the tests must not
// see a fork of this multi-threaded process, after which ThreadSanitizer
// stops checking threads started later.
pid_t Spawn(const QString &program, const QStringList &arguments, const QString &folder, int outFd, int errFd,
            int inheritFd = -1)
{
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // Kept open in the child as InheritedFd (dup2 clears close-on-exec).
    if (inheritFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inheritFd, InheritedFd);
    const QByteArray cwd = folder.toLocal8Bit();
    if (!cwd.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(QStringLiteral("cannot start %1: %2").arg(program, qt_error_string(error)));
    return pid;
}

// Waits for `pid`; its exit code, or -1 when it did not exit normally.
int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeCertificates(const QString &folder)
{
    const int code = WaitFor(Spawn(HostPython(), {SupportScript("make_certs.py"), folder}, folder, -1, -1));
    if (code != 0 || !QFileInfo::exists(folder + QStringLiteral("/ready"))) {
        QFile f(folder + QStringLiteral("/failed"));
        (void)f.open(QIODevice::ReadOnly);
        Fail(QStringLiteral("making the test certificates failed: ") + QString::fromUtf8(f.readAll()));
    }
}

// A TCP socket listening on a free loopback port, for the server to take
// over: the port is known at once and connections wait in its queue until
// the server accepts them. Closed on exec.
int ListeningSocket(int &port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 64) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        const int error = errno;
        if (s >= 0)
            ::close(s);
        Fail(QStringLiteral("cannot open a listening socket for the test server: ") + qt_error_string(error));
    }
    port = ntohs(address.sin_port);
    // Never InheritedFd itself, which the spawn's dup2 would leave
    // close-on-exec on some C libraries.
    const int moved = ::fcntl(s, F_DUPFD_CLOEXEC, InheritedFd + 1);
    ::close(s);
    if (moved < 0)
        Fail(QStringLiteral("cannot move the test server's socket"));
    return moved;
}

#endif

void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
}

// A CA, and certificates signed by it (tests/server/make_certs.py): those
// the test_certificates fixture made for this ctest run (VYO_TEST_CERTIFICATES),
// or, for a test program started on its own when they are missing or
// older than a day (they are valid for two), made once per test process.
class Certificates
{
public:
    Certificates()
    {
        const QString shared = qEnvironmentVariable("VYO_TEST_CERTIFICATES");
        const QFileInfo ready(shared + QStringLiteral("/ready"));
        if (!shared.isEmpty() && ready.isFile() &&
            ready.lastModified().secsTo(QDateTime::currentDateTime()) < 24 * 60 * 60) {
            folder_ = shared;
            return;
        }
        own_ = std::make_unique<QTemporaryDir>();
        if (!own_->isValid())
            Fail(QStringLiteral("cannot create a temporary folder for certificates"));
        MakeCertificates(own_->path());
        folder_ = own_->path();
    }

    QString path(const QString &name) const { return folder_ + u'/' + name; }

private:
    std::unique_ptr<QTemporaryDir> own_;
    QString folder_;
};

const Certificates &TheCertificates()
{
    static const Certificates certificates;
    return certificates;
}

} // namespace

QByteArray PatternBytes(qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char(i % 251);
    return bytes;
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto &[name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void ScopedEnvironment::set(const char *name, const QString &value)
{
    if (saved_.find(name) == saved_.end()) {
        if (qEnvironmentVariableIsSet(name))
            saved_[name] = qgetenv(name);
        else
            saved_[name] = std::nullopt;
    }
#ifdef Q_OS_WIN
    // qputenv hands its bytes to the C runtime as ANSI text; a value with
    // letters outside the code page needs the wide form.
    _wputenv_s(QString::fromLatin1(name).toStdWString().c_str(), value.toStdWString().c_str());
#else
    qputenv(name, value.toUtf8());
#endif
}

TestServer::TestServer()
    : TestServer(Options{})
{
}

TestServer::TestServer(Options options)
{
    if (!dir_.isValid())
        Fail(QStringLiteral("cannot create a temporary folder for the test server"));
    QDir(dir_.path()).mkpath(QStringLiteral("files"));
    writeRoutes();

    const Certificates &certificates = TheCertificates();
    QString leaf = QStringLiteral("server");
    if (options.certificate == Certificate::WrongHost)
        leaf = QStringLiteral("wronghost");
    else if (options.certificate == Certificate::UnknownCa)
        leaf = QStringLiteral("unknownca");

    const QStringList common{QStringLiteral("--cert"),   HostPath(certificates.path(leaf + u".pem")),
                             QStringLiteral("--key"),    HostPath(certificates.path(leaf + u".key")),
                             QStringLiteral("--files"),  HostPath(dir_.filePath(QStringLiteral("files"))),
                             QStringLiteral("--routes"), HostPath(dir_.filePath(QStringLiteral("routes.json"))),
                             QStringLiteral("--log"),    HostPath(dir_.filePath(QStringLiteral("server.log"))),
                             QStringLiteral("--host"),   HostName()};
    QStringList arguments = common;
    if (!options.onlyFrom.isEmpty())
        arguments << QStringLiteral("--only-from") << options.onlyFrom;
#ifdef Q_OS_WIN
    // The server writes its port into a file and ends when the stop file
    // appears (the destructor) or this process ends.
    const QString portFile = dir_.filePath(QStringLiteral("port"));
    StartHostScript(ServerScript(), arguments + QStringList{QStringLiteral("--port-file"), HostPath(portFile),
                                                            QStringLiteral("--stop-file"),
                                                            HostPath(dir_.filePath(QStringLiteral("stop")))});
    WaitForFile(portFile, {}, QStringLiteral("starting the test server"));
    QFile portText(portFile);
    (void)portText.open(QIODevice::ReadOnly);
    const QByteArray text = portText.readAll();
    const QByteArray line = text.left(text.indexOf('\n')).trimmed();
    if (!line.startsWith("PORT "))
        Fail(QStringLiteral("unexpected output of the test server: ") + QString::fromLatin1(line));
    port_ = line.mid(5).toInt();
#else
    // The server takes over a socket that already listens: the port is known
    // now, and the interpreter starts only when somebody is given the
    // address (below, or by baseUrl()), without being waited for. A client
    // that connects early waits in the socket's queue.
    listening_ = ListeningSocket(port_);
    arguments_ = arguments;
#endif

    if (options.setEnvironment) {
        start();
        environment_.set("VYO_CA_BUNDLE", caPath());
        environment_.set("VYO_API_BASE", baseUrl());
        environment_.set("VYO_FILE_SERVER", baseUrl());
        environment_.set("VYO_PROBE_URL", baseUrl());
        // No mirror unless a test sets one up (VYO_MIRRORS), so a test sees
        // exactly the requests its server answers.
        environment_.set("VYO_MIRRORS", QStringLiteral("none"));
    }
}

TestServer::~TestServer()
{
#ifdef Q_OS_WIN
    WriteText(dir_.filePath(QStringLiteral("stop")), "stop\n");
    // The server looks for the stop file five times a second; the folder
    // goes only once it has let go of its files.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired() && dir_.remove() == false)
        QThread::msleep(50);
#else
    if (listening_ >= 0)
        ::close(listening_);
    if (pid_ > 0) {
        // A server that ended by itself (a script error, a certificate it
        // could not load) shows in the test as failed connections; say why.
        int status = 0;
        if (::waitpid(pid_t(pid_), &status, WNOHANG) == pid_t(pid_)) {
            QFile errors(dir_.filePath(QStringLiteral("server.err")));
            (void)errors.open(QIODevice::ReadOnly);
            ADD_FAILURE() << "the test server ended by itself: " << errors.readAll().toStdString();
            return;
        }
        ::kill(pid_t(pid_), SIGKILL);
        WaitFor(pid_t(pid_));
    }
#endif
}

void TestServer::start() const
{
#ifndef Q_OS_WIN
    if (pid_ > 0)
        return;
    // The server's error output is kept for the destructor's report.
    const QByteArray errorFile = dir_.filePath(QStringLiteral("server.err")).toLocal8Bit();
    const int errors = ::open(errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors < 0)
        Fail(QStringLiteral("cannot create the test server's error file"));
    try {
        pid_ = Spawn(HostPython(),
                     QStringList{ServerScript()} + arguments_ +
                         QStringList{QStringLiteral("--listen-fd"), QString::number(InheritedFd)},
                     QString(), -1, errors, int(listening_));
    } catch (...) {
        ::close(errors);
        throw;
    }
    ::close(errors);
    // The server holds the socket now; this process's copy would keep
    // accepting connections into its queue after the server ended.
    ::close(int(listening_));
    listening_ = -1;
#endif
}

int TestServer::port() const
{
    start();
    return port_;
}

QString TestServer::HostName()
{
#ifdef Q_OS_WIN
    // libcurl over Schannel matches certificates by DNS name only.
    return QStringLiteral("localhost");
#else
    return QStringLiteral("127.0.0.1");
#endif
}

QString TestServer::baseUrl() const
{
    start();
    return QStringLiteral("https://%1:%2").arg(HostName()).arg(port_);
}

QString TestServer::url(const QString &path) const
{
    return baseUrl() + path;
}

QString TestServer::caPath()
{
    return TheCertificates().path(QStringLiteral("ca.pem"));
}

QString TestServer::filesDir() const
{
    return dir_.filePath(QStringLiteral("files"));
}

void TestServer::addFile(const QString &name, const QByteArray &content) const
{
    WriteText(QDir(filesDir()).filePath(name), content);
}

void TestServer::route(const QString &path, const QByteArray &body)
{
    route(path, 200, body);
}

void TestServer::route(const QString &path, int status, const QByteArray &body, const Headers &headers)
{
    // Bodies go through a file, so any bytes can be served.
    const QString file = dir_.filePath(QStringLiteral("route-%1.body").arg(routeEntries_.size()));
    WriteText(file, body);
    routeFile(path, file, status, headers);
}

void TestServer::routeFile(const QString &path, const QString &file, int status, const Headers &headers)
{
    QJsonArray headerArray;
    for (const auto &[name, value] : headers)
        headerArray.append(QJsonArray{name, value});
    QJsonObject entry{{QStringLiteral("status"), status},
                      {QStringLiteral("headers"), headerArray},
                      {QStringLiteral("body_file"), HostPath(file)}};
    if (const auto held = holdFiles_.find(path); held != holdFiles_.end())
        entry.insert(QStringLiteral("hold"), HostPath(held->second));
    routeEntries_[path] = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    writeRoutes();
}

void TestServer::holdAnswers(const QString &path)
{
    holdFiles_[path] = dir_.filePath(QStringLiteral("release-%1").arg(holdFiles_.size()));
    const auto routed = routeEntries_.find(path);
    if (routed == routeEntries_.end())
        return;
    QJsonObject entry = QJsonDocument::fromJson(routed->second).object();
    entry.insert(QStringLiteral("hold"), HostPath(holdFiles_[path]));
    routed->second = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    writeRoutes();
}

void TestServer::releaseAnswers(const QString &path) const
{
    const auto held = holdFiles_.find(path);
    if (held == holdFiles_.end())
        Fail(QStringLiteral("releaseAnswers: %1 is not held").arg(path));
    WriteText(held->second, "released\n");
}

void TestServer::writeRoutes() const
{
    QJsonObject table;
    for (const auto &[path, entry] : routeEntries_)
        table.insert(path, QJsonDocument::fromJson(entry).object());
    // Replaced atomically: the server re-reads the table on every request.
    QSaveFile f(dir_.filePath(QStringLiteral("routes.json")));
    const QByteArray text = QJsonDocument(table).toJson();
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        Fail(QStringLiteral("cannot write the route table"));
}

QStringList TestServer::logLines(const QString &kind) const
{
    QFile f(dir_.filePath(QStringLiteral("server.log")));
    QStringList result;
    if (!f.open(QIODevice::ReadOnly))
        return result;
    const QString prefix = kind + u' ';
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line == kind)
            result.append(QString());
        else if (line.startsWith(prefix))
            result.append(line.mid(prefix.size()));
    }
    return result;
}

QStringList TestServer::requests() const
{
    return logLines(QStringLiteral("REQUEST"));
}

QStringList TestServer::requestHeaders() const
{
    return logLines(QStringLiteral("HEADER"));
}

QList<QStringList> TestServer::headersByRequest() const
{
    QFile f(dir_.filePath(QStringLiteral("server.log")));
    QList<QStringList> result;
    if (!f.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("REQUEST ")))
            result.append(QStringList());
        else if (line.startsWith(QLatin1String("HEADER ")) && !result.isEmpty())
            result.last().append(line.mid(7));
    }
    return result;
}

QList<int> TestServer::statuses() const
{
    QList<int> codes;
    for (const QString &code : logLines(QStringLiteral("STATUS")))
        codes.append(code.toInt());
    return codes;
}

int TestServer::handshakeCount() const
{
    return int(logLines(QStringLiteral("HANDSHAKE")).size());
}

int TestServer::refusedCount() const
{
    return int(logLines(QStringLiteral("REFUSED")).size());
}

#ifdef Q_OS_WIN
namespace {

using Socket = SOCKET;
constexpr Socket NoSocket = INVALID_SOCKET;
void CloseSocket(Socket s)
{
    closesocket(s);
}

// Winsock is started once per test process.
void EnsureWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        Fail(QStringLiteral("cannot start Winsock"));
}

} // namespace
#else
namespace {

using Socket = int;
constexpr Socket NoSocket = -1;
void CloseSocket(Socket s)
{
    ::close(s);
}
void EnsureWinsock() {}

} // namespace
#endif

SilentPort::SilentPort()
{
    EnsureWinsock();
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s == NoSocket || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(s, 16) != 0 || ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (s != NoSocket)
            CloseSocket(s);
        Fail(QStringLiteral("cannot open a silent port"));
    }
    socket_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort()
{
    if (socket_ != -1)
        CloseSocket(static_cast<Socket>(socket_));
}

int ClosedPort()
{
    EnsureWinsock();
    const Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = s != NoSocket && ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    if (s != NoSocket)
        CloseSocket(s);
    if (!ok)
        Fail(QStringLiteral("cannot find a free port"));
    return ntohs(address.sin_port);
}

} // namespace vyo::test
