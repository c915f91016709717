#include "ReceivePacer.h"

#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

namespace vyo {

namespace {

// The longest single sleep, so an abort is seen soon.
constexpr qint64 SliceMs = 50;

} // namespace

ReceivePacer::ReceivePacer(qint64 bytesPerSecond, std::function<bool()> abort)
    : bytesPerSecond_(bytesPerSecond)
    , abort_(std::move(abort))
{
}

void ReceivePacer::add(qint64 bytes)
{
    if (bytesPerSecond_ <= 0)
        return;
    // The clock starts with the first block: the time before it is the
    // connection's, not the body's.
    if (!clock_.isValid()) {
        clock_.start();
        return;
    }
    counted_ += bytes;
    const qint64 dueMs = counted_ * 1000 / bytesPerSecond_;
    for (qint64 left = dueMs - clock_.elapsed(); left > 0; left = dueMs - clock_.elapsed()) {
        if (abort_ && abort_())
            return;
        QThread::msleep(static_cast<unsigned long>(std::min(left, SliceMs)));
    }
}

HttpClient::BlockHandler PacedBlocks(qint64 bytesPerSecond, HttpClient::BlockHandler handler,
                                     std::function<bool()> abort)
{
    if (bytesPerSecond <= 0)
        return handler;
    auto pacer = std::make_shared<ReceivePacer>(bytesPerSecond, std::move(abort));
    return [pacer, handler = std::move(handler)](const char *data, qint64 size) {
        const qint64 stored = handler(data, size);
        pacer->add(size);
        return stored;
    };
}

} // namespace vyo
