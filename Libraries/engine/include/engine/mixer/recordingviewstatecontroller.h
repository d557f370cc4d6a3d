#pragma once
// The recording view's state machine over the mixer's recorder (QML
// "RecordingViewStateController"): the view's buttons and the recorder's
// notifications become events, processed one after the other, in the order
// posted, on the pool, so the recorder's file work never runs on the
// interface thread. Shared by reference count.

#include "ulvo/refcounted.h"
#include "ulvo/taskqueue.h"

#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

class RecorderControl;

class RecordingViewStateController : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isProcessingEvent READ isProcessingEvent NOTIFY isProcessingEventChanged)

public:
    enum State {
        DriveSelect = 1,
        Ready = 2,
        Recording = 3,
        Paused = 4,
        Stopped = 5,
        ClearPrompt = 6,
        FilenamePrompt = 7,
        Result = 8,
    };
    Q_ENUM(State)

    enum Event {
        Back = 1,
        Cancel = 2,
        Clear = 3,
        Close = 4,
        OK = 5,
        Open = 6,
        Pause = 7,
        RecordingDevicesChanged = 8,
        RecordingFailed = 9,
        Resume = 10,
        Save = 11,
        Start = 12,
        Stop = 13,
    };
    Q_ENUM(Event)

    // `recorder` must outlive the controller (null: the view only moves between its states).
    explicit RecordingViewStateController(RecorderControl* recorder);
    ~RecordingViewStateController() override;
    RecordingViewStateController(const RecordingViewStateController&) = delete;
    RecordingViewStateController& operator=(const RecordingViewStateController&) = delete;

    RecorderControl* recorder() const { return m_recorder; }
    // How long an event waits for the recorder's thread to carry out a call.
    static constexpr int kRecorderWaitMs = 30000;
    // Any thread.
    State state() const;
    bool isProcessingEvent() const;
    Q_INVOKABLE QString errorMessage() const;
    // Events still waiting to be processed.
    std::size_t pendingEvents() const { return m_events.pendingCount(); }

    // The next state for `event` in `current`, with the recorder's calls and
    // the signals made; the error and device rules come after it. Pool thread.
    State transition(State current, Event event);

public slots:
    // Queues the event and returns at once.
    void processEvent(RecordingViewStateController::Event event);

signals:
    void stateChanged();
    void isProcessingEventChanged();
    // The view should close.
    void backShouldClose();
    // A recording failed; the error message is set when the recorder gave one.
    void recordingFailed();

private:
    void asyncProcessEvent(Event event);
    void clearErrorMessage(Event event);
    void updateErrorMessage();
    void setIsProcessingEvent(bool processing);
    bool hasErrorMessage() const;
    // The recorder's operations, carried out on the recorder's thread.
    template <class Answer, class Call> Answer callRecorder(Call call, Answer fallback) const;
    void tellRecorder(const std::function<void(RecorderControl&)>& call) const;
    bool askRecorder(const std::function<bool(RecorderControl&)>& call) const;

    RecorderControl* const m_recorder;
    // Events run one at a time, in the order posted.
    ulvo::TaskQueue m_events;
    // Guards the published fields below; never held across a recorder call.
    mutable std::mutex m_mutex;
    State m_state = DriveSelect;
    QString m_errorMessage;
    bool m_processing = false;
};
