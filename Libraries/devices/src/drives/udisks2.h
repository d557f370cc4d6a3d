#pragma once
// The UDisks2 service over D-Bus (the system bus, or a bus a test names):
// unmounting a block device (Filesystem.Unmount, then Drive.PowerOff where
// the drive has one) and reading a volume's label. Lives on the thread that
// made it; replies arrive there.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace ulvoDrives
{

class UDisks2 : public QObject
{
public:
    // `busAddress` empty: the system bus.
    UDisks2(const QString& busAddress, std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~UDisks2() override;

    // Unmounts the file system on `blockDevice` and calls `done` exactly
    // once on this thread: at once when nothing can be asked (no bus), else
    // with the reply to this request (true, or false with the reason). A
    // drive that does not power off afterwards still counts as unmounted.
    using Done = std::function<void(bool unmounted, const QString& error)>;
    void unmount(const QString& blockDevice, Done done);

    // The volume label UDisks2 knows for the block device (its Block
    // IdLabel); empty when the bus, the service or a label is not there.
    QString label(const QString& blockDevice, std::chrono::milliseconds timeout);

private:
    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
        std::function<void(const QDBusMessage&)> reply);
    void powerOffDriveOf(const QString& block);

    QString m_connectionName;
    QDBusConnection m_bus;
    int m_timeout;
};

} // namespace ulvoDrives
