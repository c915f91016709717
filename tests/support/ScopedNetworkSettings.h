#pragma once

#include "download/NetworkSettings.h"

#include <functional>

namespace vyo::test {

// Network settings changed for the lifetime of this object; the previous
// ones come back afterwards.
class ScopedNetworkSettings
{
public:
    explicit ScopedNetworkSettings(const std::function<void(NetworkSettings &)> &change)
        : previous_(CurrentNetworkSettings())
    {
        NetworkSettings settings = previous_;
        change(settings);
        UseNetworkSettings(settings);
    }
    ~ScopedNetworkSettings() { UseNetworkSettings(previous_); }
    ScopedNetworkSettings(const ScopedNetworkSettings &) = delete;
    ScopedNetworkSettings &operator=(const ScopedNetworkSettings &) = delete;

private:
    NetworkSettings previous_;
};

} // namespace vyo::test
