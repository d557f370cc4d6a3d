#include "library/track/itrackdatasignalmapper.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

#include <utility>

namespace
{

// The last reference to a track data on its way to the main thread. One
// queued after the main loop has ended is run by the owner of the thread
// that queued it (runReleasesLeftPastTheMainLoop). A release that still
// never runs goes with the application object, while Qt holds the main
// thread's list of posted events: track data (a QObject) ended there would
// wait on that lock for ever. The reference is then let go without ending
// the track data; the process is ending.
class QueuedRelease
{
public:
    explicit QueuedRelease(ulvo::refptr<ITrackData> trackData)
        : m_trackData(std::move(trackData))
    {
    }
    QueuedRelease(QueuedRelease&&) noexcept = default;
    QueuedRelease& operator=(QueuedRelease&&) noexcept = default;
    QueuedRelease(const QueuedRelease&) = delete;
    QueuedRelease& operator=(const QueuedRelease&) = delete;
    ~QueuedRelease()
    {
        if (m_trackData && QCoreApplication::closingDown())
            static_cast<void>(m_trackData.detach());
    }

    void operator()() { m_trackData.reset(); }

private:
    ulvo::refptr<ITrackData> m_trackData;
};

} // namespace

ITrackDataSignalMapper::ITrackDataSignalMapper(ulvo::refptr<ITrackData> trackData, QObject* parent)
    : QObject(parent)
    , m_trackData(std::move(trackData))
{
    registerMetaTypes();
    ITrackData* data = m_trackData.get();
    if (!data)
        return;
    connect(data, &ITrackData::detectionStarted, this, &ITrackDataSignalMapper::onDetectionStarted);
    connect(data, &ITrackData::detectionFinished, this, &ITrackDataSignalMapper::onDetectionFinished);
    connect(data, &ITrackData::detectionStopped, this, &ITrackDataSignalMapper::onDetectionStopped);
    connect(data, &ITrackData::detectionProgress, this, &ITrackDataSignalMapper::onDetectionProgress);
    connect(data, &ITrackData::detectionError, this, &ITrackDataSignalMapper::onDetectionError);
}

ITrackDataSignalMapper::~ITrackDataSignalMapper()
{
    if (m_trackData)
        QObject::disconnect(m_trackData.get(), nullptr, this, nullptr);
    releaseOnMainThread(m_trackData);
}

void ITrackDataSignalMapper::releaseOnMainThread(ulvo::refptr<ITrackData>& trackData)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!trackData || !application || QThread::currentThread() == application->thread()) {
        trackData.reset();
        return;
    }
    QMetaObject::invokeMethod(application, QueuedRelease(std::move(trackData)), Qt::QueuedConnection);
    trackData = nullptr;
}

void ITrackDataSignalMapper::runReleasesLeftPastTheMainLoop()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread() || application->thread()->loopLevel() != 0)
        return;
    QCoreApplication::sendPostedEvents(application, QEvent::MetaCall);
}

void ITrackDataSignalMapper::registerMetaTypes()
{
    static const int registered = qRegisterMetaType<int64_t>("int64_t");
    (void)registered;
}

void ITrackDataSignalMapper::onDetectionStarted()
{
    emit detectionStarted(m_trackData->path());
}

void ITrackDataSignalMapper::onDetectionStopped()
{
    const int64_t id = m_trackData->trackID();
    emit detectionStopped(id, m_trackData->path());
}

void ITrackDataSignalMapper::onDetectionFinished(double bpm)
{
    const int64_t id = m_trackData->trackID();
    emit detectionFinished(id, m_trackData->path(), bpm);
}

void ITrackDataSignalMapper::onDetectionProgress(double progress)
{
    const int64_t id = m_trackData->trackID();
    emit detectionProgress(id, m_trackData->path(), progress);
}

void ITrackDataSignalMapper::onDetectionError()
{
    const int64_t id = m_trackData->trackID();
    emit detectionError(id, m_trackData->path());
}
