#pragma once
// Looks for the tracks of one drive's library that have no analysis yet and
// reports either their number or their universal ids. The result signal
// always comes before pathOfDriveFinished, which ends every run (also an
// aborted one, one on a drive without a library, and one whose library could
// not be read, which sends no result and ends Failed); isRunning() is false
// by the time pathOfDriveFinished is received.

#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "librarian/databaseinterruptor.h"

#include <QMetaType>
#include <QObject>
#include <QVector>

#include <atomic>
#include <memory>
#include <string>

namespace librarian
{
class Device;
} // namespace librarian

class GetUnanalyzedFilesOfDeviceJob : public QObject, public Job, public ulvoWeaver::ProgressInterface
{
    Q_OBJECT

public:
    // `countOnly`: report the number only, else the universal ids.
    GetUnanalyzedFilesOfDeviceJob(std::shared_ptr<librarian::Device> device, bool countOnly, QObject* parent = nullptr);

    // "std::string" for queued connections; once, from any thread.
    static void registerMetaTypes();

    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    bool hasUnanalyzedTracks() const { return m_hasUnanalyzedTracks.load(std::memory_order_acquire); }
    // The drive's root path.
    std::string getDevicePath() const;

    // Sets the abort flag, then interrupts the running search.
    void requestAbort() override;

    // This job's own progress interface ignores what it is told.
    void setProgress(const ThreadWeaver::JobPointer&, float) override { }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString&) override { }

signals:
    void tracksToAnalyze(QVector<qint64> universalIds);
    void numberToAnalyze(std::string devicePath, int count);
    void pathOfDriveFinished(std::string devicePath);

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override;

private:
    // Not running any more, Aborted, pathOfDriveFinished.
    void finishAborted();

    const std::shared_ptr<librarian::Device> m_device;
    const bool m_countOnly;
    librarian::DatabaseInterruptor m_interruptor;
    std::atomic<bool> m_running { true };
    std::atomic<bool> m_hasUnanalyzedTracks { false };
};

Q_DECLARE_METATYPE(std::string)
