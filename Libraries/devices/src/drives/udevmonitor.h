#pragma once
// udev's block and USB device events, where libudev is there: a block event
// is a reason to compare the drives again; USB devices (usb/usb_device) are
// counted at the start and reported as they come and go. Without udevd no
// event comes: that is logged once. Lives on the thread that made it.

#include <QObject>
#include <QString>

#include <memory>

namespace ulvoDrives
{

class UdevMonitor : public QObject
{
    Q_OBJECT

public:
    explicit UdevMonitor(QObject* parent = nullptr);
    ~UdevMonitor() override;

    // False when udev cannot be watched here (no libudev, no netlink).
    bool isWatching() const;
    // The USB devices attached when the monitor started.
    int usbDevicesAtStart() const;

signals:
    void blockDeviceChanged();
    // One per batch of events that added at least one USB device.
    void usbDevicesAdded();
    // One per USB device that went.
    void usbDeviceRemoved();

private:
    void receive();
    struct Handles;
    std::unique_ptr<Handles> m_handles;
    int m_usbAtStart = 0;
};

} // namespace ulvoDrives
