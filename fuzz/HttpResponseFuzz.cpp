// Feeds arbitrary bytes to the HTTP response handling: once as the whole
// answer of a loopback server to a real request of the request profile (so
// the header and body callbacks, the status checks and the completeness
// rules run as they do in a download), and once to each reader of a header
// value. Nothing may crash or raise anything but vyo::Error; what a reader
// accepts must follow its rules.
//
// Answers that name a Location are not sent: a redirect could lead off the
// loopback interface.
#include "download/HttpDownloader.h"
#include "download/HttpRequest.h"
#include "download/ResponseHeaders.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// A plain HTTP server on the loopback interface that answers every request
// with the current input and closes the connection.
class ReplayServer
{
public:
    ReplayServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return port_; }
    void setAnswer(QByteArray answer)
    {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    void serve()
    {
        for (;;) {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            // Read the whole request first: closing over unread bytes would
            // reset the connection before the answer is read.
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            QByteArray answer;
            {
                const std::lock_guard lock(mutex_);
                answer = answer_;
            }
            for (qsizetype sent = 0; sent < answer.size();) {
                const ssize_t n =
                    send(connection, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            shutdown(connection, SHUT_WR);
            close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    QByteArray answer_;
};

bool HasControl(const QByteArray &value)
{
    for (const char c : value) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return true;
    }
    return false;
}

void CheckReaders(const QByteArray &bytes)
{
    if (const std::optional<vyo::ContentRange> range = vyo::ParseContentRange(bytes)) {
        if (range->first < 0 || range->first > range->last || (range->total >= 0 && range->last >= range->total))
            std::abort();
        // A range always continues a file of its own start, and never another.
        if (range->total >= 0 && range->last == range->total - 1 &&
            !vyo::ContinuesPartialFile(bytes, range->first, range->total))
            std::abort();
        if (vyo::ContinuesPartialFile(bytes, range->first + 1, 0))
            std::abort();
    }
    if (const std::optional<qint64> seconds = vyo::ParseRetryAfter(bytes, QDateTime::currentDateTimeUtc())) {
        if (*seconds < 0)
            std::abort();
    }
    const QList<QByteArray> lines = bytes.split('\n');
    if (const std::optional<QByteArray> validator = vyo::ResumeValidator(lines)) {
        if (validator->isEmpty() || HasControl(*validator))
            std::abort();
    }
    if (vyo::AnnouncedContentLength(lines) < 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckReaders(bytes);
    if (bytes.toLower().contains("location"))
        return 0;

    static ReplayServer server;
    server.setAnswer(bytes);
    vyo::HttpClient client;
    QByteArray body;
    try {
        client.get(QStringLiteral("http://127.0.0.1:%1/fuzz").arg(server.port()), [&](const char *block, qint64 n) {
            if (n <= 0 || n > vyo::HttpBlockSize)
                std::abort();
            body.append(block, qsizetype(n));
            return n;
        });
    } catch (const vyo::Error &) {
        return 0;
    }
    // Success: a 200 whose body came from the answer.
    if (client.status() != 200 || body.size() > bytes.size())
        std::abort();
    return 0;
}
