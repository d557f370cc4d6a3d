#include "state/statemap.h"
#include "assignments/midisyncoutput.h"

#include "assignments/deviceadapter.h"

#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace ulvoAssignments
{
namespace Midi
{

namespace
{

using StringListTranslatorUtils::currentIndexFromState;
using StringListTranslatorUtils::entryText;

constexpr const char* kMasterTempoLockPath = "/Engine/Master/MasterTempoLock";
constexpr const char* kSampleRatesPath = "/Host/AudioDeviceSampleRates";
constexpr const char* kBufferSizesPath = "/Host/AudioDeviceBufferSizes";

template <class T> T* translatorOf(const ulvo::refptr<Property>& property)
{
    return property ? dynamic_cast<T*>(property->translator().get()) : nullptr;
}

// The current entry of a string list as a number; false when it is none.
bool currentNumber(const ulvo::refptr<Property>& property, double& value)
{
    const State& state = property->state();
    const int index = currentIndexFromState(state);
    bool ok = false;
    const double number = entryText(state, index).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number <= 0.0)
        return false; // a rate or size of 0 would divide by zero: the old one stays
    value = number;
    return true;
}

} // namespace

const QString MidiSyncOutput::kMidiSyncEmptyEntry = QStringLiteral("NONE");

bool MidiSyncOutput::sameValue(double a, double b) noexcept
{
    return std::abs(a - b) * 1000000000000.0 <= std::min(std::abs(a), std::abs(b));
}

MidiSyncOutput::MidiSyncOutput(ulvo::INode* parent, StateMap* map, const AssignmentsPreferences& preferences)
    : RefcountedStateNode(parent, "MidiSync", map, true)
{
    const int kept = Observe | Listed;
    m_ports = registerProperty("Ports", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), kept);
    m_devices
        = registerProperty("Devices", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), kept);
    m_state = registerProperty(
        "State", StringListTranslator::createInitialState(0, 0, QStringList { "OFF", "MASTER" }, 0, false), kept);
    m_start
        = registerProperty("Start", ActionTriggerTranslator::createInitialState(false, false, "OFF", "ON"), Observe);
    m_restart
        = registerProperty("Restart", ActionTriggerTranslator::createInitialState(false, false, "OFF", "ON"), Observe);
    m_active = registerProperty(
        "Active", TwoStateTranslator::createInitialState(false, false, "OFF", "ON", false), Observe | Force);
    m_waitingProperty = registerProperty(
        "WaitingForDownBeat", TwoStateTranslator::createInitialState(false, false, "OFF", "ON", false), Force);
    m_masterTempoLock = observe(map, kMasterTempoLockPath);
    m_bufferCompensation = registerProperty("BufferLatencyCompensationEnabled",
        StringListTranslator::createInitialState(0, 0, QStringList { "Enabled", "Disabled" }, 0, false),
        Observe | Force);
    m_sampleRates = observe(map, kSampleRatesPath);
    m_bufferSizes = observe(map, kBufferSizesPath);
    m_manualCompensation = preferences.property(AssignmentsPreference::MidiClockOutputCompensation);
    if (m_manualCompensation)
        m_manualCompensation->addObserver(this);
    // The values that are there already.
    for (Property* property : { m_sampleRates.get(), m_bufferSizes.get(), m_manualCompensation.get() })
        if (property)
            stateChanged(property);
    m_syncState.store(std::clamp(currentIndexFromState(m_state->state()), 0, 1), std::memory_order_release);
    updateBufferSizeCompensation();
}

MidiSyncOutput::~MidiSyncOutput()
{
    stopObserving();
    stopOutputClock();
}

void MidiSyncOutput::cleanForDestruction(bool recursive)
{
    stopObserving();
    stopOutputClock();
    setOutputPort({});
    RefcountedStateNode::cleanForDestruction(recursive);
}

ulvo::refptr<Property> MidiSyncOutput::observe(StateMap* map, const char* path)
{
    if (!map)
        return {};
    ulvo::refptr<Property> property = map->getProperty(path);
    property->addObserver(this);
    return property;
}

void MidiSyncOutput::stopObserving()
{
    for (ulvo::refptr<Property>* property :
        { &m_masterTempoLock, &m_sampleRates, &m_bufferSizes, &m_manualCompensation })
        if (*property) {
            (*property)->removeObserver(this);
            *property = {};
        }
}

// --- output ----------------------------------------------------------------

void MidiSyncOutput::setOutputPort(const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port)
{
    ulvo::refptr<ulvoMidiOutDevice> device = port ? port->device.lock() : ulvo::refptr<ulvoMidiOutDevice>();
    m_audioOutput.store(device.get(), std::memory_order_seq_cst);
    // The audio thread may still use the old device within its block: it
    // is released only once that block is over.
    while (m_outputReaders.load(std::memory_order_seq_cst) > 0)
        std::this_thread::yield();
    m_outputPort = port;
    m_outputDevice = std::move(device);
    m_compensationDirty.store(true, std::memory_order_release);
}

void MidiSyncOutput::stopOutputClock()
{
    if (m_outputDevice && m_outputDevice->isSyncStarted())
        m_outputDevice->stopSync();
}

bool MidiSyncOutput::isSyncStarted() const
{
    // Any thread: the audio thread's own view of the output.
    m_outputReaders.fetch_add(1, std::memory_order_seq_cst);
    const ulvoMidiOutDevice* device = m_audioOutput.load(std::memory_order_seq_cst);
    const bool started = device && device->isSyncStarted();
    m_outputReaders.fetch_sub(1, std::memory_order_seq_cst);
    return started;
}

void MidiSyncOutput::startSync(double tempo)
{
    if (syncState() == SyncState::Master && m_outputDevice)
        m_outputDevice->startSync(tempo);
}

void MidiSyncOutput::stopSync()
{
    stopOutputClock();
}

void MidiSyncOutput::disableSync()
{
    if (waitingForDownBeat())
        setWaitingForDownBeat(false);
    stopSync();
}

void MidiSyncOutput::updateBufferSizeCompensation()
{
    m_bufferLatency.store(bufferSize() / sampleRate(), std::memory_order_relaxed);
    m_compensationDirty.store(true, std::memory_order_release);
}

void MidiSyncOutput::updateManualLatencyCompensation()
{
    m_manualLatency.store(m_manualLatencyMs.load(std::memory_order_relaxed) / 1000.0, std::memory_order_relaxed);
    m_compensationDirty.store(true, std::memory_order_release);
}

// --- main thread -----------------------------------------------------------

void MidiSyncOutput::setWaitingForDownBeat(bool value)
{
    m_waitingForDownBeat.store(value, std::memory_order_release);
    if (auto* waiting = translatorOf<TwoStateTranslator>(m_waitingProperty); waiting && waiting->state() != value)
        waiting->toggle(value);
}

void MidiSyncOutput::idle()
{
    if (isCleaned())
        return;
    const bool waiting = waitingForDownBeat();
    if (auto* property = translatorOf<TwoStateTranslator>(m_waitingProperty); property && property->state() != waiting)
        property->toggle(waiting);
}

void MidiSyncOutput::setActive(bool on)
{
    if (auto* active = translatorOf<TwoStateTranslator>(m_active); active && active->state() != on)
        active->toggle(on);
}

void MidiSyncOutput::setMasterTempoLock()
{
    if (auto* lock = translatorOf<TwoStateTranslator>(m_masterTempoLock); lock && !lock->state())
        lock->toggle(true);
}

void MidiSyncOutput::setMidiDeviceAdapters(const DeviceAdapterMap& adapters)
{
    if (adapters != m_adapters)
        m_adapters = adapters;
    // The mode change rebuilds the lists for the new map.
    midiSyncStateChanged(syncState());
}

void MidiSyncOutput::midiSyncStateChanged(SyncState state)
{
    auto* ports = translatorOf<StringListTranslator>(m_ports);
    if (ports && ports->numStrings() > 0)
        ports->setCurrentIdx(0);
    QStringList names { kMidiSyncEmptyEntry };
    if (state != SyncState::Off)
        for (const auto& [device, adapter] : m_adapters) {
            if (!device)
                continue;
            const bool offers = state == SyncState::Master ? !device->outputs.empty() : !device->inputs.empty();
            if (offers)
                names.append(QString::fromStdString(device->name()));
        }
    if (auto* devices = translatorOf<StringListTranslator>(m_devices))
        devices->setQStringListWithIndex(names, 0, 0);
    midiSyncDeviceChanged(0);
}

void MidiSyncOutput::midiSyncDeviceChanged(int index)
{
    QStringList names { kMidiSyncEmptyEntry };
    const SyncState state = syncState();
    if (index > 0 && state != SyncState::Off) {
        const std::string wanted = entryText(m_devices->state(), index).toStdString();
        for (const auto& [device, adapter] : m_adapters) {
            if (!device || device->name() != wanted)
                continue;
            m_selectedDevice = device;
            if (state == SyncState::Master)
                for (const auto& port : device->outputs)
                    names.append(QString::fromStdString(port->name));
            else
                for (const auto& port : device->inputs)
                    names.append(QString::fromStdString(port->name));
            break;
        }
        if (names.size() == 2)
            names.removeFirst(); // a lone port is taken at once
    }
    if (auto* ports = translatorOf<StringListTranslator>(m_ports))
        ports->setQStringListWithIndex(names, 0, 0);
    midiSyncPortChanged(names.first());
}

void MidiSyncOutput::midiSyncPortChanged(const QString& port)
{
    const SyncState state = syncState();
    if (state == SyncState::Off || port == kMidiSyncEmptyEntry) {
        if (m_outputPort) {
            stopOutputClock();
            setOutputPort({});
        }
        return;
    }
    if (state != SyncState::Master || !m_selectedDevice)
        return;
    const std::string wanted = port.toStdString();
    for (const auto& candidate : m_selectedDevice->outputs) {
        if (!candidate || candidate->name != wanted)
            continue;
        stopOutputClock();
        setOutputPort(candidate);
        return;
    }
}

void MidiSyncOutput::midiSyncStartToggled()
{
    auto* active = translatorOf<TwoStateTranslator>(m_active);
    if (active && active->state()) {
        if (waitingForDownBeat())
            setWaitingForDownBeat(false);
        stopOutputClock();
        setActive(false);
        return;
    }
    setMasterTempoLock();
    m_lastPhase.store(0.0, std::memory_order_relaxed);
    setWaitingForDownBeat(true);
    setActive(true);
}

void MidiSyncOutput::midiSyncRestartToggled()
{
    if (!m_outputDevice || !m_outputDevice->isSyncStarted())
        setMasterTempoLock();
    m_lastPhase.store(0.0, std::memory_order_relaxed);
    setWaitingForDownBeat(true);
    setActive(true);
}

void MidiSyncOutput::stateChanged(Property* property)
{
    if (isCleaned() || !property)
        return;
    if (property == m_state.get()) {
        const int index = std::clamp(currentIndexFromState(m_state->state()), 0, 2);
        m_syncState.store(index, std::memory_order_release);
        midiSyncStateChanged(static_cast<SyncState>(index));
    } else if (property == m_devices.get()) {
        midiSyncDeviceChanged(currentIndexFromState(m_devices->state()));
    } else if (property == m_ports.get()) {
        const State& ports = m_ports->state();
        midiSyncPortChanged(entryText(ports, currentIndexFromState(ports)));
    } else if (property == m_start.get()) {
        if (auto* trigger = translatorOf<TwoStateTranslator>(m_start); trigger && trigger->state()) {
            midiSyncStartToggled();
            trigger->toggle(false);
        }
    } else if (property == m_restart.get()) {
        if (auto* trigger = translatorOf<TwoStateTranslator>(m_restart); trigger && trigger->state()) {
            midiSyncRestartToggled();
            trigger->toggle(false);
        }
    } else if (property == m_sampleRates.get()) {
        double rate = 0.0;
        if (currentNumber(m_sampleRates, rate) && !sameValue(rate, sampleRate())) {
            m_sampleRate.store(rate, std::memory_order_relaxed);
            updateBufferSizeCompensation();
        }
    } else if (property == m_bufferSizes.get()) {
        double size = 0.0;
        if (currentNumber(m_bufferSizes, size) && !sameValue(size, bufferSize())) {
            m_bufferSize.store(size, std::memory_order_relaxed);
            updateBufferSizeCompensation();
        }
    } else if (property == m_bufferCompensation.get()) {
        m_bufferCompensationEnabled.store(
            currentIndexFromState(m_bufferCompensation->state()) == 0, std::memory_order_relaxed);
        m_compensationDirty.store(true, std::memory_order_release);
    } else if (property == m_manualCompensation.get()) {
        if (m_manualCompensation->state().type() == IntegerTranslator::kStateType) {
            m_manualLatencyMs.store(
                IntegerTranslator::getValueFromState(m_manualCompensation->state()), std::memory_order_relaxed);
            updateManualLatencyCompensation();
        }
    } else if (property == m_masterTempoLock.get()) {
        auto* active = translatorOf<TwoStateTranslator>(m_active);
        if (active && active->state()) {
            if (waitingForDownBeat())
                setWaitingForDownBeat(false);
            stopOutputClock();
            setActive(false);
        }
    }
}

// --- audio thread ----------------------------------------------------------

void MidiSyncOutput::setPhaseAndTempo(double phase, double tempo) noexcept
{
    m_outputReaders.fetch_add(1, std::memory_order_seq_cst);
    const bool tempoChanged = !sameValue(tempo, m_lastTempo.load(std::memory_order_relaxed));
    if (syncState() == SyncState::Master && std::isfinite(phase) && std::isfinite(tempo) && tempo > 0.0)
        setPhaseAndTempoMaster(phase, tempo, tempoChanged);
    m_lastTempo.store(tempo, std::memory_order_relaxed);
    m_outputReaders.fetch_sub(1, std::memory_order_seq_cst);
}

void MidiSyncOutput::setPhaseAndTempoMaster(double phase, double tempo, bool tempoChanged) noexcept
{
    ulvoMidiOutDevice* device = m_audioOutput.load(std::memory_order_seq_cst);
    if (!device)
        return;
    const bool waiting = m_waitingForDownBeat.load(std::memory_order_acquire);
    if (waiting && (m_compensationDirty.exchange(false, std::memory_order_acq_rel) || tempoChanged)) {
        double latency = device->syncStartLatencyWithTempo(tempo);
        if (m_bufferCompensationEnabled.load(std::memory_order_relaxed))
            latency += m_bufferLatency.load(std::memory_order_relaxed);
        latency -= m_manualLatency.load(std::memory_order_relaxed);
        m_phaseOffset.store(tempo / 60.0 * latency, std::memory_order_relaxed);
    }
    const double position = std::fmod(phase + m_phaseOffset.load(std::memory_order_relaxed), 4.0);
    const bool started = device->isSyncStarted();
    if (!waiting) {
        if (!started)
            return;
        if (tempoChanged)
            device->updateSync(tempo);
        m_lastPhase.store(position, std::memory_order_relaxed);
        return;
    }
    if (position < m_lastPhase.load(std::memory_order_relaxed)) {
        device->startSync(tempo);
        // The property follows on the main thread (idle).
        m_waitingForDownBeat.store(false, std::memory_order_release);
    }
    m_lastPhase.store(position, std::memory_order_relaxed);
}

} // namespace Midi
} // namespace ulvoAssignments
