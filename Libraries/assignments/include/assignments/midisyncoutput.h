#pragma once
// The MIDI clock output: the state node "MidiSync" below the mapping root
// ("/Client/Assignments/MidiSync"). "State" chooses the mode ("OFF",
// "MASTER"), "Devices" a device with outputs and "Ports" one of its output
// ports (a device with one port has it taken at once). "Start" arms the
// clock for the next bar line of the engine's global clock, which hands
// beat and tempo over on the audio thread (setPhaseAndTempo); the start
// request goes out phaseOffset beats early, so that after the port's start
// latency, the audio buffer and less the manual compensation (the
// MidiClockOutputCompensation preference) the first clock falls on the bar
// line. "Restart" re-arms a running clock; a change of the master tempo
// lock stops it.
//
// The audio thread takes no lock, allocates and logs nothing: what it shares
// with the main thread are atomics; the output is handed to it as an atomic
// pointer whose old device is released only once the audio thread is out of
// its block; "WaitingForDownBeat" going off there is an atomic flag that the
// main thread mirrors into the property in idle().

#include "assignments/assignmentspreferences.h"

#include "devices/midisync.h"
#include "devices/ulvoidentifieddevice.h"
#include "devices/ulvomididevice.h"

#include "state/statenode.h"

#include <QString>

#include <atomic>
#include <map>

namespace ulvoAssignments
{
namespace Midi
{

class DeviceAdapter;

using DeviceAdapterMap = std::map<ulvo::refptr<ulvoIdentifiedDevice>, ulvo::refptr<DeviceAdapter>>;

class MidiSyncOutput : public RefcountedStateNode, public MidiSync
{
public:
    enum class SyncState : std::int32_t { Off = 0, Master = 1, Slave = 2 };

    static const QString kMidiSyncEmptyEntry;
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr double kDefaultBufferSize = 512.0;

    // The node under `parent` (the mapping root); the compensation follows
    // `preferences`.
    MidiSyncOutput(ulvo::INode* parent, StateMap* map, const AssignmentsPreferences& preferences);
    ~MidiSyncOutput() override;

    // Main thread: a copy of the mapping root's device map; rebuilds
    // Devices and Ports (which stops the clock on the current output).
    void setMidiDeviceAdapters(const DeviceAdapterMap& adapters);

    // Audio thread, once per block.
    void setPhaseAndTempo(double phase, double tempo) noexcept override;
    bool isSyncStarted() const override;

    void startSync(double tempo);
    void stopSync();
    // Disarms and stops.
    void disableSync();
    void updateBufferSizeCompensation();
    void updateManualLatencyCompensation();
    // Main thread: mirrors what the audio thread changed into the properties.
    void idle();

    void stateChanged(Property* property) override;
    void cleanForDestruction(bool recursive) override;

    // Readers for the tool and the tests.
    double phaseOffset() const { return m_phaseOffset.load(std::memory_order_relaxed); }
    double lastTempo() const { return m_lastTempo.load(std::memory_order_relaxed); }
    double sampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    double bufferSize() const { return m_bufferSize.load(std::memory_order_relaxed); }
    bool waitingForDownBeat() const { return m_waitingForDownBeat.load(std::memory_order_acquire); }
    SyncState syncState() const { return static_cast<SyncState>(m_syncState.load(std::memory_order_acquire)); }
    // Fuzzy comparison of doubles, as Qt's qFuzzyCompare.
    static bool sameValue(double a, double b) noexcept;

private:
    void midiSyncStateChanged(SyncState state);
    void midiSyncDeviceChanged(int index);
    void midiSyncPortChanged(const QString& port);
    void midiSyncStartToggled();
    void midiSyncRestartToggled();
    void setWaitingForDownBeat(bool value);
    void setPhaseAndTempoMaster(double phase, double tempo, bool tempoChanged) noexcept;
    void setOutputPort(const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port);
    void stopOutputClock();
    void setActive(bool on);
    void setMasterTempoLock();
    ulvo::refptr<Property> observe(StateMap* map, const char* path);
    void stopObserving();

    DeviceAdapterMap m_adapters;
    ulvo::refptr<ulvoIdentifiedDevice> m_selectedDevice;
    ulvo::refptr<ulvoIdentifiedMidiOutPort> m_outputPort;
    // The main thread's strong reference to the output's device; the audio
    // thread reads m_audioOutput only.
    ulvo::refptr<ulvoMidiOutDevice> m_outputDevice;
    std::atomic<ulvoMidiOutDevice*> m_audioOutput { nullptr };
    // Readers of m_audioOutput now (the audio thread's block, isSyncStarted).
    mutable std::atomic<int> m_outputReaders { 0 };

    ulvo::refptr<Property> m_ports;
    ulvo::refptr<Property> m_devices;
    ulvo::refptr<Property> m_state;
    ulvo::refptr<Property> m_start;
    ulvo::refptr<Property> m_restart;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_waitingProperty;
    ulvo::refptr<Property> m_bufferCompensation;
    ulvo::refptr<Property> m_masterTempoLock;
    ulvo::refptr<Property> m_sampleRates;
    ulvo::refptr<Property> m_bufferSizes;
    ulvo::refptr<Property> m_manualCompensation;

    std::atomic<std::int32_t> m_syncState { 0 };
    std::atomic<double> m_sampleRate { kDefaultSampleRate };
    std::atomic<double> m_bufferSize { kDefaultBufferSize };
    std::atomic<double> m_bufferLatency { kDefaultBufferSize / kDefaultSampleRate };
    std::atomic<double> m_manualLatency { 0.0 };
    std::atomic<double> m_phaseOffset { 0.0 };
    std::atomic<double> m_lastPhase { 0.0 };
    std::atomic<double> m_lastTempo { 0.0 };
    std::atomic<std::int32_t> m_manualLatencyMs { 0 };
    std::atomic<bool> m_waitingForDownBeat { false };
    std::atomic<bool> m_bufferCompensationEnabled { true };
    std::atomic<bool> m_compensationDirty { true };
};

} // namespace Midi
} // namespace ulvoAssignments
