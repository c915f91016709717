#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace vyo::test {

namespace {

[[noreturn]] void Fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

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

void RunOpenssl(const QString &folder, const QStringList &arguments)
{
    const QString log = folder + QStringLiteral("/openssl.log");
    const int logFd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int code = WaitFor(Spawn(QStringLiteral("openssl"), arguments, folder, logFd, logFd));
    if (logFd >= 0)
        ::close(logFd);
    if (code != 0) {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        Fail(QStringLiteral("openssl %1 failed: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(f.readAll())));
    }
}

void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        Fail(QStringLiteral("cannot write %1").arg(path));
}

// A CA, and certificates signed by it, made once per test process.
class Certificates
{
public:
    Certificates()
    {
        if (!dir_.isValid())
            Fail(QStringLiteral("cannot create a temporary folder for certificates"));
        makeCa(QStringLiteral("ca"), QStringLiteral("/CN=Launcher Test CA"));
        makeCa(QStringLiteral("otherca"), QStringLiteral("/CN=Untrusted Test CA"));
        makeLeaf(QStringLiteral("server"), QStringLiteral("ca"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
        makeLeaf(QStringLiteral("wronghost"), QStringLiteral("ca"), QStringLiteral("DNS:wrong-host.example"));
        makeLeaf(QStringLiteral("unknownca"), QStringLiteral("otherca"), QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    }

    QString path(const QString &name) const { return dir_.filePath(name); }

private:
    void makeCa(const QString &name, const QString &subject)
    {
        RunOpenssl(dir_.path(),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + u".key", QStringLiteral("-out"),
                    name + u".pem", QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), subject,
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    }

    void makeLeaf(const QString &name, const QString &ca, const QString &altNames)
    {
        RunOpenssl(dir_.path(),
                   {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    name + u".key", QStringLiteral("-out"), name + u".csr", QStringLiteral("-subj"),
                    QStringLiteral("/CN=launcher test server")});
        WriteText(dir_.filePath(name + u".ext"), "subjectAltName=" + altNames.toLatin1() +
                                                     "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        RunOpenssl(dir_.path(),
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + u".csr",
                    QStringLiteral("-CA"), ca + u".pem", QStringLiteral("-CAkey"), ca + u".key",
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), name + u".pem", QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"), name + u".ext"});
    }

    QTemporaryDir dir_;
};

const Certificates &TheCertificates()
{
    static const Certificates certificates;
    return certificates;
}

QString ServerScript()
{
    QString script = qEnvironmentVariable("VYO_TEST_SERVER");
    if (script.isEmpty())
        script = QStringLiteral(VYO_TEST_SERVER_DEFAULT);
    return script;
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
    qputenv(name, value.toUtf8());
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

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        Fail(QStringLiteral("cannot create a pipe"));
    pid_ = Spawn(QStringLiteral("python3"),
                 {ServerScript(), QStringLiteral("--cert"), certificates.path(leaf + u".pem"), QStringLiteral("--key"),
                  certificates.path(leaf + u".key"), QStringLiteral("--files"), dir_.filePath(QStringLiteral("files")),
                  QStringLiteral("--routes"), dir_.filePath(QStringLiteral("routes.json")), QStringLiteral("--log"),
                  dir_.filePath(QStringLiteral("server.log"))},
                 QString(), output[1], -1);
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
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitFor(pid_);
    }
}

QString TestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port_);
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
                            {QStringLiteral("body_file"), file}};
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

SilentPort::SilentPort()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        Fail(QStringLiteral("cannot open a silent port"));
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort()
{
    if (socket_ >= 0)
        ::close(socket_);
}

int ClosedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        Fail(QStringLiteral("cannot find a free port"));
    ::close(s);
    return ntohs(address.sin_port);
}

} // namespace vyo::test
