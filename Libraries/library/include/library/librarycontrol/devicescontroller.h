#pragma once
// The drives view's controller as the library's track data and the drive
// ejection see it: which drives are being ejected, so that nothing new is
// written to them, and what still uses a drive.

#include "jobs/framework/jobcontroller.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace librarian
{
class DatabaseMigrationProgressObserverInterface;
class Librarian;
} // namespace librarian
class DeviceModel;
class StateMap;
class ZonePlayerInterface;

class DevicesController : public QObject
{
    Q_OBJECT

public:
    // isDeviceBlocked bits.
    enum Blocker : int {
        kLoadedOnDeck = 1, // a deck or the zone player has something from the drive
        kUsedByJob = 2, // a job uses the drive, or every drive
        kAnalysed = 4, // a track of the drive waits for analysis or is analysed
        kRecordedTo = 8, // the recorder records to the drive
    };

    // What the blocker test looks at; each is optional.
    struct BlockerSources {
        StateMap* stateMap = nullptr; // decks and recorder properties
        unsigned numberOfDecks = 0;
        ulvo::refptr<JobController> jobController;
        QPointer<ZonePlayerInterface> zonePlayer;
        // Whether a track of the drive at the root waits for or is in analysis.
        std::function<bool(const QString& root)> analysisUsesDrive;
        // The folder the recorder writes to.
        std::function<QString()> recordingDestination;
    };

    explicit DevicesController(QObject* parent = nullptr);
    ~DevicesController() override;

    // Whether the drive that holds the path is being ejected.
    bool isDeviceBeingEjected(const QString& path) const;
    // Marks the drive at `drivePath` (any path on it) while its ejection runs.
    void setDeviceBeingEjected(const QString& drivePath, bool beingEjected);

    void setBlockerSources(BlockerSources sources);
    // The uses of the drive of `path` as Blocker bits; 0 when nothing uses it.
    // Any thread.
    int isDeviceBlocked(const QString& path) const;

    // The drives' list model (a child of this controller).
    DeviceModel* deviceModel() const { return m_deviceModel; }
    // Shows the migration progress of the librarian's libraries in the
    // device model for as long as this controller lives.
    void watchMigrations(librarian::Librarian& librarian);

private:
    mutable std::mutex m_mutex;
    // The drives' roots (ulvoUtils::path::getRootFromPath).
    QSet<QString> m_ejecting;
    BlockerSources m_sources;
    DeviceModel* m_deviceModel;
    std::shared_ptr<librarian::DatabaseMigrationProgressObserverInterface> m_migrationObserver;
};
