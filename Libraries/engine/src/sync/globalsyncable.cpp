#include "engine/sync/globalsyncable.h"

#include "ulvo/approximateequality.h"

#include <QLoggingCategory>

#include <cmath>

namespace
{
Q_LOGGING_CATEGORY(lcGlobalClock, "ulvo.vantor.engine.sync")
} // namespace

GlobalSyncable::GlobalSyncable()
    : m_local(new ulvo::SyncInfo)
{
    m_local->setBeatsPerMinute(kInitialTempo);
    m_local->setSignatureNominator(4.0);
    m_local->setSignatureDenominator(4.0);
    m_local->setCurrentBeat(0.0);
    setMasterPhaseStopped(false);
}

GlobalSyncable::~GlobalSyncable() = default;

double GlobalSyncable::phaseResetDelta(double target, double phase) noexcept
{
    double d = std::fmod(target - phase, kBarLength);
    if (d > kBarLength / 2.0)
        d -= kBarLength;
    else if (d < -kBarLength / 2.0)
        d += kBarLength;
    return d;
}

void GlobalSyncable::setLocalBeat(double beat) noexcept
{
    // The record refuses a beat that is not finite and reports it on idle.
    m_local->setCurrentBeat(beat);
    publishLocalBeat();
}

void GlobalSyncable::publishLocalBeat() noexcept
{
    m_beat.store(m_local->getCurrentBeat(), std::memory_order_relaxed);
    m_phase.store(m_local->getBeatPhase(), std::memory_order_relaxed);
}

void GlobalSyncable::setLocalTempo(double bpm) noexcept
{
    m_local->setBeatsPerMinute(bpm);
    m_tempo.store(m_local->getBeatsPerMinute(), std::memory_order_relaxed);
}

void GlobalSyncable::takeUpPhaseFromMainThread() noexcept
{
    // A plain load first: the exchange (a locked instruction) only when the
    // main thread handed a beat over.
    if (m_beatRequested.load(std::memory_order_relaxed) && m_beatRequested.exchange(false, std::memory_order_acquire))
        setLocalBeat(m_requestedBeat.load(std::memory_order_relaxed));
}

void GlobalSyncable::requestMasterSyncInfo(const ulvo::refptr<ulvo::SyncInfo>& group)
{
    takeUpPhaseFromMainThread();
    const double bpm = tempo();
    m_local->setBeatsPerMinute(bpm);
    if (bpm >= 0.0) {
        const double advance = m_sampleRate > 0.0 ? bpm / (m_sampleRate * 60.0) * m_blockLength : 0.0;
        setLocalBeat(m_local->getCurrentBeat() + advance);
    }
    if (group)
        performPhaseResetIfNeeded(*group);
    if (NetworkSyncControlBase* network = m_network.load(std::memory_order_acquire)) {
        (void)network->setBarPhaseInAudio(m_local->getBeatPhase());
        if (network->isSlave()) {
            const double difference = network->getMasterBarPhaseDifference();
            const double networkTempo = network->tempo();
            if (!ulvo::approximatelyEqual(tempo(), networkTempo))
                setLocalTempo(networkTempo);
            if (std::fabs(difference) >= ulvo::kApproximateAbsoluteTolerance) {
                setLocalBeat(m_local->getCurrentBeat() + difference);
                resetPhaseTo(m_local->getBeatPhase());
            }
        }
    }
    if (group) {
        group->setCurrentBeatFrom(*m_local);
        group->setBeatsPerMinute(tempo());
    }
}

void GlobalSyncable::sync(const ulvo::refptr<ulvo::SyncInfo>& group, bool, int frames)
{
    takeUpPhaseFromMainThread();
    if (group)
        performPhaseResetIfNeeded(*group);
    m_blockLength = static_cast<double>(frames);
    if (group) {
        setLocalTempo(group->getBeatsPerMinute());
        m_local->setCurrentBeatFrom(*group);
        publishLocalBeat();
        if (ulvoAssignments::Midi::MidiSync* midi = m_midiSync.load(std::memory_order_acquire))
            midi->setPhaseAndTempo(m_local->getCurrentBeat(), tempo());
    }
    // Only the audio thread counts: a plain add published by the release
    // store, no locked instruction.
    m_steps.store(m_steps.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void GlobalSyncable::resetPhaseTo(const double& beat)
{
    m_phaseResetTarget.store(beat, std::memory_order_relaxed);
    m_phaseResetPending.store(true, std::memory_order_release);
}

void GlobalSyncable::performPhaseResetIfNeeded(ulvo::SyncInfo& group) noexcept
{
    if (!m_phaseResetPending.load(std::memory_order_acquire))
        return;
    const double target = m_phaseResetTarget.load(std::memory_order_relaxed);
    const double delta = phaseResetDelta(target, m_local->getBeatPhase());
    setLocalBeat(target);
    group.setCurrentBeat(target);
    if (NetworkSyncControlBase* network = m_network.load(std::memory_order_acquire))
        network->phaseResetAppliedToMaster(target, delta);
    m_phaseResetPending.store(false, std::memory_order_relaxed);
}

void GlobalSyncable::audio(const double& sampleRate, unsigned frames) noexcept
{
    m_sampleRate = sampleRate;
    if (sampleRate > 0.0 && frames > 0)
        m_time.store(m_time.load(std::memory_order_relaxed) + frames / sampleRate, std::memory_order_relaxed);
}

void GlobalSyncable::reportProblems()
{
    if (m_local->hasProblems())
        m_local->reportProblems();
}

void GlobalSyncable::setMasterTempo(double bpm)
{
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return;
    m_tempo.store(bpm, std::memory_order_relaxed);
    if (const ulvo::refptr<NetworkSyncControlBase> network = m_networkOwner)
        network->setTempoInBpm(bpm);
}

void GlobalSyncable::setPhase(double beat)
{
    if (!std::isfinite(beat))
        return;
    m_requestedBeat.store(beat, std::memory_order_relaxed);
    m_beatRequested.store(true, std::memory_order_release);
    m_beat.store(beat, std::memory_order_relaxed);
}

void GlobalSyncable::setMidiSync(const ulvo::refptr<ulvoAssignments::Midi::MidiSync>& midiSync)
{
    // The owner keeps the object alive; the audio side reads the plain pointer.
    if (m_midiSyncOwner && m_midiSyncOwner != midiSync) {
        qCWarning(lcGlobalClock) << "A second MIDI sync for the global clock was refused";
        return;
    }
    m_midiSyncOwner = midiSync;
    m_midiSync.store(midiSync.get(), std::memory_order_release);
}

void GlobalSyncable::setNetworkSyncControl(const ulvo::refptr<NetworkSyncControlBase>& network)
{
    if (!network || m_networkOwner == network) {
        if (!network && m_networkOwner)
            qCWarning(lcGlobalClock) << "Removing the network sync control of the global clock was refused";
        return;
    }
    // Only a real control may take a stand-in's place, and only once: the
    // one replaced lives on with the clock, as the audio side may still be
    // calling it.
    if (m_networkOwner && (!m_networkOwner->isStandIn() || network->isStandIn())) {
        qCWarning(lcGlobalClock) << "A second network sync control for the global clock was refused";
        return;
    }
    if (m_networkOwner)
        m_replacedStandIn = m_networkOwner;
    m_networkOwner = network;
    m_network.store(network.get(), std::memory_order_release);
}

bool GlobalSyncable::isSyncedToExternalSource() const
{
    if (const NetworkSyncControlBase* network = m_network.load(std::memory_order_acquire);
        network && network->isSlave())
        return true;
    if (const ulvoAssignments::Midi::MidiSync* midi = m_midiSync.load(std::memory_order_acquire))
        return midi->isSyncStarted();
    return false;
}
