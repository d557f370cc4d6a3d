#pragma once
// The adapter of one identified MIDI device: the state node
// "/Client/Assignments/<device>" with its control properties ("Reset",
// "Load", "Save", "MidiLog", "EnableMidiLog", "ClearMidiLog",
// "SendMessage", "DeviceInfo", "DeviceName", "RecordAndPlayback"), the
// child nodes "Assignment", "Device" and "Learner", the device's MIDI thread
// (started by start, ended by stop, which saves into the user folder) and
// the callback of the device's MIDI inputs. The input thread hands each
// block to the high-speed receivers and each message to the MIDI thread's
// bounded queue; it never waits for the MIDI thread. The adapter reports
// the thread's document changes to the document nodes on the main thread.

#include "assignments/documentnodes.h"
#include "assignments/highspeedreceiver.h"
#include "assignments/midilearncontrol.h"
#include "assignments/midilog.h"
#include "assignments/midithread.h"
#include "assignments/recordandplayback.h"

#include "devices/ulvodevice.h"
#include "devices/ulvoidentifieddevice.h"

#include "state/statenode.h"

#include "ulvo/ownthreaddeleter.h"

#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace ulvoAssignments
{
namespace Midi
{

class DeviceAdapter : public QObject, public RefcountedStateNode, public ulvoDeviceCallback, public MidiLogListener
{
    Q_OBJECT
public:
    static constexpr int kStopTimeoutMs = 10000;

    // `quit` is the client's quit switch the device's scripts quit through
    // (none: they end the application at once).
    DeviceAdapter(const ulvo::refptr<ulvoIdentifiedDevice>& device, QStringList presetFolders, QString userFolder,
        ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent, ulvo::refptr<Property> quit = {},
        QStringList importPaths = {});
    ~DeviceAdapter() override;

    void start();
    void stop();
    void cleanForDestruction(bool recursive) override;

    Thread* thread() const { return m_thread.get(); }
    float queueStatus() const { return m_thread ? m_thread->queueStatus() : 0.0f; }
    int numberOfSendMessages() const { return m_thread ? m_thread->numberOfSendMessages() : 0; }
    int numberOfReceivedMessages() const { return m_thread ? m_thread->numberOfReceivedMessages() : 0; }

    const ulvo::refptr<ulvoIdentifiedDevice>& device() const { return m_device; }
    MidiLearnControl* learnControl() const { return m_learner.get(); }
    QString getAssignmentNamePrefix() const;
    QUrl assignmentPath(bool useUserAssignment) const;
    QUrl devicePath(bool useUserAssignment) const;
    // The user's copies, named by the device's name: "<folder>/<name>_…".
    QUrl userAssignmentPath() const;
    QUrl userDevicePath() const;

    // A script's own property ".../Custom/<name>" of a state type; null for
    // a name with "/" or a property of another type. Off the adapter's
    // thread the property is returned at once and typed by a queued call.
    ulvo::refptr<Property> createProperty(QString name, int type);

    void addHighSpeedReceiver(HighSpeedReceiver* receiver);
    void removeHighSpeedReceiver(HighSpeedReceiver* receiver);
    // Runs `change` under the receivers' exclusive lock: no input thread is
    // inside a receiver meanwhile.
    void changeReceivers(const std::function<void()>& change);

    void stateChanged(Property* property) override;
    Control::Assignments* assignments() const { return m_assignments.get(); }
    Control::Device* deviceNode() const { return m_deviceNode.get(); }

    MidiLog* midiLog() const { return m_log.get(); }
    RecordAndPlayback* recorder() const { return m_recorder.get(); }
    // MidiLogListener: publishes the monitor's text as "MidiLog".
    void onMidiLogChanged() override;

    // ulvoDeviceCallback: the device's MIDI inputs (and the recorder's playback).
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) override;

private:
    void onAssignmentObjectChanged();
    void onDeviceObjectChanged();
    void onDeviceInfoChanged(const QString& deviceInfo);
    void onRecordAndPlayback();
    void registerProperties();
    void load();
    void save();
    void sendMessage();
    void stopPorts();
    QString userBasePath() const;

    const ulvo::refptr<ulvoIdentifiedDevice> m_device;
    const QStringList m_presetFolders;
    const QString m_userFolder;
    const ulvo::refptr<Property> m_quit;
    const QStringList m_importPaths;
    const std::shared_ptr<MidiCounters> m_counters = std::make_shared<MidiCounters>();
    // Ended by stop; a QObject of the main thread, deleted there.
    ulvo::OwnThreadPtr<Thread> m_thread;
    ulvo::refptr<Control::Assignments> m_assignments;
    ulvo::refptr<Control::Device> m_deviceNode;
    ulvo::refptr<MidiLearnControl> m_learner;
    // The monitor lives on the adapter's thread; input reaches it queued.
    std::unique_ptr<MidiLog> m_log;
    QMetaMethod m_logMidi;
    std::unique_ptr<RecordAndPlayback> m_recorder;
    // The thread as the input (and playback) threads reach it.
    std::atomic<Thread*> m_liveThread { nullptr };
    std::vector<HighSpeedReceiver*> m_receivers;
    std::shared_mutex m_receiversLock;
    ulvo::refptr<Property> m_reset;
    ulvo::refptr<Property> m_load;
    ulvo::refptr<Property> m_save;
    ulvo::refptr<Property> m_midiLog;
    ulvo::refptr<Property> m_enableMidiLog;
    ulvo::refptr<Property> m_clearMidiLog;
    ulvo::refptr<Property> m_sendMessage;
    ulvo::refptr<Property> m_deviceInfo;
    ulvo::refptr<Property> m_deviceName;
    ulvo::refptr<Property> m_recordAndPlayback;
    bool m_destroying = false;
};

} // namespace Midi
} // namespace ulvoAssignments
