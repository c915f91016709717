#pragma once

#include "platform/Error.h"

#include <QString>

namespace vyo::test {

// What a test compares when it expects no error at all.
inline const QString NoError = QStringLiteral("<no error>");

// The message of the vyo::Error that `action` raises, or NoError.
template <typename Action> QString ErrorText(Action &&action)
{
    try {
        action();
    } catch (const Error &e) {
        return e.message();
    }
    return NoError;
}

} // namespace vyo::test
