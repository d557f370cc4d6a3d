#pragma once
// The adapter of one identified MIDI device: the state node
// "/Client/Assignments/<device>" with the two document nodes "Assignment"
// and "Device", the device's MIDI thread (started by start, ended by stop),
// and the callback of the device's MIDI inputs, which counts what they
// receive. It reports the thread's document changes to the document nodes
// on the main thread.

#include "assignments/documentnodes.h"
#include "assignments/midithread.h"

#include "devices/ulvodevice.h"
#include "devices/ulvoidentifieddevice.h"

#include "state/statenode.h"

#include "ulvo/ownthreaddeleter.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace ulvoAssignments
{
namespace Midi
{

class DeviceAdapter : public QObject, public RefcountedStateNode, public ulvoDeviceCallback
{
    Q_OBJECT
public:
    static constexpr int kStopTimeoutMs = 10000;

    DeviceAdapter(const ulvo::refptr<ulvoIdentifiedDevice>& device, QStringList presetFolders, QString userFolder,
        ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);
    ~DeviceAdapter() override;

    void start();
    void stop();
    void cleanForDestruction(bool recursive) override;

    Thread* thread() const { return m_thread.get(); }
    float queueStatus() const { return m_thread ? m_thread->queueStatus() : 0.0f; }
    int numberOfSendMessages() const { return m_thread ? m_thread->numberOfSendMessages() : 0; }
    int numberOfReceivedMessages() const { return m_thread ? m_thread->numberOfReceivedMessages() : 0; }

    const ulvo::refptr<ulvoIdentifiedDevice>& device() const { return m_device; }
    Control::Assignments* assignments() const { return m_assignments.get(); }
    Control::Device* deviceNode() const { return m_deviceNode.get(); }

    // ulvoDeviceCallback: the device's MIDI inputs.
    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) override;

private:
    void onAssignmentObjectChanged();
    void onDeviceObjectChanged();

    const ulvo::refptr<ulvoIdentifiedDevice> m_device;
    const QStringList m_presetFolders;
    const QString m_userFolder;
    const std::shared_ptr<MidiCounters> m_counters = std::make_shared<MidiCounters>();
    // Ended by stop; a QObject of the main thread, deleted there.
    ulvo::OwnThreadPtr<Thread> m_thread;
    ulvo::refptr<Control::Assignments> m_assignments;
    ulvo::refptr<Control::Device> m_deviceNode;
    bool m_destroying = false;
};

} // namespace Midi
} // namespace ulvoAssignments
