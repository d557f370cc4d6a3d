#include "engine/mixer/deckaudibletimecalculator.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/crossfadesendercontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/volumecontrol.h"
#include "engine/sync/decksynccontrol.h"
#include "playback/mixer/crossfader.h"

#include "state/statemap.h"

#include <cmath>

namespace
{

MixerChannelControl* channelOf(const MixerControl* mixer, unsigned index)
{
    return mixer ? mixer->mixerChannelControl(index) : nullptr;
}

Crossfader* mainCrossfaderOf(const MixerControl* mixer)
{
    const CrossfaderControl* control = mixer ? mixer->crossfaderControl() : nullptr;
    return control ? control->mainCrossfader() : nullptr;
}

} // namespace

DeckAudibleTimeCalculator::DeckAudibleTimeCalculator(
    unsigned index, ulvo::refptr<MixerControl> mixerControl, ulvo::refptr<DeckControl> deck)
    : m_index(index)
    , m_channel(channelOf(mixerControl.get(), index))
    , m_deck(std::move(deck))
    , m_mainCrossfader(mainCrossfaderOf(mixerControl.get()))
    , m_mixer(mixerControl ? mixerControl->mixer() : nullptr)
{
}

DeckAudibleTimeCalculator::~DeckAudibleTimeCalculator() = default;

void DeckAudibleTimeCalculator::setSampleRate(double rate) noexcept
{
    m_sampleRate.store(std::isfinite(rate) && rate > 0.0 ? rate : 0.0, std::memory_order_relaxed);
}

void DeckAudibleTimeCalculator::audio(unsigned frames) noexcept
{
    const double rate = m_sampleRate.load(std::memory_order_relaxed);
    if (frames == 0 || !(rate > 0.0))
        return;
    calculateAudibleTime(static_cast<double>(frames) / rate);
}

void DeckAudibleTimeCalculator::calculateAudibleTime(double seconds) noexcept
{
    if (m_deck && m_deck->isPlaying())
        m_audibleTime.store(m_audibleTime.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
    else
        m_audibleTime.store(0.0, std::memory_order_relaxed);
}

bool DeckAudibleTimeCalculator::playsSynchronisable() const
{
    if (!m_deck || !m_deck->isPlaying())
        return false;
    const ulvo::refptr<DeckSyncControl> sync = m_deck->activeDeckSyncControl();
    return sync && sync->canBeSynchronized();
}

void DeckAudibleTimeCalculator::calculateAudibleTimeForInternalMixerMode(double seconds) noexcept
{
    if (!playsSynchronisable()) {
        m_audibleTime.store(0.0, std::memory_order_relaxed);
        return;
    }
    if (isDeckAudibleFromMixerChannel() && isDeckAudibleFromCrossfader()) {
        m_audibleTime.store(m_audibleTime.load(std::memory_order_relaxed) + seconds, std::memory_order_relaxed);
        m_inaudibleTime.store(0.0, std::memory_order_relaxed);
        return;
    }
    const double inaudible = m_inaudibleTime.load(std::memory_order_relaxed) + seconds;
    m_inaudibleTime.store(inaudible, std::memory_order_relaxed);
    if (inaudible > kInaudibleHold)
        m_audibleTime.store(0.0, std::memory_order_relaxed);
}

bool DeckAudibleTimeCalculator::isDeckAudibleFromMixerChannel() const noexcept
{
    return m_channel && m_channel->volume() > VolumeControl::kFlushControlToZeroThreshold;
}

bool DeckAudibleTimeCalculator::isDeckAudibleFromCrossfader() const noexcept
{
    const CrossfadeSenderControl* sender = m_channel ? m_channel->crossfadeSenderControl() : nullptr;
    if (!sender || !m_mainCrossfader)
        return false;
    if (sender->crossfadeLeft())
        return m_mainCrossfader->getFadeA() > kAudibleFade;
    if (sender->crossfadeRight())
        return m_mainCrossfader->getFadeB() > kAudibleFade;
    return false;
}
