#pragma once

#include "download/NetworkSettings.h"

#include <functional>

namespace vyo::test {

// Network settings changed for the lifetime of this object: changes made
// at construction or through change() hold from the next request on, and
// the settings before come back at the end.
class ScopedNetworkSettings
{
public:
    ScopedNetworkSettings()
        : saved_(CurrentNetworkSettings())
    {
    }
    explicit ScopedNetworkSettings(const std::function<void(NetworkSettings &)> &first)
        : ScopedNetworkSettings()
    {
        change(first);
    }
    ~ScopedNetworkSettings() { UseNetworkSettings(saved_); }
    ScopedNetworkSettings(const ScopedNetworkSettings &) = delete;
    ScopedNetworkSettings &operator=(const ScopedNetworkSettings &) = delete;

    // Applies `edit` to the settings in use.
    void change(const std::function<void(NetworkSettings &)> &edit)
    {
        NetworkSettings settings = CurrentNetworkSettings();
        edit(settings);
        UseNetworkSettings(settings);
    }

private:
    NetworkSettings saved_;
};

} // namespace vyo::test
