#pragma once
// Watches the machine's power supplies and reports changes: it reads them at
// construction of its owner and again on every UPower signal (over the
// system bus, when UPower runs and the real supplies are watched), else
// every 5 seconds. A reading reports only what differs from the last one.

#include <QObject>
#include <QString>

class QTimer;

class PowerStatusMonitorPrivate : public QObject
{
    Q_OBJECT
public:
    enum class Notifications { UPower, Poll };
    static constexpr int kPollIntervalMs = 5000;

    explicit PowerStatusMonitorPrivate(const QString& folder, QObject* parent = nullptr);

    Notifications notifications() const { return m_notifications; }

public slots:
    // Reads the supplies now.
    void powerSourceChanged();

signals:
    void hasBatteryChanged(bool hasBattery);
    void isOnAcPowerSourceChanged(bool onAcPowerSource);
    void isChargingChanged(bool charging);
    void batteryPowerLevelChanged(float level);

private:
    bool connectToUPower();

    const QString m_folder;
    Notifications m_notifications = Notifications::Poll;
    QTimer* m_poll = nullptr;
    // 255 until the first report, then 0 or 1.
    int m_hasBattery = 255;
    int m_charging = 255;
    int m_onExternalPower = 255;
    float m_level = 0.0f;
};

class PowerStatusMonitor : public QObject
{
    Q_OBJECT
public:
    explicit PowerStatusMonitor(const QString& folder, QObject* parent = nullptr);

    void update();
    // Nothing to do between notifications.
    void idle() { }
    PowerStatusMonitorPrivate::Notifications notifications() const { return m_private->notifications(); }

signals:
    void hasBatteryChanged(bool hasBattery);
    void isOnAcPowerSourceChanged(bool onAcPowerSource);
    void isChargingChanged(bool charging);
    void batteryPowerLevelChanged(float level);

private:
    PowerStatusMonitorPrivate* const m_private;
};
