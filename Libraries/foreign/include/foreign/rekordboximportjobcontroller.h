#pragma once
// Offers and runs the import of a drive's Rekordbox export: the node
// "RekordBoxImportJobController" under the librarian node. `request` asks
// the interface to offer the import (requestChanged) when the export's read
// counter is new to the drive's library; `start` queues the import, at most
// one of them running at a time, with the drive kept from network sharing
// meanwhile; after an import that neither failed nor was aborted the counter
// the job read at its start is stored, so the same export is not offered
// again (and one rewritten during the import is).
//
// Requests are held while queueNotifications is on and replayed in order
// when it goes off. The counters for a request are read on a worker thread
// of the controller's own (one, so requests keep their order); the answer
// comes back to the controller's thread.

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <mutex>

class JobController;
class LibrarianController;

namespace librarian
{
class Librarian;
}

namespace ThreadWeaver
{
class JobInterface;
}

class RekordBoxImportJobController : public QObject, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString progressMessage READ progressMessage WRITE setProgressMessage NOTIFY progressMessageChanged)
    Q_PROPERTY(QString currentlyProcessedDeviceName READ currentlyProcessedDeviceName NOTIFY
            currentlyProcessedDeviceNameChanged)
    Q_PROPERTY(
        bool queueNotifications READ queueNotifications WRITE setQueueNotifications NOTIFY queueNotificationsChanged)

public:
    // `libraryController` may be null (tools): the drive names and network
    // sharing are then left alone.
    RekordBoxImportJobController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        LibrarianController* libraryController, const ulvo::weakptr<JobController>& jobController,
        QObject* parent = nullptr);
    ~RekordBoxImportJobController() override;

    void stateChanged(Property*) override { }

    // Asks for the import of the drive's export when it is new (see above).
    void request(const QString& devicePath);
    void processQueuedNotifications();
    // The counter stored in the drive's library (0: never imported).
    std::int32_t lastImportReadCounter(const QString& devicePath) const;
    // The export's counter (-1: no readable export).
    std::int32_t lastReadCounter(const QString& devicePath) const;
    void setCurrentlyProcessedDeviceName(const QString& name);

    double progress() const { return m_progress; }
    QString progressMessage() const { return m_progressMessage; }
    QString currentlyProcessedDeviceName() const { return m_currentlyProcessedDeviceName; }
    bool queueNotifications() const { return m_queueNotifications; }

    // Let a test make the imports started next fail in a phase or abort
    // once they enter it (0 none, 1 tracks, 2 playlists, 3 removal).
    void setFailInForTest(int phase) { m_failInForTest = phase; }
    void setAbortInForTest(int phase) { m_abortInForTest = phase; }
    // Whether imports read album art (on unless switched off).
    void setImportArtwork(bool import) { m_importArtwork = import; }

signals:
    void jobStateChanged(bool running, const QString& devicePath);
    void progressChanged(double progress);
    void progressMessageChanged(const QString& progressMessage);
    void finished(const QString& devicePath);
    void requestChanged(const QString& devicePath);
    void currentlyProcessedDeviceNameChanged(const QString& currentlyProcessedDeviceName);
    void queueNotificationsChanged(bool queueNotifications);
    // Each request once decided (after requestChanged when offered).
    void requestAnswered(const QString& devicePath, bool offered);

public slots:
    void setProgress(double progress);
    void setProgressMessage(const QString& message);
    void start(const QString& devicePath);
    void abortRunningJob();
    void setQueueNotifications(bool queueNotifications);
    bool wasRekordBoxDatabaseImportedBefore(const QString& devicePath);

private slots:
    void onPropress(const QSharedPointer<ThreadWeaver::JobInterface>& job, float progress);
    void onPropressMessage(const QSharedPointer<ThreadWeaver::JobInterface>& job, const QString& message);
    void onJobStarted(const QSharedPointer<ThreadWeaver::JobInterface>& job);
    void onJobFinished(const QSharedPointer<ThreadWeaver::JobInterface>& job);

private:
    bool isOurRunningJob(const QSharedPointer<ThreadWeaver::JobInterface>& job);
    void storeReadCounter(const QString& devicePath, std::int32_t counter);
    void importEnded(const QString& devicePath);

    double m_progress = 0.0;
    QString m_progressMessage;
    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<LibrarianController> m_libraryController;
    ulvo::weakptr<JobController> m_jobController;
    std::mutex m_runningJobMutex;
    QSharedPointer<ThreadWeaver::JobInterface> m_runningJob;
    QString m_currentlyProcessedDeviceName;
    bool m_queueNotifications = true;
    std::mutex m_queueMutex;
    QStringList m_queuedRequests;
    // On this object's thread: the drives an import was started for and not
    // ended yet, and how many imports of each drive ended. A request asked
    // meanwhile (the import making the drive's library announces the drive
    // again) offers nothing.
    QSet<QString> m_importing;
    QHash<QString, int> m_importsEnded;
    int m_failInForTest = 0;
    int m_abortInForTest = 0;
    bool m_importArtwork = true;
    // Last: it ends (waiting for its reads) before the rest goes.
    QThreadPool m_counterReads;
};
