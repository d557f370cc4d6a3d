#pragma once
// What the library's track data needs of the library browser's controller:
// edits of a track's record by collection role and of a file's tags by
// metadata field, a new reading of tracks' tags, the type of the volume a
// file lies on, and the save of every loaded track data.
//
// Edits run in the order given on a worker thread of the controller's own,
// never on the caller's; the controller waits for them when it is destroyed.

#include "ulvo/refcounted.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace librarian
{
class Librarian;
}
class DevicesController;
class ITrackDataFactory;
class LibrarianCollectionController;
class JobController;
class ZonePlayerInterface;
class ulvoDeviceHotPlugger;
class ulvoNfs;

class LibrarianController : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    // Analyser processes the library browser adds to one per deck.
    static constexpr int kNumberOfBrowserAnalyzers = 5;
    // fileSystemType(): a volume whose files are limited to 4,294,967,295
    // bytes (FAT); 0 for every other volume.
    static constexpr int kFileSystemTypeOther = 0;
    static constexpr int kFileSystemTypeFileSizeLimited = 2;

    explicit LibrarianController(std::shared_ptr<librarian::Librarian> librarian, QObject* parent = nullptr);
    ~LibrarianController() override;

    // Changes one value (by collection role) of the library record of a
    // track, saved and announced to the track observers.
    void updateMetaData(qint64 universalId, int role, const QVariant& value);
    // Writes one field (a MetaData::MetaDataField) into the file's tags.
    void updateMetaData(const QString& path, int field, const QVariant& value);
    // Asks for the tracks' tags to be read again (nothing without ids).
    Q_INVOKABLE void reimportTracksMetadata(const QVector<int64_t>& universalIds, bool flag);

    int fileSystemType(const QString& path) const;

    // The title of a new history list: a marker that the user did not name
    // it, then the current time in seconds since the epoch.
    static QString generateHistorylistTitle();
    static constexpr const char* kTitleNotEditedMarker = "%%%TITLE_NOT_EDITED%%%";
    // A history list made for the session (by the library access, on its
    // thread), for the browser's list tree; the tree shows none yet.
    void addHistorylistToPlaylistController(qint64 listId, const QString& title, int position);

    // The factory whose track data saveLoadedTrackData() stores.
    void setTrackDataFactory(const ulvo::refptr<ITrackDataFactory>& factory);
    ulvo::refptr<ITrackDataFactory> trackDataFactory() const;
    // Stores every loaded track data; false when the factory is gone.
    bool saveLoadedTrackData();

    // Waits for the queued edits (tests and tools).
    void waitForEdits();
    // Whether edits are queued or running.
    bool hasEdits();

    // The drives view's controller, the job queue and the network file
    // service, where the program has them (set while it starts; none in
    // tools that run without them).
    DevicesController* devicesControllerPtr() const;
    void setDevicesController(DevicesController* controller);
    ulvo::refptr<JobController> jobController() const;
    void setJobController(const ulvo::refptr<JobController>& controller);
    ulvo::refptr<ulvoNfs> nfs() const;
    void setNfs(const ulvo::refptr<ulvoNfs>& nfs);
    // The universal ids of the tracks loaded on the four decks (-1 for an
    // empty deck), from the source the engine's owner sets; all -1 without.
    // Callable from any thread.
    std::array<qint64, 4> loadedTracksUniversalIds() const;
    void setLoadedTracksSource(std::function<std::array<qint64, 4>()> source);
    // The track browser's and the prepare list's collection controllers.
    LibrarianCollectionController* collectionController() const;
    LibrarianCollectionController* preparelistController() const;
    void setCollectionControllers(
        LibrarianCollectionController* collection, LibrarianCollectionController* preparelist);

    // The device whose libraries the browser shows (empty: none yet).
    QString currentDevicePath() const;
    // Makes `newPath` the current device while `currentPath` still is; the
    // new path is a device of the librarian, or empty for none. True when
    // the new device is now the current one. Callable from any thread;
    // currentDeviceChanged reaches receivers on their own threads.
    bool changeCurrentDevice(const QString& currentPath, const QString& newPath);
    // The drives' hot plugger and the zone player, where there are any.
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger() const;
    void setHotPlugger(const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger);
    ZonePlayerInterface* zonePlayerController() const;
    void setZonePlayerController(ZonePlayerInterface* controller);

    // Releasing and re-adding a drive (librariancontrollerdevices.cpp). Both
    // run on the controller's thread: a call from another thread waits there.
    // releaseDevice stops the library's uses of the drive and removes its
    // device from the librarian: true when it was removed (or the drive has
    // no library), false with a warning when the librarian kept it.
    bool releaseDevice(const QString& path);
    // Adds the drive's device again when the drive holds a library.
    bool addDevice(const QString& path);
    // A drive left without being ejected: stored, the jobs on the path's
    // drive (none for an empty path) are asked to abort and the change is
    // signalled.
    void setDeviceEjectedImproperly(bool improperly, const QString& path);
    bool deviceEjectedImproperly() const;
    // Whether `path` lies on the drive at `root`: both non-empty and the path
    // is the root or begins with root + "/" (".../Drive2" is not on ".../Drive").
    static bool isPathSubPathOf(const QString& path, const QString& root);

    // The drives the library may show, as the drive search last reported
    // them: every available drive (the computer's own "/" first, then the
    // removable ones), the removable (ejectable) drives alone, and the peers'
    // shares whose libraries are open ("net://host/share"). Callable from any
    // thread.
    QStringList availableDrivePaths() const;
    QStringList ejectableDrivePaths() const;
    QStringList getNetworkDevicePaths() const;
    // A drive's display name: its folder's name, the share's name, or the
    // computer's host name for "/".
    QString deviceName(const QString& path) const;

signals:
    // A record edit was stored (`stored` false: the track or record was not found).
    void metaDataUpdated(qint64 universalId, int role, bool stored);
    // A tag edit was written (`written` false: the file could not be written).
    void fileMetaDataUpdated(const QString& path, int field, bool written);
    void tracksMetadataReimportRequested(const QVector<int64_t>& universalIds, bool flag);
    void currentDeviceChanged(const QString& previousPath, const QString& currentPath);
    void deviceEjectedImproperlyChanged(bool improperly, const QString& path);

private:
    std::weak_ptr<librarian::Librarian> _librarian;
    ulvo::weakptr<ITrackDataFactory> _trackDataFactory;
    QThreadPool _editThread;
    // The services above; made by the first setter.
    struct Services;
    std::shared_ptr<Services> _services;
    Services& services();
    mutable QMutex _currentDeviceLock;
    QString _currentDevicePath;
    std::atomic<bool> _deviceEjectedImproperly { false };
};
