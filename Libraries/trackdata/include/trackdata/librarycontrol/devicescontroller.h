#pragma once
// The drives view's controller as the library's track data sees it: which
// drives are being ejected, so that nothing new is written to them.

#include "ulvo/refcounted.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace librarian
{
class DatabaseMigrationProgressObserverInterface;
class Librarian;
} // namespace librarian
class DeviceModel;
class JobController;

class DevicesController : public QObject
{
    Q_OBJECT

public:
    // What keeps a drive from being left or ejected (isDeviceBlocked).
    enum BlockReason {
        BlockedByLoadedTrack = 1,
        BlockedByJob = 2,
        BlockedByAnalysis = 4,
        BlockedByRecorder = 8,
    };

    explicit DevicesController(QObject* parent = nullptr);
    ~DevicesController() override;

    // Whether the drive that holds the path is being ejected.
    bool isDeviceBeingEjected(const QString& path) const;
    // Marks the drive at `drivePath` (any path on it) while its ejection runs.
    void setDeviceBeingEjected(const QString& drivePath, bool beingEjected);

    // The uses of the drive of `path` as BlockReason bits; 0 when nothing
    // uses it. BlockedByJob: the job controller reports that drive, or
    // every drive, in use by a job.
    int isDeviceBlocked(const QString& path) const;
    void setJobController(const ulvo::weakptr<JobController>& controller);

    // The drives' list model (a child of this controller).
    DeviceModel* deviceModel() const { return m_deviceModel; }
    // Shows the migration progress of the librarian's libraries in the
    // device model for as long as this controller lives.
    void watchMigrations(librarian::Librarian& librarian);

private:
    mutable std::mutex m_mutex;
    // The drives' roots (ulvoUtils::path::getRootFromPath).
    QSet<QString> m_ejecting;
    ulvo::weakptr<JobController> m_jobController;
    DeviceModel* m_deviceModel;
    std::shared_ptr<librarian::DatabaseMigrationProgressObserverInterface> m_migrationObserver;
};
