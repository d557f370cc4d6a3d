#include "udevsoundmonitor.h"

#ifdef ULVO_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace ulvoAudio
{

#ifdef ULVO_HAVE_LIBUDEV
struct UdevSoundMonitor::Handles {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    ~Handles()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

UdevSoundMonitor::UdevSoundMonitor()
    : m_handles(std::make_unique<Handles>())
{
    m_handles->context = udev_new();
    if (!m_handles->context)
        return;
    m_handles->monitor = udev_monitor_new_from_netlink(m_handles->context, "udev");
    if (!m_handles->monitor)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(m_handles->monitor, "sound", nullptr) < 0
        || udev_monitor_enable_receiving(m_handles->monitor) < 0) {
        udev_monitor_unref(m_handles->monitor);
        m_handles->monitor = nullptr;
    }
}

UdevSoundMonitor::~UdevSoundMonitor() = default;

bool UdevSoundMonitor::isWatching() const
{
    return m_handles->monitor != nullptr;
}

bool UdevSoundMonitor::takeEvents()
{
    if (!m_handles->monitor)
        return false;
    bool any = false;
    // The monitor's socket does not block: this ends when nothing waits.
    while (udev_device* device = udev_monitor_receive_device(m_handles->monitor)) {
        udev_device_unref(device);
        any = true;
    }
    return any;
}
#else
struct UdevSoundMonitor::Handles {
};

UdevSoundMonitor::UdevSoundMonitor()
    : m_handles(std::make_unique<Handles>())
{
}

UdevSoundMonitor::~UdevSoundMonitor() = default;

bool UdevSoundMonitor::isWatching() const
{
    return false;
}

bool UdevSoundMonitor::takeEvents()
{
    return false;
}
#endif

} // namespace ulvoAudio
