#include "udevmonitor.h"

#include <QSocketNotifier>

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

UdevMonitor::UdevMonitor(QObject* parent)
    : QObject(parent)
    , m_handles(std::make_unique<Handles>())
{
    m_handles->context = udev_new();
    if (!m_handles->context)
        return;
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
    // Every event waiting is taken, so the notifier fires again only for new ones.
    while (udev_device* device = udev_monitor_receive_device(m_handles->monitor)) {
        const QString subsystem = QString::fromUtf8(udev_device_get_subsystem(device));
        const QString action = QString::fromUtf8(udev_device_get_action(device));
        const char* node = udev_device_get_devnode(device);
        const QString path = QString::fromUtf8(node ? node : udev_device_get_syspath(device));
        udev_device_unref(device);
        if (subsystem == QLatin1String("block"))
            emit blockDeviceChanged();
        else if (action == QLatin1String("add") || action == QLatin1String("remove"))
            emit usbDeviceChanged(action == QLatin1String("add"), path);
    }
}
#else
struct UdevMonitor::Handles {
};

UdevMonitor::UdevMonitor(QObject* parent)
    : QObject(parent)
    , m_handles(std::make_unique<Handles>())
{
}

UdevMonitor::~UdevMonitor() = default;

bool UdevMonitor::isWatching() const
{
    return false;
}

void UdevMonitor::receive() { }
#endif

} // namespace ulvoDrives
