#include "engine/deck/scratch/scratchcontrol.h"

#include "engine/preferences/enginepreferences.h"

#include "engine/deck/deckcontrol.h"
#include "engine/deck/scratch/jogwheelscratchcontrol.h"
#include "engine/deck/scratch/motorizedplatterscratchcontrol.h"
#include "engine/deck/scratch/mousescratchcontrol.h"
#include "engine/deck/scratch/scratchcontrolbase.h"
#include "engine/deck/scratchreceiver.h"

#include "state/files/configuration.h"
#include "state/statemap.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cassert>
#include <cmath>

Q_LOGGING_CATEGORY(lcScratch, "ulvo.vantor.engine.scratch")

namespace
{
// Warnings of the audio side are logged from idle at most this often.
constexpr std::chrono::seconds kWarningInterval { 5 };
} // namespace

ScratchControl::ScratchControl(
    DeckControl* deck, unsigned deckIndex, StateMap* map, const EnginePreferences& preferences)
    : ScratchControl(deck, deck, deckIndex, map, preferences)
{
}

ScratchControl::ScratchControl(
    ulvo::INode* deckNode, unsigned deckIndex, StateMap* map, const EnginePreferences& preferences)
    : ScratchControl(deckNode, nullptr, deckIndex, map, preferences)
{
}

ScratchControl::ScratchControl(
    ulvo::INode* deckNode, DeckControl* deck, unsigned deckIndex, StateMap* map, const EnginePreferences& preferences)
    : RefcountedStateNode(deckNode, std::string(), map, false)
    , m_deck(deck)
    , m_deckIndex(deckIndex)
{
    setup(deckIndex, preferences);
}

ScratchControl::~ScratchControl()
{
    m_motorized = nullptr;
    m_connected.store(nullptr, std::memory_order_release);
    m_sources.clear();
}

void ScratchControl::setup(unsigned deckIndex, const EnginePreferences& preferences)
{
    StateMap* const map = stateMap().get();
    m_sources.push_back(
        ulvo::refptr<ScratchControlBase>(new JogWheelScratchControl(this, std::string(), map, preferences)));
    m_sources.push_back(
        ulvo::refptr<ScratchControlBase>(new MouseScratchControl(this, std::string(), map, preferences)));
    if (map && Configuration::motorizedPlatters(map)) {
        ulvo::refptr<MotorizedPlatterScratchControl> motorized(
            new MotorizedPlatterScratchControl(this, std::string(), deckIndex, map, preferences));
        m_motorized = motorized.get();
        m_sources.push_back(ulvo::refptr<ScratchControlBase>(motorized.get()));
    }
}

void ScratchControl::cleanForDestruction(bool recursive)
{
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        source->cleanForDestruction(recursive);
    RefcountedStateNode::cleanForDestruction(recursive);
}

ulvo::refptr<JogWheelScratchControl> ScratchControl::jogWheel() const
{
    return ulvo::refptr<JogWheelScratchControl>(static_cast<JogWheelScratchControl*>(m_sources.at(0).get()));
}

ulvo::refptr<MouseScratchControl> ScratchControl::mouse() const
{
    return ulvo::refptr<MouseScratchControl>(static_cast<MouseScratchControl*>(m_sources.at(1).get()));
}

void ScratchControl::setScratchReceiver(ScratchReceiver* receiver)
{
    ScratchReceiver* const old = m_receiver.load(std::memory_order_acquire);
    if (receiver == old)
        return;
    if (old)
        old->setControlAudioInterface(nullptr);
    m_receiver.store(receiver, std::memory_order_release);
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        source->receiverChanged(receiver);
    if (receiver)
        receiver->setControlAudioInterface(this);
}

bool ScratchControl::requestReceiverConnection(ScratchControlBase* source)
{
    if (!source)
        return false;
    ScratchControlBase* expected = nullptr;
    return m_connected.compare_exchange_strong(expected, source, std::memory_order_acq_rel);
}

void ScratchControl::releaseReceiverConnection(ScratchControlBase* source)
{
    if (!source || connectedSource() != source)
        return;
    if (source->scratching() || source->nudging() || source->pausedMove()) {
        // A source gives the connection back only from idle: a release while
        // it acts is a programming error, kept out of the audio thread's way.
        m_refusedReleases.fetch_add(1, std::memory_order_relaxed);
        m_refusedReleaseTotal.fetch_add(1, std::memory_order_relaxed);
        assert(!"Releasing the Scratch Connection while still in action");
        return;
    }
    source->endConnectionGeneration();
    ScratchControlBase* expected = source;
    (void)m_connected.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void ScratchControl::setSamplerate(float rate) noexcept
{
    m_pendingRate.store(std::isfinite(rate) && rate > 0.0f ? rate : 0.0f, std::memory_order_relaxed);
    m_ratePending.store(true, std::memory_order_release);
}

void ScratchControl::applyPendingSamplerate() noexcept
{
    // A plain load first: the flag is almost never set, and the exchange
    // would take the cache line every block.
    if (!m_ratePending.load(std::memory_order_acquire) || !m_ratePending.exchange(false, std::memory_order_acq_rel))
        return;
    const float rate = m_pendingRate.load(std::memory_order_relaxed);
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        source->setSamplerate(rate);
}

double ScratchControl::speedMultiplier() const noexcept
{
    return m_timeStretching.load(std::memory_order_relaxed) ? 1.0 : m_speedMultiplier.load(std::memory_order_relaxed);
}

void ScratchControl::setSpeedMultiplier(const double& multiplier)
{
    if (!std::isfinite(multiplier))
        return;
    m_speedMultiplier.store(multiplier, std::memory_order_relaxed);
    const double stored = multiplier;
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        source->setSpeedMultiplier(stored);
}

void ScratchControl::setTimeStretching(bool on)
{
    m_timeStretching.store(on, std::memory_order_relaxed);
}

void ScratchControl::setPlayState(const PlayState& state)
{
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        source->setPlayState(state);
}

void ScratchControl::audio(float** outputs, unsigned int frames, double beat)
{
    applyPendingSamplerate();
    if (frames > ScratchControlBase::kMaxFrames) {
        // The track deck splits longer blocks: one here is a caller's fault,
        // refused whole rather than scratched in part.
        m_oversizedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    static_cast<JogWheelScratchControl*>(m_sources.front().get())->checkTrackStart();
    // The motorised platter runs every block, once, connected or not.
    if (m_motorized)
        m_motorized->audio(outputs, frames, beat);
    ScratchControlBase* const connected = connectedSource();
    if (connected && connected != m_motorized)
        connected->audio(outputs, frames, beat);
}

void ScratchControl::trackLoaded()
{
    if (m_motorized)
        m_motorized->reset();
}

void ScratchControl::idle()
{
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        source->idle();
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastWarning < kWarningInterval && m_lastWarning != std::chrono::steady_clock::time_point {})
        return;
    long dropped = 0;
    for (const ulvo::refptr<ScratchControlBase>& source : m_sources)
        dropped += source->takeDroppedInputs();
    const long refused = m_refusedReleases.exchange(0, std::memory_order_relaxed);
    const long oversized = m_oversizedBlocks.exchange(0, std::memory_order_relaxed);
    if (dropped > 0)
        qCWarning(lcScratch) << "Deck" << m_deckIndex + 1 << "dropped" << dropped
                             << "scratch inputs that were not finite numbers or covered no time";
    if (refused > 0)
        qCWarning(lcScratch) << "Deck" << m_deckIndex + 1 << "Releasing the Scratch Connection while still in action"
                             << refused << "times";
    if (oversized > 0)
        qCWarning(lcScratch) << "Deck" << m_deckIndex + 1 << oversized << "audio blocks longer than"
                             << ScratchControlBase::kMaxFrames << "frames were not scratched";
    if (dropped > 0 || refused > 0 || oversized > 0)
        m_lastWarning = now;
}
