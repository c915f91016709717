#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// What the network layer is told by the program above it: the player's
// [Network] settings and the limits the requests use. app/ builds one value
// at start (from config.ini and, for the test limits, the environment) and
// hands it down with UseNetworkSettings(); nothing below app/ reads the
// settings file or the environment for these.
struct NetworkSettings
{
    // Empty or "system": the system's proxy; "none": a direct connection;
    // otherwise a proxy address ("http://host:port", "socks5h://host:port").
    QString Proxy;
    // Mirror base addresses, tried in order after the primary source.
    QStringList Mirrors;
    // Highest receive rate of archive downloads in KiB/s; 0: no limit.
    qint64 MaxDownloadKiBps = 0;
    // No byte for this long fails a request.
    qint64 StallLimitMs = 30000;
    // A listing or other small request must be complete within this.
    qint64 RequestDeadlineMs = 60000;
    // Multiplies the waits between retries (tests shorten them); 0 < s <= 1.
    double RetryTimeScale = 1.0;
};

// The settings every request uses from now on. Called by app/ before the
// first request; tests call it to set their limits.
void UseNetworkSettings(const NetworkSettings &settings);
// The settings set last (the defaults above until then).
NetworkSettings CurrentNetworkSettings();

} // namespace vyo
