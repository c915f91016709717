#include "TestServer.h"

#include "HostTool.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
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

// Starts `program` (searched in PATH) with `arguments` in `folder`. Its
// standard output goes to `outFd` (when >= 0), its error output to `errFd`
// (when >= 0). posix_spawn rather than QProcess: the sanitizer run of the
// tests must not see a fork of this multi-threaded process, after which
// ThreadSanitizer stops checking threads started later.
pid_t Spawn(const QString &program, const QStringList &arguments, const QString &folder, int outFd, int errFd)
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
    const int code =
        WaitFor(Spawn(QStringLiteral("python3"), {SupportScript("make_certs.py"), folder}, folder, -1, -1));
    if (code != 0 || !QFileInfo::exists(folder + QStringLiteral("/ready"))) {
        QFile f(folder + QStringLiteral("/failed"));
        (void)f.open(QIODevice::ReadOnly);
        Fail(QStringLiteral("making the test certificates failed: ") + QString::fromUtf8(f.readAll()));
    }
}

#endif

void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
}

// A CA, and certificates signed by it, made once per test process
// (tests/server/make_certs.py).
class Certificates
{
public:
    Certificates()
    {
        if (!dir_.isValid())
            Fail(QStringLiteral("cannot create a temporary folder for certificates"));
        MakeCertificates(dir_.path());
    }

    QString path(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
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

    const QStringList arguments{QStringLiteral("--cert"),   HostPath(certificates.path(leaf + u".pem")),
                                QStringLiteral("--key"),    HostPath(certificates.path(leaf + u".key")),
                                QStringLiteral("--files"),  HostPath(dir_.filePath(QStringLiteral("files"))),
                                QStringLiteral("--routes"), HostPath(dir_.filePath(QStringLiteral("routes.json"))),
                                QStringLiteral("--log"),    HostPath(dir_.filePath(QStringLiteral("server.log"))),
                                QStringLiteral("--host"),   HostName()};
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
#else
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        Fail(QStringLiteral("cannot create a pipe"));
    pid_ = Spawn(QStringLiteral("python3"), QStringList{ServerScript()} + arguments, QString(), output[1], -1);
    ::close(output[1]);
    // The server prints "PORT <n>" once it listens.
    QByteArray text;
    while (!text.contains('\n')) {
        pollfd ready{output[0], POLLIN, 0};
        char buffer[256];
        const ssize_t n = ::poll(&ready, 1, 20000) == 1 ? ::read(output[0], buffer, sizeof buffer) : -1;
        if (n <= 0) {
            ::close(output[0]);
            Fail(QStringLiteral("the test server did not report its port"));
        }
        text.append(buffer, n);
    }
    ::close(output[0]);
#endif
    const QByteArray line = text.left(text.indexOf('\n')).trimmed();
    if (!line.startsWith("PORT "))
        Fail(QStringLiteral("unexpected output of the test server: ") + QString::fromLatin1(line));
    port_ = line.mid(5).toInt();

    if (options.setEnvironment) {
        environment_.set("VYO_CA_BUNDLE", caPath());
        environment_.set("VYO_API_BASE", baseUrl());
        environment_.set("VYO_FILE_SERVER", baseUrl());
        environment_.set("VYO_PROBE_URL", baseUrl());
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
    if (pid_ > 0) {
        ::kill(pid_t(pid_), SIGKILL);
        WaitFor(pid_t(pid_));
    }
#endif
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
    const QJsonObject entry{{QStringLiteral("status"), status},
                            {QStringLiteral("headers"), headerArray},
                            {QStringLiteral("body_file"), HostPath(file)}};
    routeEntries_[path] = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    writeRoutes();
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
