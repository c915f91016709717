#pragma once

#include "download/NetworkSettings.h"

namespace vyo::test {

// Network settings for one test: changes made through settings() hold from
// the next request on, and the settings before are restored at the end.
class ScopedNetworkSettings
{
public:
    ScopedNetworkSettings()
        : saved_(CurrentNetworkSettings())
    {
    }
    ~ScopedNetworkSettings() { UseNetworkSettings(saved_); }
    ScopedNetworkSettings(const ScopedNetworkSettings &) = delete;
    ScopedNetworkSettings &operator=(const ScopedNetworkSettings &) = delete;

    // Applies `change` to the settings in use.
    template <typename Change> void change(Change change)
    {
        NetworkSettings settings = CurrentNetworkSettings();
        change(settings);
        UseNetworkSettings(settings);
    }

private:
    NetworkSettings saved_;
};

} // namespace vyo::test
