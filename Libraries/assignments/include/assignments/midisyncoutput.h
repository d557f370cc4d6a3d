#pragma once
// The MIDI clock output: the state node "MidiSync" below the mapping root
// ("/Client/Assignments/MidiSync"). "Output" lists the MIDI devices that have
// an adapter and selects the one the clock goes to; "Active" starts and
// stops the clock on that device's outputs at the engine's tempo, which the
// global clock hands over on the audio thread (setPhaseAndTempo).

#include "devices/midisync.h"
#include "devices/ulvoidentifieddevice.h"

#include "state/statenode.h"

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
    static constexpr double kDefaultTempo = 120.0;

    MidiSyncOutput(ulvo::INode* parent, StateMap* map);
    ~MidiSyncOutput() override;

    // Keeps a copy and re-applies the current selection of "Output".
    void setMidiDeviceAdapters(const DeviceAdapterMap& adapters);

    void setPhaseAndTempo(double beat, double bpm) noexcept override;
    bool isSyncStarted() const override { return m_started.load(std::memory_order_acquire); }
    void stateChanged(Property* property) override;

    double tempo() const { return m_tempo.load(std::memory_order_relaxed); }
    // The names "Output" offers, in the adapters' order.
    QStringList outputNames() const;

private:
    void applySelection();
    void stopOutputs();
    std::vector<ulvo::refptr<ulvoMidiOutDevice>> selectedOutputs() const;

    DeviceAdapterMap m_adapters;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_output;
    std::vector<ulvo::refptr<ulvoMidiOutDevice>> m_running;
    std::atomic<double> m_tempo { kDefaultTempo };
    std::atomic<bool> m_started { false };
};

} // namespace Midi
} // namespace ulvoAssignments
