#include "engine/mixer/recordingviewstatecontroller.h"

#include "state/statemap.h"

#include "engine/mixer/recordercontrol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <initializer_list>

namespace
{

bool isOneOf(RecordingViewStateController::State state, std::initializer_list<RecordingViewStateController::State> set)
{
    return std::find(set.begin(), set.end(), state) != set.end();
}

// A reference that the controller's queued events hold on the pool, let go
// of on the controller's own thread: a replaced controller whose last holder
// is one of its events dies there, and its connections to the recorder are
// cut where the recorder lives and goes, never on the pool meanwhile.
class HeldOnOwnThread
{
public:
    explicit HeldOnOwnThread(RecordingViewStateController* controller)
        : m_held(controller)
    {
    }
    HeldOnOwnThread(const HeldOnOwnThread&) = default;
    HeldOnOwnThread& operator=(const HeldOnOwnThread&) = delete;
    ~HeldOnOwnThread()
    {
        RecordingViewStateController* const controller = m_held.get();
        if (!controller || controller->thread() == QThread::currentThread() || !QCoreApplication::instance()
            || QCoreApplication::closingDown())
            return;
        QMetaObject::invokeMethod(
            controller, [held = std::move(m_held)] { (void)held; }, Qt::QueuedConnection);
    }

    RecordingViewStateController* operator->() const { return m_held.get(); }

private:
    ulvo::refptr<RecordingViewStateController> m_held;
};

} // namespace

template <class Answer, class Call> Answer RecordingViewStateController::callRecorder(Call call, Answer fallback) const
{
    if (!m_recorder)
        return fallback;
    if (QThread::currentThread() == m_recorder->thread())
        return call(*m_recorder);
    // The recorder belongs to its own (the interface) thread: the call is
    // carried out there while this event waits, bounded.
    struct Shared {
        QSemaphore done;
        Answer result {};
    };
    const auto shared = std::make_shared<Shared>();
    const QPointer<RecorderControl> recorder(m_recorder);
    QMetaObject::invokeMethod(
        m_recorder,
        [shared, recorder, call] {
            if (recorder)
                shared->result = call(*recorder);
            shared->done.release();
        },
        Qt::QueuedConnection);
    if (!shared->done.tryAcquire(1, kRecorderWaitMs)) {
        qWarning() << "RecordingViewStateController: the recorder did not answer in time";
        return fallback;
    }
    return shared->result;
}

void RecordingViewStateController::tellRecorder(const std::function<void(RecorderControl&)>& call) const
{
    (void)callRecorder<bool>(
        [call](RecorderControl& recorder) {
            call(recorder);
            return true;
        },
        false);
}

bool RecordingViewStateController::askRecorder(const std::function<bool(RecorderControl&)>& call) const
{
    return callRecorder<bool>(call, false);
}

RecordingViewStateController::RecordingViewStateController(RecorderControl* recorder)
    : m_recorder(recorder)
{
    if (m_recorder) {
        connect(m_recorder, &RecorderControl::recordingFailed, this, [this] { processEvent(RecordingFailed); });
        connect(m_recorder, &RecorderControl::recordingDevicesChanged, this,
            [this] { processEvent(RecordingDevicesChanged); });
    }
}

RecordingViewStateController::~RecordingViewStateController() = default;

RecordingViewStateController::State RecordingViewStateController::state() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

bool RecordingViewStateController::isProcessingEvent() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_processing;
}

QString RecordingViewStateController::errorMessage() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorMessage;
}

bool RecordingViewStateController::hasErrorMessage() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_errorMessage.isEmpty();
}

void RecordingViewStateController::processEvent(RecordingViewStateController::Event event)
{
    // Each queued call holds the controller, so a replaced one finishes its events.
    const HeldOnOwnThread self(this);
    if (!m_events.pushAndReportEmptyQueue({ this, [self, event] { self->asyncProcessEvent(event); } }))
        return;
    // The first event of an idle queue starts the chain on the pool, never on the caller's thread.
    QThreadPool::globalInstance()->start([self] { self->m_events.runNext(); });
}

void RecordingViewStateController::setIsProcessingEvent(bool processing)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_processing == processing)
            return;
        m_processing = processing;
    }
    emit isProcessingEventChanged();
}

void RecordingViewStateController::clearErrorMessage(Event event)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == Result && (event == Back || event == Close || event == OK))
        m_errorMessage.clear();
}

void RecordingViewStateController::updateErrorMessage()
{
    // Taken in any case; the first error stays the one shown.
    const QString taken
        = callRecorder<QString>([](RecorderControl& recorder) { return recorder.consumeErrorMessage(); }, QString());
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_errorMessage.isEmpty() && !taken.isEmpty())
        m_errorMessage = taken;
}

void RecordingViewStateController::asyncProcessEvent(Event event)
{
    setIsProcessingEvent(true);
    // Processing ends with the routine, also when a recorder call throws.
    struct EndProcessing {
        RecordingViewStateController* controller;
        ~EndProcessing() { controller->setIsProcessingEvent(false); }
    } end { this };

    clearErrorMessage(event);
    const State current = state();
    State next = transition(current, event);
    updateErrorMessage();
    if (next == Ready && !askRecorder([](RecorderControl& recorder) { return recorder.deviceIsSet(); }))
        next = DriveSelect;
    if (hasErrorMessage()) {
        next = Result;
        tellRecorder([](RecorderControl& recorder) { recorder.deselectDevice(); });
    }
    bool changed = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        changed = m_state != next;
        m_state = next;
    }
    if (changed)
        emit stateChanged();
}

RecordingViewStateController::State RecordingViewStateController::transition(State current, Event event)
{
    const auto deviceSet = [this] { return askRecorder([](RecorderControl& r) { return r.deviceIsSet(); }); };
    const auto selectUnique
        = [this] { return askRecorder([](RecorderControl& r) { return r.trySelectUniqueDevice(); }); };
    switch (event) {
    case Back:
        if (isOneOf(current, { ClearPrompt, FilenamePrompt }))
            return Stopped;
        if (current == Ready) {
            if (askRecorder([](RecorderControl& r) { return r.availableDevicesCount() == 1; })) {
                emit backShouldClose();
                return Ready;
            }
            return DriveSelect;
        }
        emit backShouldClose();
        return current;
    case Cancel:
        return isOneOf(current, { ClearPrompt, FilenamePrompt }) ? Stopped : current;
    case Clear:
        return current == Stopped ? ClearPrompt : current;
    case Close:
        return current == Result ? Ready : current;
    case OK:
        if (current == Result)
            return Ready;
        if (current == FilenamePrompt) {
            tellRecorder([](RecorderControl& r) { r.saveRecording(); });
            return Result;
        }
        if (current == ClearPrompt) {
            tellRecorder([](RecorderControl& r) { r.clearRecording(true); });
            return Ready;
        }
        return current;
    case Open:
        if (!isOneOf(current, { DriveSelect, Ready }))
            return current;
        if (selectUnique())
            return Ready;
        tellRecorder([](RecorderControl& r) { r.deselectDevice(); });
        return DriveSelect;
    case Pause:
        if (current != Recording)
            return current;
        tellRecorder([](RecorderControl& r) { r.pauseRecording(); });
        return Paused;
    case RecordingDevicesChanged:
        if (isOneOf(current, { Recording, Paused, Stopped, ClearPrompt, FilenamePrompt })) {
            if (deviceSet())
                return current;
            // The drive went: what was recorded so far is kept.
            tellRecorder([](RecorderControl& r) { r.clearRecording(false); });
            return Result;
        }
        if (!isOneOf(current, { DriveSelect, Ready }))
            return current;
        if (selectUnique())
            return Ready;
        return deviceSet() ? Ready : DriveSelect;
    case RecordingFailed:
        updateErrorMessage();
        emit recordingFailed();
        return DriveSelect;
    case Resume:
        if (current != Paused)
            return current;
        tellRecorder([](RecorderControl& r) { r.resumeRecording(); });
        return Recording;
    case Save:
        return current == Stopped ? FilenamePrompt : current;
    case Start:
        if (current != Ready)
            return current;
        tellRecorder([](RecorderControl& r) { r.startRecording(); });
        return Recording;
    case Stop:
        if (!isOneOf(current, { Recording, Paused }))
            return current;
        tellRecorder([](RecorderControl& r) { r.stopRecording(false); });
        return Stopped;
    }
    return current;
}
