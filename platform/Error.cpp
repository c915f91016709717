#include "Error.h"

#include <utility>

namespace vyo {

Error::Error(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
{
}

} // namespace vyo
