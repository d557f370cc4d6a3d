#include "power/PowerStatusMonitor.h"

#include "power/PowerSupplies.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTimer>

#include <cmath>

namespace
{

const char* const kUPowerService = "org.freedesktop.UPower";

} // namespace

PowerStatusMonitorPrivate::PowerStatusMonitorPrivate(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
{
    // UPower speaks for the real supplies only.
    const bool systemFolder = QDir::cleanPath(folder) == QLatin1String(PowerSupplies::kSystemFolder);
    if (systemFolder && connectToUPower()) {
        m_notifications = Notifications::UPower;
        return;
    }
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &PowerStatusMonitorPrivate::powerSourceChanged);
    m_poll->start(kPollIntervalMs);
}

bool PowerStatusMonitorPrivate::connectToUPower()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(QLatin1String(kUPowerService)))
        return false;
    // Any property change of UPower or one of its devices, and devices coming and going.
    const bool properties
        = bus.connect(QLatin1String(kUPowerService), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), this, SLOT(powerSourceChanged()));
    bus.connect(QLatin1String(kUPowerService), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("DeviceAdded"), this, SLOT(powerSourceChanged()));
    bus.connect(QLatin1String(kUPowerService), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("DeviceRemoved"), this, SLOT(powerSourceChanged()));
    return properties;
}

void PowerStatusMonitorPrivate::powerSourceChanged()
{
    const PowerSuppliesReading reading = PowerSupplies::read(m_folder);
    if (!reading.hasBattery) {
        if (m_hasBattery != 0) {
            m_hasBattery = 0;
            emit hasBatteryChanged(false);
        }
        return;
    }
    if (m_hasBattery != 1) {
        m_hasBattery = 1;
        emit hasBatteryChanged(true);
    }
    const float level = reading.level();
    if (level != m_level || std::isnan(level) || std::isnan(m_level)) {
        m_level = level;
        emit batteryPowerLevelChanged(level);
    }
    const int onExternalPower = reading.onExternalPower ? 1 : 0;
    if (onExternalPower != m_onExternalPower) {
        m_onExternalPower = onExternalPower;
        emit isOnAcPowerSourceChanged(reading.onExternalPower);
    }
    const int charging = reading.charging ? 1 : 0;
    if (charging != m_charging) {
        m_charging = charging;
        emit isChargingChanged(reading.charging);
    }
}

PowerStatusMonitor::PowerStatusMonitor(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_private(new PowerStatusMonitorPrivate(folder, this))
{
    connect(m_private, &PowerStatusMonitorPrivate::hasBatteryChanged, this, &PowerStatusMonitor::hasBatteryChanged);
    connect(m_private, &PowerStatusMonitorPrivate::isOnAcPowerSourceChanged, this,
        &PowerStatusMonitor::isOnAcPowerSourceChanged);
    connect(m_private, &PowerStatusMonitorPrivate::isChargingChanged, this, &PowerStatusMonitor::isChargingChanged);
    connect(m_private, &PowerStatusMonitorPrivate::batteryPowerLevelChanged, this,
        &PowerStatusMonitor::batteryPowerLevelChanged);
}

void PowerStatusMonitor::update()
{
    m_private->powerSourceChanged();
}
