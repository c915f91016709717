#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vyo::test {

namespace {

[[noreturn]] void Fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

void RunOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        Fail(QStringLiteral("openssl %1 failed: %2")
                 .arg(arguments.join(u' '), QString::fromLocal8Bit(openssl.readAll())));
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

    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {ServerScript(), QStringLiteral("--cert"), certificates.path(leaf + u".pem"),
                    QStringLiteral("--key"), certificates.path(leaf + u".key"), QStringLiteral("--files"),
                    dir_.filePath(QStringLiteral("files")), QStringLiteral("--routes"),
                    dir_.filePath(QStringLiteral("routes.json")), QStringLiteral("--log"),
                    dir_.filePath(QStringLiteral("server.log"))});
    if (!process_.waitForStarted(10000))
        Fail(QStringLiteral("cannot start the test server: ") + process_.errorString());
    QByteArray output;
    while (!output.contains('\n')) {
        if (!process_.waitForReadyRead(20000))
            Fail(QStringLiteral("the test server did not report its port"));
        output += process_.readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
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
    process_.kill();
    process_.waitForFinished(5000);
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
