#pragma once
// An observer of the drives' hot plugger that records what it is told, in
// order: "<kind> <path>", "failed <path>" (and its reason aside),
// "unsupported <path>". For tests
// that link the devices library.

#include "devices/ulvodevicehotplugger.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace testsupport
{

class HotPlugRecorder : public ulvoDeviceHotPluggerObserver
{
public:
    void notifyDeviceChanged(int kind, const QString& path) override { add(QString::number(kind) + " " + path); }
    void notifyDeviceEjectionFailed(const QString& path, const QString& reason) override
    {
        add("failed " + path);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reasons.append(reason);
    }
    void notifyUnsupportedStorageDeviceDetected(const QString& path) override { add("unsupported " + path); }

    QStringList events() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The reasons of the failed ejections, in order.
    QStringList reasons() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reasons;
    }
    bool has(const QString& event) const { return events().contains(event); }
    int count(const QString& event) const { return events().count(event); }

private:
    void add(const QString& event)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.append(event);
    }
    mutable std::mutex m_mutex;
    QStringList m_events;
    QStringList m_reasons;
};

} // namespace testsupport
