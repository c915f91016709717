#include "UserPrompt.h"

#include <stdexcept>

namespace vyo {

namespace {
UserPrompt *current = nullptr;
}

UserPrompt &Prompt()
{
    if (!current)
        throw std::logic_error("no UserPrompt installed");
    return *current;
}

ScopedPrompt::ScopedPrompt(UserPrompt &prompt)
    : previous_(current)
{
    current = &prompt;
}

ScopedPrompt::~ScopedPrompt()
{
    current = previous_;
}

} // namespace vyo
