#include "libjobs/collection/getunanalyzedfilesofdevicejob.h"

#include "libjobs/libraryjobconventions.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"

#include <utility>
#include <vector>

GetUnanalyzedFilesOfDeviceJob::GetUnanalyzedFilesOfDeviceJob(
    std::shared_ptr<librarian::Device> device, bool countOnly, QObject* parent)
    : QObject(parent)
    , m_device(std::move(device))
    , m_countOnly(countOnly)
{
    registerMetaTypes();
}

void GetUnanalyzedFilesOfDeviceJob::registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<std::string>("std::string");
        qRegisterMetaType<QVector<qint64>>("QVector<qint64>");
        return true;
    }();
    (void)registered;
}

std::string GetUnanalyzedFilesOfDeviceJob::getDevicePath() const
{
    return m_device ? m_device->getPath() : std::string();
}

void GetUnanalyzedFilesOfDeviceJob::requestAbort()
{
    Job::requestAbort();
    m_interruptor.interrupt();
}

void GetUnanalyzedFilesOfDeviceJob::finishAborted()
{
    m_running.store(false, std::memory_order_release);
    setStatus(Status_Aborted);
    emit pathOfDriveFinished(getDevicePath());
}

void GetUnanalyzedFilesOfDeviceJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    const std::atomic<bool>& abort = shouldAbort(self);
    if (abort) {
        finishAborted();
        return;
    }
    reportProgress(self, LibraryJobs::kIndeterminateProgress);

    // A drive without a library has nothing to search.
    std::shared_ptr<librarian::TrackCollection> found;
    const bool hasLibrary = m_device && m_device->getDatabase(librarian::NormalDatabase);
    if (hasLibrary)
        found = m_device->getAllUnanalyzedTracks(librarian::NormalDatabase, m_interruptor);
    if (hasLibrary && !found && !abort) {
        // A library that could not be read reports nothing, not "none left".
        m_running.store(false, std::memory_order_release);
        setError(QStringLiteral("Unanalyzed tracks not found"),
            QStringLiteral("The library on %1 could not be read.").arg(QString::fromStdString(getDevicePath())));
        emit pathOfDriveFinished(getDevicePath());
        setStatus(Status_Failed);
        return;
    }
    if (found) {
        m_hasUnanalyzedTracks.store(found->size() > 0, std::memory_order_release);
        if (abort) {
            finishAborted();
            return;
        }
        if (m_countOnly) {
            m_running.store(false, std::memory_order_release);
            emit numberToAnalyze(getDevicePath(), static_cast<int>(found->size()));
        } else {
            const std::vector<long long> ids = found->getData();
            m_running.store(false, std::memory_order_release);
            emit tracksToAnalyze(QVector<qint64>(ids.begin(), ids.end()));
        }
    }
    if (abort) {
        finishAborted();
        return;
    }
    m_running.store(false, std::memory_order_release);
    emit pathOfDriveFinished(getDevicePath());
    setStatus(Status_Success);
}
