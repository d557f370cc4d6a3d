#include "soundengine/dsp/reverb/surroundreverbcores.h"

#include <algorithm>
#include <cmath>

namespace
{

using RoomTable = ReverbERdelayW2::RoomTable;
constexpr int kRooms = ReverbERdelayW2::kRooms;
constexpr int kChannels = ReverbERdelayW5::kChannels;

constexpr float kShortestTap = 0.007833f;
constexpr float kLongestTap = 0.109771f;
constexpr float kLowestGain = -0.753963f;
constexpr float kHighestGain = 1.3879f;

constexpr std::array<RoomTable, kChannels> kType1 { {
    { { 0.008271f, 0.011667f, 0.012104f, 0.014188f, 0.016604f, 0.022958f, 0.024542f, 0.029354f },
        { 0.9392786f, 0.51379454f, 0.42834356f, 0.27213824f, 0.2733938f, 0.25780448f, -0.31753454f, -0.2097882f } },
    { { 0.007833f, 0.010333f, 0.010604f, 0.012792f, 0.013875f, 0.017479f, 0.020604f, 0.034708f },
        { 0.34577385f, 0.42588323f, 0.45686594f, 0.36668298f, 0.28759694f, 0.18083763f, 0.33867595f, -0.2628993f } },
    { { 0.009458f, 0.011771f, 0.012917f, 0.013813f, 0.014604f, 0.017458f, 0.024771f, 0.030542f },
        { 0.46819583f, 0.47090232f, 0.26694864f, 0.30113998f, 0.25967088f, 0.19095048f, -0.23519161f, 0.15202656f } },
    { { 0.008452f, 0.0105f, 0.012375f, 0.012583f, 0.015542f, 0.020313f, 0.023438f, 0.032167f },
        { 0.927745f, 0.62434274f, -0.36510992f, 0.49650604f, 0.41154584f, 0.23169708f, -0.19094928f, -0.19880062f } },
    { { 0.008333f, 0.009875f, 0.010417f, 0.012313f, 0.012646f, 0.0135f, 0.019792f, 0.032354f },
        { 0.31183097f, 0.9963819f, -0.38363948f, 0.47252104f, 0.2644987f, 0.26879066f, 0.21848504f, 0.21326232f } },
} };

// Room types 2 to 15 are our own, derived from the stereo rooms: channels 0
// and 1 take the stereo left and right tap times (exactly, as types 4 and 11
// must), channels 2 to 4 the same rooms a little larger (3 % and 6 %), the
// five-tap vintage rooms (14, 15) at 55 % and with three more taps after
// their last; gains are the stereo gains, 0.9 for the front pair and 0.75
// behind. Times and gains are kept within the measured rooms' bounds.
std::array<RoomTable, kRooms * kChannels> ourRooms() noexcept
{
    std::array<RoomTable, kRooms * kChannels> rooms {};
    for (int type = 1; type <= kRooms; ++type) {
        for (int c = 0; c < kChannels; ++c) {
            RoomTable& room = rooms[static_cast<std::size_t>((type - 1) * kChannels + c)];
            if (type == 1) {
                room = kType1[static_cast<std::size_t>(c)];
                continue;
            }
            const RoomTable& stereo = ReverbERdelayW2::room(type, c % 2);
            const bool vintage = type >= 14;
            const float scale = (vintage ? 0.55f : 1.0f) * (1.0f + 0.03f * static_cast<float>(c / 2));
            for (std::size_t k = 0; k < 8; ++k) {
                const bool extra = vintage && k >= 5;
                const std::size_t from = extra ? k - 5 : k;
                float time = stereo.time[from] * scale * (extra ? 1.9f : 1.0f);
                if (!vintage && c < 2)
                    time = stereo.time[k];
                room.time[k] = std::clamp(time, kShortestTap, kLongestTap);
                const float gain = stereo.gain[from] * (c < 2 ? 0.9f : 0.75f) * (extra ? 0.6f : 1.0f);
                room.gain[k] = std::clamp(gain, kLowestGain, kHighestGain);
            }
        }
    }
    return rooms;
}

const std::array<RoomTable, kRooms* kChannels> kRoomTables = ourRooms();

constexpr std::array<std::array<int, ReverbAlgoW5eco::kSections>, ReverbAlgoW5eco::kLines> kBaseDelay { {
    { 479, 719, 1061, 1567, 2309, 3407 },
    { 503, 761, 1123, 1657, 2447, 3607 },
    { 659, 971, 1433, 2113, 3119, 4603 },
    { 739, 1093, 1613, 2381, 3511, 5179 },
    { 751, 1103, 1627, 2399, 3541, 5227 },
} };
constexpr std::array<float, ReverbAlgoW5eco::kSections> kBaseCoefficient { 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f };

float rateFor(float sampleRate) noexcept
{
    return std::isfinite(sampleRate) ? std::max(ReverbERdelayW2::kMinimumRate, sampleRate) : 44100.0f;
}

} // namespace

// --- early reflections -------------------------------------------------------------

const RoomTable& ReverbERdelayW5::room(int type, int channel) noexcept
{
    const int t = std::clamp(type, 1, kRooms);
    return kRoomTables[static_cast<std::size_t>((t - 1) * kChannels + std::clamp(channel, 0, kChannels - 1))];
}

ReverbERdelayW5::ReverbERdelayW5()
{
    m_capacityLength = static_cast<int>(ReverbERdelayW2::kCapacityRate / 48000.0f * 24000.0f) + 2;
    for (auto& line : m_lines)
        line.buffer.reset(static_cast<std::size_t>(m_capacityLength), 1);
    reset(44100.0f);
}

void ReverbERdelayW5::reset(float sampleRate) noexcept
{
    m_rate = rateFor(sampleRate);
    const int length = std::min(static_cast<int>(m_rate / 48000.0f * 24000.0f) + 2, m_capacityLength);
    for (auto& line : m_lines) {
        line.length = length;
        line.lastIndex = length - 1;
        line.buffer.clear(static_cast<std::size_t>(length) + 1);
        line.write = 0;
    }
    m_dezip = ReverbDezip {};
    m_dezip.coefficient = ReverbDezip::kRateConstant / m_rate;
    m_requestedChanges.store(0, std::memory_order_relaxed);
    m_holdChanges.store(false, std::memory_order_relaxed);
    m_erActive = true;
    m_dezipEnabled = false;
    setPredelay(0.0f);
    setReverbDelay(0.0f);
    setERSpread(1.0f);
    setERType(0);
    m_dezipEnabled = true;
}

void ReverbERdelayW5::requestChange() noexcept
{
    if (m_dezipEnabled) {
        m_holdChanges.store(false, std::memory_order_release);
        m_requestedChanges.fetch_add(1, std::memory_order_acq_rel);
    } else {
        update();
    }
}

void ReverbERdelayW5::setPredelay(float x) noexcept
{
    if (m_dezipEnabled)
        m_holdChanges.store(true, std::memory_order_release);
    m_predelayTarget.store(std::isfinite(x) ? x : 0.0f, std::memory_order_relaxed);
    requestChange();
}

void ReverbERdelayW5::setReverbDelay(float x) noexcept
{
    if (m_dezipEnabled)
        m_holdChanges.store(true, std::memory_order_release);
    m_reverbDelayTarget.store(std::isfinite(x) ? x : 0.0f, std::memory_order_relaxed);
    requestChange();
}

void ReverbERdelayW5::setERSpread(float x) noexcept
{
    if (m_dezipEnabled)
        m_holdChanges.store(true, std::memory_order_release);
    m_spreadTarget.store(std::isfinite(x) ? x : 1.0f, std::memory_order_relaxed);
    requestChange();
}

void ReverbERdelayW5::setERType(int index) noexcept
{
    if (m_dezipEnabled)
        m_holdChanges.store(true, std::memory_order_release);
    m_typeTarget.store(index, std::memory_order_relaxed);
    requestChange();
}

void ReverbERdelayW5::update() noexcept
{
    const int type = m_typeTarget.load(std::memory_order_relaxed);
    const bool on = type >= 1 && type <= kRooms;
    for (int c = 0; c < kChannels; ++c)
        ReverbERdelayW2::updateLine(m_lines[static_cast<std::size_t>(c)], m_rate,
            m_predelayTarget.load(std::memory_order_relaxed), m_reverbDelayTarget.load(std::memory_order_relaxed),
            m_spreadTarget.load(std::memory_order_relaxed), on ? &room(type, c) : nullptr);
}

bool ReverbERdelayW5::changePending() const noexcept
{
    return m_dezip.running || m_dezip.appliedChanges != m_requestedChanges.load(std::memory_order_acquire);
}

void ReverbERdelayW5::endOfBlock() noexcept
{
    const bool hold = m_holdChanges.load(std::memory_order_acquire);
    if (!m_dezip.running) {
        if (!hold && m_dezip.appliedChanges != m_requestedChanges.load(std::memory_order_acquire)) {
            m_dezip.running = true;
            m_dezip.fadeOut = true;
            m_dezip.value = 1.0f;
            m_dezip.offset = 0.0f;
            m_dezip.slope = 1.0f;
        }
        return;
    }
    if (m_dezip.value > 0.0f)
        return;
    if (!m_dezip.fadeOut) {
        m_dezip.running = false;
        return;
    }
    if (hold)
        return;
    m_dezip.appliedChanges = m_requestedChanges.load(std::memory_order_acquire);
    update();
    m_erActive = m_lines[0].on;
    m_dezip.value = 1.0f;
    m_dezip.offset = 1.0f;
    m_dezip.slope = -1.0f;
    m_dezip.fadeOut = false;
}

void ReverbERdelayW5::render(float* c0, float* c1, float* c2, float* c3, float* c4, float* er0, float* er1, float* er2,
    float* er3, float* er4, long frames) noexcept
{
    float* const channels[kChannels] = { c0, c1, c2, c3, c4 };
    float* const reflections[kChannels] = { er0, er1, er2, er3, er4 };
    for (long i = 0; i < frames; ++i) {
        const bool fading = m_dezip.running;
        const float gain = fading ? m_dezip.step() : 1.0f;
        for (int c = 0; c < kChannels; ++c) {
            auto& line = m_lines[static_cast<std::size_t>(c)];
            float& x = channels[c][i];
            if (m_erActive) {
                x = line.process(x) * gain;
                reflections[c][i] = line.reflection * gain;
            } else {
                x = line.delay(x) * gain;
            }
        }
    }
    endOfBlock();
}

// --- late reverb -------------------------------------------------------------------

ReverbAlgoW5eco::ReverbAlgoW5eco()
{
    const float r = ReverbAlgoW2eco::kCapacityRate / 48000.0f;
    for (std::size_t n = 0; n < kLines; ++n) {
        m_capacityLength[n] = static_cast<int>(static_cast<float>(kBaseLength[n]) * r) + 2;
        for (FloatBuffer& buffer : m_lines[n].buffers)
            buffer.reset(static_cast<std::size_t>(m_capacityLength[n]), 1);
    }
    reset(44100.0f);
}

void ReverbAlgoW5eco::reset(float sampleRate) noexcept
{
    m_rate = rateFor(sampleRate);
    const float r = m_rate / 48000.0f;
    for (std::size_t n = 0; n < kLines; ++n) {
        auto& line = m_lines[n];
        line.length = std::min(static_cast<int>(static_cast<float>(kBaseLength[n]) * r) + 2, m_capacityLength[n]);
        line.lastIndex = line.length - 1;
        for (FloatBuffer& buffer : line.buffers)
            buffer.clear(static_cast<std::size_t>(line.length) + 1);
        line.write = 0;
        line.tap = 0.0f;
    }
    m_lpIn = m_lpOut = m_hpIn = m_hpOut = m_previous = {};
    m_dezip = ReverbDezip {};
    m_dezip.coefficient = ReverbDezip::kRateConstant / m_rate;
    m_requestedChanges.store(0, std::memory_order_relaxed);
    m_holdChanges.store(false, std::memory_order_relaxed);
    m_dezipEnabled = false;
    m_mainTimeTarget.store(0.5f, std::memory_order_relaxed);
    m_lowTimeTarget.store(0.5f, std::memory_order_relaxed);
    m_highTimeTarget.store(0.5f, std::memory_order_relaxed);
    m_ambienceTarget.store(0.5f, std::memory_order_relaxed);
    m_lowFrequencyTarget.store(0.01f, std::memory_order_relaxed);
    m_highFrequencyTarget.store(0.9f, std::memory_order_relaxed);
    m_blockPending.store(1, std::memory_order_release);
    takeBlockTargets();
    setdensity(1.0f);
    setroomsize(1.0f);
    m_dezipEnabled = true;
}

void ReverbAlgoW5eco::requestChange() noexcept
{
    m_holdChanges.store(false, std::memory_order_release);
    m_requestedChanges.fetch_add(1, std::memory_order_acq_rel);
}

void ReverbAlgoW5eco::setroomsize(float x) noexcept
{
    m_roomTarget.store(std::isfinite(x) ? x : 1.0f, std::memory_order_relaxed);
    if (m_dezipEnabled) {
        requestChange();
    } else {
        m_roomSize = m_roomTarget.load(std::memory_order_relaxed);
        updateAllpassDs();
    }
}

void ReverbAlgoW5eco::setdensity(float x) noexcept
{
    m_densityTarget.store(std::isfinite(x) ? x : 1.0f, std::memory_order_relaxed);
    if (m_dezipEnabled) {
        requestChange();
    } else {
        m_density = m_densityTarget.load(std::memory_order_relaxed);
        updateAllpassCs();
    }
}

#define ULVO_BLOCK_SETTER(name, target)                                                                                \
    void ReverbAlgoW5eco::name(float x) noexcept                                                                       \
    {                                                                                                                  \
        if (!std::isfinite(x))                                                                                         \
            return;                                                                                                    \
        target.store(x, std::memory_order_relaxed);                                                                    \
        m_blockPending.store(1, std::memory_order_release);                                                            \
        if (!m_dezipEnabled)                                                                                           \
            takeBlockTargets();                                                                                        \
    }
ULVO_BLOCK_SETTER(setrtimemain, m_mainTimeTarget)
ULVO_BLOCK_SETTER(setrtimelow, m_lowTimeTarget)
ULVO_BLOCK_SETTER(setrtimehigh, m_highTimeTarget)
ULVO_BLOCK_SETTER(setambience, m_ambienceTarget)
ULVO_BLOCK_SETTER(setrtfreqlow, m_lowFrequencyTarget)
ULVO_BLOCK_SETTER(setrtfreqhigh, m_highFrequencyTarget)
#undef ULVO_BLOCK_SETTER

void ReverbAlgoW5eco::takeBlockTargets() noexcept
{
    if (m_blockPending.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    m_mainTime = m_mainTimeTarget.load(std::memory_order_relaxed);
    m_lowTime = m_lowTimeTarget.load(std::memory_order_relaxed);
    m_highTime = m_highTimeTarget.load(std::memory_order_relaxed);
    updateFBFilterGains();
    const float ambience = m_ambienceTarget.load(std::memory_order_relaxed);
    m_tapWeight = ReverbAlgoW2eco::tapWeight(ambience);
    m_lineWeight = ReverbAlgoW2eco::lineWeight(ambience);
    m_lowBand = ReverbAlgoW2eco::lowPass(m_lowFrequencyTarget.load(std::memory_order_relaxed));
    m_highBand = ReverbAlgoW2eco::highPass(m_highFrequencyTarget.load(std::memory_order_relaxed));
}

void ReverbAlgoW5eco::updateFBFilterGains() noexcept
{
    m_mainGain = 0.7f * m_mainTime;
    const auto band = [this](float time) {
        const float m = time > 0.5f ? 1.0f - m_mainTime : m_mainTime;
        return 0.7f * m * 2.0f * (time - 0.5f);
    };
    m_lowGain = band(m_lowTime);
    m_highGain = band(m_highTime);
}

void ReverbAlgoW5eco::updateAllpassCs() noexcept
{
    for (auto& line : m_lines)
        for (std::size_t s = 0; s < kSections; ++s)
            line.k[s] = m_density * kBaseCoefficient[s];
}

void ReverbAlgoW5eco::updateAllpassDs() noexcept
{
    const float scale = (0.99f * m_roomSize + 0.01f) * m_rate * (1.0f / 48000.0f);
    for (std::size_t n = 0; n < kLines; ++n) {
        auto& line = m_lines[n];
        for (std::size_t s = 0; s < kSections; ++s) {
            const float d = static_cast<float>(kBaseDelay[n][s]) * scale;
            const int delay = d >= 0.0f ? static_cast<int>(std::min(d, 1.0e7f)) + 1 : 1;
            line.d[s] = std::clamp(delay, 1, line.lastIndex);
        }
    }
}

void ReverbAlgoW5eco::setParametersToTarget() noexcept
{
    m_dezip.appliedChanges = m_requestedChanges.load(std::memory_order_acquire);
    m_density = m_densityTarget.load(std::memory_order_relaxed);
    updateAllpassCs();
    m_roomSize = m_roomTarget.load(std::memory_order_relaxed);
    updateAllpassDs();
}

bool ReverbAlgoW5eco::changePending() const noexcept
{
    return m_dezip.running || m_blockPending.load(std::memory_order_acquire) != 0
        || m_dezip.appliedChanges != m_requestedChanges.load(std::memory_order_acquire);
}

void ReverbAlgoW5eco::endOfBlock() noexcept
{
    const bool hold = m_holdChanges.load(std::memory_order_acquire);
    if (!m_dezip.running) {
        if (!hold && m_dezip.appliedChanges != m_requestedChanges.load(std::memory_order_acquire)) {
            m_dezip.running = true;
            m_dezip.fadeOut = true;
            m_dezip.value = 1.0f;
            m_dezip.offset = 0.00001f;
            m_dezip.slope = 0.99999f;
        }
    } else if (!(m_dezip.value > 0.0f)) {
        if (!m_dezip.fadeOut) {
            m_dezip.running = false;
        } else if (!hold) {
            setParametersToTarget();
            m_dezip.value = 1.0f;
            m_dezip.offset = 1.0f;
            m_dezip.slope = -0.99999f;
            m_dezip.fadeOut = false;
        }
    }
    for (std::array<float, kLines>* memory : { &m_lpOut, &m_hpOut })
        for (float& y : *memory)
            if (std::fabs(y) < 1e-15f)
                y = 0.0f;
}

void ReverbAlgoW5eco::render(float* c0, float* c1, float* c2, float* c3, float* c4, long frames) noexcept
{
    takeBlockTargets();
    float* const channels[kLines] = { c0, c1, c2, c3, c4 };
    std::array<float, kLines>& y = m_previous;
    for (long i = 0; i < frames; ++i) {
        const float gain = m_dezip.running ? m_dezip.step() : 1.0f;
        // Line 4's own output is never fed back.
        std::array<float, kLines> s { y[0] - y[1], y[2] - y[3], -y[2] - y[3], y[0] + y[1], -y[0] - y[1] };
        std::array<float, kLines> out {};
        for (std::size_t c = 0; c < kLines; ++c) {
            const float lp = m_lowBand.b * (s[c] + m_lpIn[c]) + m_lowBand.a * m_lpOut[c];
            const float hp = m_highBand.b * (s[c] - m_hpIn[c]) + m_highBand.a * m_hpOut[c];
            m_lpIn[c] = s[c];
            m_hpIn[c] = s[c];
            m_lpOut[c] = lp;
            m_hpOut[c] = hp;
            const float shaped = m_mainGain * s[c] + m_lowGain * lp + m_highGain * hp;
            out[c] = m_lines[c].process(shaped + channels[c][i], gain);
            channels[c][i] = m_tapWeight * m_lines[c].tap + m_lineWeight * y[c];
        }
        y = out;
    }
    endOfBlock();
}
