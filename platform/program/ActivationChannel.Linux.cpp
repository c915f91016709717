/*
 * Carries a later start's request over an abstract Unix stream socket, where the connection itself
 * is the whole message and no bytes are sent. The listener binds and listens, then a socket
 * notifier drains the waiting connections from the event loop and calls back once for each. The
 * requesting side builds its address with the same helper and only connects.
 */
#include "ActivationChannel.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vyo {

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The abstract-namespace address of `name`: a leading zero byte, then the
// name; its length counts exactly those bytes.
socklen_t AddressOf(const QString &name, sockaddr_un &address)
{
    // Zeroing also leaves the first path byte 0, which is what makes the name abstract.
    address = {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = name.toUtf8().left(int(sizeof address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));
    // A 39-byte name gives 2 + 1 + 39 = 42; counting the unused zeros as well would name a
    // different abstract socket.
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
}

// Reads errno, so call it before anything else can overwrite it.
QString SystemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

struct ActivationListener::State
{
    explicit State(int fd)
        : socket(fd)
    {
    }
    Descriptor socket;
    // Declared after the socket so that it is destroyed first and never watches a closed
    // descriptor.
    std::unique_ptr<QSocketNotifier> notifier;
};

ActivationListener::ActivationListener(const QString &name, std::function<void()> onRequest)
{
    auto state = std::make_unique<State>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (state->socket.get() < 0) {
        log::Warning(QStringLiteral("No channel for later starts (socket: %1)").arg(SystemText()));
        return;
    }
    sockaddr_un address;
    const socklen_t length = AddressOf(name, address);
    if (::bind(state->socket.get(), reinterpret_cast<const sockaddr *>(&address), length) != 0 ||
        ::listen(state->socket.get(), 8) != 0) {
        log::Warning(QStringLiteral("No channel for later starts (%1)").arg(SystemText()));
        return;
    }
    const int fd = state->socket.get();
    state->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(state->notifier.get(), &QSocketNotifier::activated, state->notifier.get(),
                     [fd, onRequest = std::move(onRequest)] {
                         // Every waiting start counts; the connection itself is the request.
                         for (;;) {
                             const Descriptor client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
                             if (client.get() < 0) {
                                 // EAGAIN is the normal end, an empty queue; after EINTR the
                                 // notifier fires again while connections wait.
                                 if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                                     log::Warning(
                                         QStringLiteral("A later start could not be taken (%1)").arg(SystemText()));
                                 return;
                             }
                             onRequest();
                         }
                     });
    // Reached only when every step worked; the early returns leave state_ null, which listening()
    // reports.
    state_ = std::move(state);
}

ActivationListener::~ActivationListener() = default;

bool ActivationListener::listening() const
{
    return state_ != nullptr;
}

bool RequestActivation(const QString &name, qint64)
{
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = AddressOf(name, address);
    // Succeeds once the connection is queued, so true does not mean that onRequest has run yet.
    return ::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), length) == 0;
}

} // namespace vyo
