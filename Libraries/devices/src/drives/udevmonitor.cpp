#include "drives/udevmonitor.h"

#include "devices/devicelogging.h"

#include <QSocketNotifier>

#include <cstring>

#ifdef ULVO_HAVE_LIBUDEV
#include <libudev.h>
#endif

namespace ulvoDrives
{

#ifdef ULVO_HAVE_LIBUDEV
struct UdevMonitor::Handles {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Handles()
    {
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

namespace
{

bool udevdIsRunning(udev* context)
{
    udev_queue* queue = udev_queue_new(context);
    if (!queue)
        return false;
    const bool active = udev_queue_get_udev_is_active(queue) != 0;
    udev_queue_unref(queue);
    return active;
}

int countUsbDevices(udev* context)
{
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (!enumerate)
        return 0;
    udev_enumerate_add_match_subsystem(enumerate, "usb");
    udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device");
    int count = 0;
    if (udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            ++count;
        }
    }
    udev_enumerate_unref(enumerate);
    return count;
}

} // namespace

UdevMonitor::UdevMonitor(QObject* parent)
    : QObject(parent)
    , m_handles(std::make_unique<Handles>())
{
    m_handles->context = udev_new();
    if (!m_handles->context) {
        qCWarning(log_devicemanager_hotplugger) << "udev is not available: USB devices and disks are not watched";
        return;
    }
    if (!udevdIsRunning(m_handles->context))
        qCWarning(log_devicemanager_hotplugger)
            << "udevd is not running: USB devices and disks that come and go are not reported by udev";
    m_usbAtStart = countUsbDevices(m_handles->context);
    m_handles->monitor = udev_monitor_new_from_netlink(m_handles->context, "udev");
    if (!m_handles->monitor)
        return;
    udev_monitor_filter_add_match_subsystem_devtype(m_handles->monitor, "block", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(m_handles->monitor, "usb", "usb_device");
    if (udev_monitor_enable_receiving(m_handles->monitor) < 0) {
        udev_monitor_unref(m_handles->monitor);
        m_handles->monitor = nullptr;
        return;
    }
    const int fd = udev_monitor_get_fd(m_handles->monitor);
    m_handles->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_handles->notifier.get(), &QSocketNotifier::activated, this, &UdevMonitor::receive);
}

UdevMonitor::~UdevMonitor() = default;

bool UdevMonitor::isWatching() const
{
    return m_handles->notifier != nullptr;
}

void UdevMonitor::receive()
{
    // Every event waiting is taken, so the notifier fires again only for new
    // ones; a bounded batch, so a flood cannot hold the thread.
    bool added = false;
    bool block = false;
    for (int i = 0; i < 256; ++i) {
        udev_device* device = udev_monitor_receive_device(m_handles->monitor);
        if (!device)
            break;
        const char* subsystem = udev_device_get_subsystem(device);
        const char* action = udev_device_get_action(device);
        if (subsystem && std::strcmp(subsystem, "block") == 0)
            block = true;
        else if (action && std::strcmp(action, "add") == 0)
            added = true;
        else if (action && std::strcmp(action, "remove") == 0)
            emit usbDeviceRemoved();
        udev_device_unref(device);
    }
    if (added)
        emit usbDevicesAdded();
    if (block)
        emit blockDeviceChanged();
}
#else
struct UdevMonitor::Handles {
};

UdevMonitor::UdevMonitor(QObject* parent)
    : QObject(parent)
    , m_handles(std::make_unique<Handles>())
{
    qCWarning(log_devicemanager_hotplugger) << "Built without libudev: USB devices and disks are not watched";
}

UdevMonitor::~UdevMonitor() = default;

bool UdevMonitor::isWatching() const
{
    return false;
}

void UdevMonitor::receive() { }
#endif

int UdevMonitor::usbDevicesAtStart() const
{
    return m_usbAtStart;
}

} // namespace ulvoDrives
