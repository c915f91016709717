#include "LogoImage.h"

#include <future>

namespace vyo {

namespace {

QImage Decode()
{
    return QImage(QStringLiteral(":/images/logo.png"));
}

std::shared_future<QImage> &Logo()
{
    static std::shared_future<QImage> logo;
    return logo;
}

} // namespace

QImage LogoImage()
{
    std::shared_future<QImage> &logo = Logo();
    if (!logo.valid())
        logo = std::async(std::launch::deferred, Decode).share();
    return logo.get();
}

LogoDecoding::LogoDecoding()
{
    std::shared_future<QImage> &logo = Logo();
    if (!logo.valid())
        logo = std::async(std::launch::async, Decode).share();
}

LogoDecoding::~LogoDecoding()
{
    Logo().wait();
}

} // namespace vyo
