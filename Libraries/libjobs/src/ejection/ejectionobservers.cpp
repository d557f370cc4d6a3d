#include "libjobs/ejection/ejectionobservers.h"

DeviceRemovalDetector::DeviceRemovalDetector(const QString& devicePath)
    : m_devicePath(devicePath)
{
}

void DeviceRemovalDetector::notifyDeviceChanged(int kind, const QString& path)
{
    // 3 is a removal too, though this hot plugger does not send it.
    const bool removal = kind == kUsbDeviceRemoved || kind == 3 || kind == kStorageDeviceRemoved;
    if (removal && path == m_devicePath)
        m_removed.exchange(1);
}

HotPlugObserver::HotPlugObserver(const QString& root)
    : m_root(root)
{
}

void HotPlugObserver::notifyDeviceChanged(int, const QString& path)
{
    if (path != m_root)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
}

void HotPlugObserver::notifyDeviceEjectionFailed(const QString& path, const QString& reason)
{
    if (path != m_root)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = reason;
        m_failed = true;
        m_done = true;
    }
    m_changed.notify_all();
}

HotPlugObserver::Outcome HotPlugObserver::wait(std::chrono::milliseconds limit, const std::atomic<bool>& abort)
{
    // The abort flag has no way to wake this wait: it is looked at often.
    constexpr std::chrono::milliseconds kAbortCheck { 50 };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
        if (abort.load())
            return Outcome::Aborted;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Outcome::TimedOut;
        m_changed.wait_until(lock, std::min(deadline, now + kAbortCheck));
    }
    return m_failed ? Outcome::Failed : Outcome::Unmounted;
}

QString HotPlugObserver::failure() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}
