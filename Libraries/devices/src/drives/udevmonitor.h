#pragma once
// udev's block and USB device events, where libudev is there: the mount table
// is worth reading again after a block event; USB devices are reported as
// they come and go. Lives on the thread that made it.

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

signals:
    void blockDeviceChanged();
    // `added` false: removed. `node`: the device node, or the sys path.
    void usbDeviceChanged(bool added, const QString& node);

private:
    void receive();
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace ulvoDrives
