#pragma once
// The battery meter's data for the interface: whether the machine has a
// battery, runs on external power, is charging, and the charge level (0 to
// 1). Values are current as soon as the control exists; each change signal
// fires only when its value differs. (The interface knows the power-source
// signal as "isOnAcPowerSourceChnaged".)

#include "power/PowerStatusMonitor.h"
#include "power/PowerSupplies.h"

#include <QObject>

class PowerStatusControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY hasBatteryChanged)
    Q_PROPERTY(bool isOnAcPowerSource READ isOnAcPowerSource NOTIFY isOnAcPowerSourceChnaged)
    Q_PROPERTY(bool isCharging READ isCharging NOTIFY isChargingChanged)
    Q_PROPERTY(float batteryPower READ batteryPower NOTIFY batteryPowerChanged)
public:
    // `folder`: where the supplies are read (a test's own folder, or the system's).
    explicit PowerStatusControl(
        QObject* parent = nullptr, const QString& folder = QLatin1String(PowerSupplies::kSystemFolder));

    bool hasBattery() const { return m_hasBattery; }
    bool isOnAcPowerSource() const { return m_isOnAcPowerSource; }
    bool isCharging() const { return m_isCharging; }
    float batteryPower() const { return m_batteryPower; }

    // The main window's idle step.
    void idle() { m_monitor.idle(); }
    // Reads the supplies now (as a notification would).
    void update() { m_monitor.update(); }
    const PowerStatusMonitor& monitor() const { return m_monitor; }

signals:
    void hasBatteryChanged(bool hasBattery);
    void isOnAcPowerSourceChnaged(bool isOnAcPowerSource);
    void isChargingChanged(bool isCharging);
    void batteryPowerChanged(float batteryPower);

private slots:
    void onHasBatteryChanged(bool hasBattery);
    void onIsOnAcPowerSourceChanegd(bool isOnAcPowerSource);
    void onIsChargingChanged(bool isCharging);
    // Clamped to 0..1; not a number gives 0.
    void onBatteryPowerChanged(float level);

private:
    PowerStatusMonitor m_monitor;
    bool m_hasBattery = false;
    bool m_isOnAcPowerSource = false;
    bool m_isCharging = false;
    float m_batteryPower = 0.0f;
};
