#pragma once
// The conversion of a drive to the older controller's drive layout, as the
// interface drives it: the node "zvx7000" under the librarian node. It
// counts a drive's unanalysed tracks (and has them analysed on request),
// then saves the decks' data, unloads the decks that play from the drive's
// library music folder and queues a ZvxConverterJob under the import
// policy; the same call on a converting drive cancels it.
//
// Decisions are per drive: a count that was aborted, or that ends while the
// drive converts, starts nothing. Everything runs on the main thread; the
// jobs' signals arrive queued.

#include "libjobs/workernode.h"

#include "jobs/framework/jobcontroller.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GetUnanalyzedFilesOfDeviceJob;
class JobEndBeacon;
class LibraryPreferences;
class QbeDriver;
class ZvxConverterJob;

namespace librarian
{
class Device;
}

class Zvx7000Controller : public WorkerNode
{
    Q_OBJECT
    Q_PROPERTY(bool isUpdatingZvxDatabase READ isWorkerUpdatingZvxDatabase NOTIFY isUpdatingZvxDatabaseChanged)

public:
    // The key notation of the converted tracks follows the KeyDisplayMode
    // preference of `preferences`.
    Zvx7000Controller(StateNode* parentNode, StateMap* map, const LibraryPreferences& preferences,
        std::shared_ptr<librarian::Librarian> librarian,
        ulvo::weakptr<JobController> jobController = ulvo::weakptr<JobController>(), QObject* parent = nullptr);
    ~Zvx7000Controller() override;

    Q_INVOKABLE bool isWorkerUpdatingZvxDatabase() const;

public slots:
    void convertDevice(QString devicePath);
    void checkIfDriveHaveUnalyzedTracks(QString devicePath);
    void enqueueUnanalyzedFilesJob(QString devicePath);
    bool isJobGettingListOfTracksToAnalyzeFromDevice(QString devicePath);
    void interruptAllZvxDatabaseUpdate();
    void interruptZvxDatabaseUpdate(QString devicePath);
    bool isDriveExporting(QString devicePath);
    void onIncompatibleTracks(int incompatibleTracks, int unanalyzedTracks, int missingTracks);
    void unloadDecks(QMap<QString, QString> unloadTracks);
    void unloadDecksByDrive(QString drive);

signals:
    void isUpdatingZvxDatabaseChanged(bool isUpdating);
    void incompatibleZvxTracks(int incompatibleTracks, int unanalyzedTracks, int missingTracks);
    void unanalyzedZvxTracks(QString drivePath, int numberUnanlyzedTracks);

protected:
    void stateChanged(Property* property) override;
    // The conversion job for a drive (the device may be null); a tool makes
    // one that reports what it did.
    virtual ZvxConverterJob* makeConverterJob(
        const std::shared_ptr<librarian::Device>& device, int keyDisplayMode, std::shared_ptr<QbeDriver> driver);

private slots:
    void startAnalysisJob(QVector<qint64> universalIdsOfAddedTracks);
    void onUnanlyzedJobStarted(std::string drivePath, int unanalyzedTracks);
    void onUnanlyzedJobFinished(std::string devicePath);
    void onConvertJobDone();

private:
    struct Deck {
        ulvo::refptr<Property> unload;
        ulvo::refptr<Property> trackName;
        ulvo::refptr<Property> saveState;
        QString recordedTrackPath;
        bool frozen = false;
    };
    // A count or analysis request of one drive: what its result said. The
    // job is only named (the queue owns it), never used.
    struct DriveCheck {
        const void* job = nullptr;
        bool reported = false;
        bool foundUnanalyzed = false;
    };

    std::shared_ptr<librarian::Device> getDevice(const QString& devicePath) const;
    void convert(const QString& devicePath);
    void startDriveCheck(const QString& devicePath, bool countOnly);
    void setWorkerUpdatingZvxDatabase();
    // The drive's running conversion; with `started`, whether its job began.
    QSharedPointer<JobEndBeacon> findConversion(const QString& devicePath, bool* started = nullptr);
    static void trigger(const ulvo::refptr<Property>& property);

    ulvo::weakptr<JobController> m_jobController;
    ulvo::refptr<Property> m_keyDisplayModeProperty;
    int m_keyDisplayMode = 0;
    ulvo::refptr<Property> m_analysisQueueProperty;
    std::vector<Deck> m_decks;
    // A handle with whether its job has started (set on the job's thread).
    struct Conversion {
        QSharedPointer<JobEndBeacon> handle;
        std::shared_ptr<std::atomic<bool>> started;
    };
    std::vector<Conversion> m_runningConversions;
    bool m_conversionRunning = false;
    mutable std::mutex m_mutex;
    std::map<std::string, DriveCheck> m_driveChecks;
    std::shared_ptr<QbeDriver> m_qbeDriver;
};
