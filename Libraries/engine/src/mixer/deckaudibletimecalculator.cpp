#include "engine/mixer/deckaudibletimecalculator.h"

#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"

#include <cmath>

DeckAudibleTimeCalculator::DeckAudibleTimeCalculator(unsigned index, ulvo::refptr<DeckControl> deck)
    : m_index(index)
    , m_deck(std::move(deck))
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
