#include "soundengine/parts/effects/surround/surroundring.h"

#include <algorithm>
#include <cmath>

namespace surround
{

float ringGain(float t) noexcept
{
    const float u = t * t;
    return u < 1.0f ? ((0.225f * u - 1.225f) * u + 1.0f) : 0.0f;
}

std::array<float, 5> pan5(float p, float g) noexcept
{
    std::array<float, 5> gains;
    gains.fill(1e-15f);
    if (!std::isfinite(p))
        p = 0.0f;
    // Far-off positions wrap like near ones (int keeps its range).
    p = std::fmod(p, 1024.0f);
    const float wrapped = p - static_cast<float>(static_cast<int>(p) - (p <= 0.0f ? 1 : 0));
    const int sector = wrapped < 0.2f ? 0 : wrapped < 0.4f ? 1 : wrapped < 0.6f ? 2 : wrapped < 0.8f ? 3 : 4;
    const float x = (wrapped - 0.2f * static_cast<float>(sector)) * 5.0f;
    gains[static_cast<size_t>(sector)] = ringGain(x) * g + 1e-15f;
    gains[static_cast<size_t>((sector + 1) % 5)] = ringGain(x - 1.0f) * g + 1e-15f;
    return gains;
}

CentreLaw CentreLaw::of(float level) noexcept
{
    const float w = 1.0f - level;
    return CentreLaw { ringGain(w), ringGain(1.0f - 0.5008f * w) };
}

int controlInterval(float sampleRate) noexcept
{
    const volatile float product = sampleRate * 0.0014512471f;
    return std::max(1, static_cast<int>(product));
}

float rotationsPerBeat(int note) noexcept
{
    static constexpr float kRotations[16] = { 0.125f, 1.0f / 6.0f, 0.2f, 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f,
        0.75f, 1.0f, 4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f };
    return kRotations[std::clamp(note, 0, 15)];
}

void AutoRotation::reset(float sampleRate) noexcept
{
    m_interval = controlInterval(sampleRate);
    m_inverse = 1.0f / static_cast<float>(m_interval);
    m_countdown = 1;
    m_synced = false;
    m_rotations = 0.0f;
    m_increment = 0.0f;
    m_phase = 1.0f;
}

void AutoRotation::runFree(float hz, float sampleRate) noexcept
{
    m_synced = false;
    m_increment = sampleRate > 0.0f ? static_cast<float>(m_interval) * 2.0f * hz / sampleRate : 0.0f;
}

void AutoRotation::runSynced(int note, double beatsPerFrame) noexcept
{
    m_synced = true;
    m_rotations = 2.0f * rotationsPerBeat(note);
    const auto bpf = static_cast<float>(beatsPerFrame);
    m_increment = std::isfinite(bpf) && bpf > 0.0f ? static_cast<float>(m_interval) * m_rotations * bpf : 0.0f;
}

void AutoRotation::followSong(double beats) noexcept
{
    const float phase = std::fmod(static_cast<float>(beats) * m_rotations + 1.0f, 2.0f) - 1.0f;
    // fmodf keeps the sign of a position before the reference beat.
    m_phase = !std::isfinite(phase) ? 1.0f : (phase <= -1.0f ? phase + 2.0f : phase);
}

void AutoRotation::skip(long frames) noexcept
{
    if (m_synced)
        return;
    m_phase += static_cast<float>(frames) * m_increment * m_inverse;
    if (!std::isfinite(m_phase))
        m_phase = 1.0f;
    m_phase = m_phase > 1.0f ? std::fmod(m_phase + 1.0f, 2.0f) - 1.0f : m_phase;
}

bool AutoRotation::tick() noexcept
{
    if (--m_countdown > 0)
        return false;
    m_countdown = m_interval;
    m_phase += m_increment;
    if (m_phase > 1.0f)
        m_phase -= 2.0f;
    return true;
}

float AutoRotation::offset(float direction, float rotatePercent) noexcept
{
    if (direction == 0.0f) {
        m_phase = 1.0f;
        return rotatePercent / 100.0f;
    }
    return direction * (m_phase + 1.0f) + rotatePercent / 100.0f;
}

} // namespace surround
