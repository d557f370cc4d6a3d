#include "soundengine/parts/synths/electricpianorandomizer.h"

#include "soundengine/parts/synths/electricpianomodel.h"

#include <cmath>

ElectricPianoRandomizer::ElectricPianoRandomizer(ElectricPianoModel* part)
    : AbstractRandomizerModel(part, static_cast<std::int64_t>(sizeof(float) * kValues))
    , m_piano(part)
{
    const char* const names[] = { "Pickup/Model", "Shape", "Bell", "Noise", "Tremolo" };
    for (int i = 0; i < 5; ++i)
        m_targets.push_back({ names[i], i, 1 });
}

int ElectricPianoRandomizer::targetOf(long index) noexcept
{
    if (index < 0 || index >= kRandomized)
        return -1;
    if (index <= 6)
        return kPickup;
    if (index <= 12)
        return kShape;
    if (index <= 19)
        return kBell;
    if (index <= 26)
        return kNoise;
    return kTremolo;
}

void ElectricPianoRandomizer::applyState(const float* state)
{
    m_piano->storeValues(state);
    for (long i = 0; i < kValues; ++i)
        apply(i, state[i]);
}

void ElectricPianoRandomizer::randomize()
{
    using P = ElectricPianoModel;
    if (browsing()) {
        if (m_history->getInitialState(m_state))
            m_piano->storeValues(m_state);
    } else {
        for (long i = 0; i < kValues; ++i)
            m_state[i] = m_piano->getParameter(i);
        m_history->init(m_state);
        m_history->addNewState(m_state);
    }
    const float d = 0.8f * m_random.unipolarRandom() + 0.2f;
    const bool wide = m_random.unipolarRandom() > 0.7f;
    for (long i = 0; i < kRandomized; ++i) {
        const float old = m_piano->getParameter(i);
        apply(i, old);
        if (!m_targets[static_cast<std::size_t>(targetOf(i))].enabled)
            continue;
        float v = old * (1.0f - d) + m_random.unipolarRandom() * d;
        if (i == P::TremoloSync || i == P::TremoloMode)
            v = v > 0.5f ? 1.0f : 0.0f;
        if (wide && i == P::BellKey2Tune)
            v = 1.0f;
        if (wide && i == P::BellTune)
            v = static_cast<float>(static_cast<int>(5.0f * v + 0.5f) * 12) / 60.0f; // whole octaves
        if (i == P::BellOn || i == P::NoiseOn || i == P::TremoloOn)
            v = 1.0f;
        if (i == P::PickupOn)
            v = v > 0.93f ? 0.0f : 1.0f;
        if ((i == P::NoiseMix || i == P::NoiseDecay || i == P::NoiseAttack) && v > 0.5f)
            v = v * v;
        apply(i, v);
    }
    for (long i = 0; i < kValues; ++i)
        m_state[i] = m_piano->getParameter(i);
    m_history->addNewState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
}

bool ElectricPianoRandomizer::browseBack()
{
    const bool moved = m_history->browseBack(m_state);
    if (moved)
        applyState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}

bool ElectricPianoRandomizer::browseForward()
{
    const bool moved = m_history->browseForward(m_state);
    if (moved)
        applyState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}
