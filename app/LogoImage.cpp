#include "LogoImage.h"

#include <future>

namespace vyo {

namespace {

QImage Decode()
{
    return QImage(QStringLiteral(":/images/logo.png"));
}

// The decoding a LogoDecoding began; not valid while none did.
std::shared_future<QImage> &Begun()
{
    static std::shared_future<QImage> logo;
    return logo;
}

} // namespace

QImage LogoImage()
{
    const std::shared_future<QImage> &logo = Begun();
    return logo.valid() ? logo.get() : Decode();
}

LogoDecoding::LogoDecoding()
{
    // Without a thread to spare, the decoding is left to the first
    // LogoImage(), as if none had begun.
    std::shared_future<QImage> &logo = Begun();
    if (!logo.valid())
        logo = std::async(std::launch::async | std::launch::deferred, Decode).share();
}

LogoDecoding::~LogoDecoding()
{
    Begun().wait();
}

} // namespace vyo
