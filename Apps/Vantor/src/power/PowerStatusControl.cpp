#include "power/PowerStatusControl.h"

#include <algorithm>
#include <cmath>

PowerStatusControl::PowerStatusControl(QObject* parent, const QString& folder)
    : QObject(parent)
    , m_monitor(folder)
{
    connect(&m_monitor, &PowerStatusMonitor::hasBatteryChanged, this, &PowerStatusControl::onHasBatteryChanged);
    connect(&m_monitor, &PowerStatusMonitor::isOnAcPowerSourceChanged, this,
        &PowerStatusControl::onIsOnAcPowerSourceChanegd);
    connect(&m_monitor, &PowerStatusMonitor::isChargingChanged, this, &PowerStatusControl::onIsChargingChanged);
    connect(
        &m_monitor, &PowerStatusMonitor::batteryPowerLevelChanged, this, &PowerStatusControl::onBatteryPowerChanged);
    m_monitor.update();
}

void PowerStatusControl::onHasBatteryChanged(bool hasBattery)
{
    if (hasBattery == m_hasBattery)
        return;
    m_hasBattery = hasBattery;
    emit hasBatteryChanged(hasBattery);
}

void PowerStatusControl::onIsOnAcPowerSourceChanegd(bool isOnAcPowerSource)
{
    if (isOnAcPowerSource == m_isOnAcPowerSource)
        return;
    m_isOnAcPowerSource = isOnAcPowerSource;
    emit isOnAcPowerSourceChnaged(isOnAcPowerSource);
}

void PowerStatusControl::onIsChargingChanged(bool isCharging)
{
    if (isCharging == m_isCharging)
        return;
    m_isCharging = isCharging;
    emit isChargingChanged(isCharging);
}

void PowerStatusControl::onBatteryPowerChanged(float level)
{
    const float clamped = (std::isnan(level) || level <= 0.0f) ? 0.0f : std::min(level, 1.0f);
    if (clamped == m_batteryPower)
        return;
    m_batteryPower = clamped;
    emit batteryPowerChanged(clamped);
}
