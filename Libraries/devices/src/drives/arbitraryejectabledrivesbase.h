#pragma once
// The drive comparison: the known drives of a supported file system and the
// drives already reported as unsupported, and the pass that turns a change of
// the mount table into notices (added, unsupported, removed). A pass that
// finds the list unchanged looks again, 500 ms apart, up to 10 more times: a
// drive can show in the table a moment after the change that announced it.
// Lives on the hot plugger's thread; every call is made there.

#include "devices/drives/driveclassification.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace ulvoDrives
{

class ArbitraryEjectableDrivesBase : public QObject
{
public:
    static constexpr int kRetries = 10;
    static constexpr std::chrono::milliseconds kRetryPause { 500 };

    explicit ArbitraryEjectableDrivesBase(QObject* parent = nullptr);

    // The known drives become the supported ones of `current`, the
    // reported ones none; nothing is told.
    void initDrives(const std::vector<DriveFacts>& current);
    // One comparison pass, with its re-checks.
    void updateDrives();
    // Reports every mounted drive of an unsupported file system that was not
    // reported yet, by its volume name.
    void checkForUnsupportedStorageDevices();
    // A drive this program unmounted: the next pass does not report it.
    void removeDriveFromDrives(const QString& root);

    const QStringList& knownDrives() const { return m_known; }
    const QStringList& unsupportedDrives() const { return m_unsupported; }

protected:
    // The drives mounted now, network shares left out, in the table's order;
    // nothing when the table cannot be read (which changes no list).
    virtual std::optional<std::vector<DriveFacts>> currentDrives() = 0;
    virtual bool isSupported(unsigned fileSystem) const = 0;
    // The drive's volume name as the program shows it.
    virtual QString volumeName(const DriveFacts& drive) = 0;
    virtual void driveAdded(const DriveFacts& drive) = 0;
    virtual void driveRemoved(const QString& root) = 0;
    virtual void unsupportedDriveDetected(const QString& pathOrName) = 0;
    // A pass found the list as it was (for tests and tools that count the
    // re-checks).
    virtual void passFoundNoChange(int tryCount) { Q_UNUSED(tryCount) }

private:
    void onDrivesChanged(int tryCount);

    QStringList m_known;
    QStringList m_unsupported;
};

} // namespace ulvoDrives
