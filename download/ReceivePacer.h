#pragma once

#include "download/HttpRequest.h"

#include <QElapsedTimer>

#include <functional>

namespace vyo {

// Holds the blocks of one response to an average rate: after each block it
// waits until the bytes received since the first block fit the rate. (The
// transfer's own limit, CURLOPT_MAX_RECV_SPEED_LARGE, pauses between reads
// but lets a burst of buffered data through, which on a fast line leaves
// the average well above the cap.) The wait ends early once `abort` answers
// true; the transfer's abort check then ends the transfer.
class ReceivePacer
{
public:
    ReceivePacer(qint64 bytesPerSecond, std::function<bool()> abort);

    // Counts `bytes` just received and waits as long as the rate asks.
    void add(qint64 bytes);

private:
    qint64 bytesPerSecond_;
    std::function<bool()> abort_;
    QElapsedTimer clock_;
    qint64 counted_ = 0; // bytes after the first block
};

// `handler` with a ReceivePacer in front; `handler` itself for no limit
// (`bytesPerSecond` 0).
HttpClient::BlockHandler PacedBlocks(qint64 bytesPerSecond, HttpClient::BlockHandler handler,
                                     std::function<bool()> abort);

} // namespace vyo
