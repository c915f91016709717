/*
 * Gives the fixed Linux answers: both queries return false, so a caller that asks
 * CanRestartAsAdministrator() first never reaches the throw.
 */
#include "Elevation.h"

#include <stdexcept>

namespace vyo {

bool CanRestartAsAdministrator()
{
    return false;
}

bool RunsElevated()
{
    return false;
}

RestartOutcome RestartAsAdministrator(const ElevatedStart &)
{
    throw std::logic_error("a restart as administrator exists only on Windows");
}

} // namespace vyo
