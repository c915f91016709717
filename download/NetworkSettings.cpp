/*
 * Keeps one process-wide settings value behind a mutex; it is copied whole under the lock, so a
 * reader never sees a mix of two settings.
 */
#include "download/NetworkSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace vyo {

namespace {

QMutex &SettingsMutex()
{
    static QMutex mutex;
    return mutex;
}

NetworkSettings &Settings()
{
    static NetworkSettings settings;
    return settings;
}

} // namespace

void UseNetworkSettings(const NetworkSettings &settings)
{
    const QMutexLocker lock(&SettingsMutex());
    Settings() = settings;
}

NetworkSettings CurrentNetworkSettings()
{
    const QMutexLocker lock(&SettingsMutex());
    return Settings();
}

} // namespace vyo
