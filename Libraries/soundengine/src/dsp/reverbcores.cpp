#include "soundengine/dsp/reverbcores.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kLateInputOffset = 1e-18f;
constexpr float kFilterFlush = 1e-15f;

float rateFor(float sampleRate) noexcept
{
    return std::isfinite(sampleRate) ? std::max(ReverbEarlyKit::kMinimumRate, sampleRate) : 44100.0f;
}

// Rows in the order type 1 left, type 1 right, type 2 left, …
constexpr std::array<ReverbEarlyKit::RoomTable, 2 * ReverbEarlyKit::kRooms> kRoomTables { {
    { { 0.011667f, 0.012104f, 0.014188f, 0.016604f, 0.019771f, 0.022958f, 0.024542f, 0.034f },
        { 0.832536f, 0.6940752f, -0.242984f, 0.30136f, 0.255024f, 0.284176f, -0.350016f, 0.195472f } }, // 1 L
    { { 0.010333f, 0.010604f, 0.012792f, 0.013542f, 0.013875f, 0.020604f, 0.023146f, 0.032125f },
        { 0.469448f, 0.5036f, 0.404192f, 0.297224f, 0.317016f, 0.37332f, 0.180544f, 0.1948f } }, // 1 R
    { { 0.015354f, 0.017f, 0.017771f, 0.019125f, 0.023063f, 0.023667f, 0.028396f, 0.036292f },
        { 0.284425f, 0.232255f, 0.607395f, 0.322455f, 0.444085f, -0.30865f, 0.319865f, 0.47257f } }, // 2 L
    { { 0.015438f, 0.017042f, 0.018104f, 0.01875f, 0.019042f, 0.023f, 0.02875f, 0.032f },
        { 0.412065f, 0.2591f, 0.50637f, -0.496555f, 0.473115f, 0.516975f, 0.51047f, 0.326565f } }, // 2 R
    { { 0.011771f, 0.012958f, 0.013979f, 0.020958f, 0.021521f, 0.025271f, 0.030563f, 0.041729f },
        { 0.729624f, -0.353668f, 0.419853f, 0.338919f, 0.333886f, -0.274218f, 0.339311f, -0.269829f } }, // 3 L
    { { 0.01225f, 0.013646f, 0.014729f, 0.01975f, 0.020729f, 0.027667f, 0.034833f, 0.040208f },
        { 0.712194f, 0.232862f, 0.174216f, 0.523712f, -0.505939f, 0.327033f, 0.200718f, 0.256207f } }, // 3 R
    { { 0.022063f, 0.030354f, 0.030417f, 0.032813f, 0.039563f, 0.043646f, 0.043729f, 0.044625f },
        { -0.251562f, -0.721356f, -0.331242f, -0.24669f, 0.274248f, 0.31488f, 0.242184f, 0.223692f } }, // 4 L
    { { 0.026125f, 0.028792f, 0.029375f, 0.030938f, 0.032083f, 0.039563f, 0.04275f, 0.042813f },
        { 0.40986f, 0.529176f, -0.44172f, 0.278706f, 0.285198f, 0.330864f, 0.417012f, 0.431172f } }, // 4 R
    { { 0.020146f, 0.020375f, 0.023f, 0.024813f, 0.025125f, 0.029479f, 0.039813f, 0.042104f },
        { 0.524382f, -0.476592f, 0.552264f, -0.667308f, -0.369954f, 0.3021f, 0.303492f, -0.345264f } }, // 5 L
    { { 0.019354f, 0.019479f, 0.024188f, 0.026f, 0.026271f, 0.030396f, 0.035458f, 0.04275f },
        { -0.681006f, 0.445806f, -0.272988f, -0.25389f, -0.338958f, 0.339348f, -0.277428f, -0.219354f } }, // 5 R
    { { 0.021292f, 0.021667f, 0.026708f, 0.034208f, 0.038604f, 0.04075f, 0.041479f, 0.043042f },
        { -0.53475f, -1.002528f, 0.284214f, -0.43266f, 0.644394f, 0.423786f, 0.682578f, 0.355344f } }, // 6 L
    { { 0.019292f, 0.019625f, 0.024875f, 0.025083f, 0.031667f, 0.031896f, 0.03225f, 0.043792f },
        { -0.573654f, 0.40425f, -0.362364f, 0.342882f, -0.358218f, 0.392778f, -0.359874f, 0.602772f } }, // 6 R
    { { 0.012188f, 0.017667f, 0.018813f, 0.019313f, 0.025542f, 0.026938f, 0.028125f, 0.036625f },
        { 0.361098f, 0.695412f, -0.49791f, -0.48156f, 0.473856f, -0.449418f, -0.428694f, 0.364458f } }, // 7 L
    { { 0.013708f, 0.015438f, 0.015688f, 0.017708f, 0.018167f, 0.030458f, 0.042354f, 0.053563f },
        { 0.573654f, 0.573654f, -0.503094f, -0.557376f, -0.399162f, 0.438174f, 0.459354f, 0.449934f } }, // 7 R
    { { 0.024583f, 0.032771f, 0.032813f, 0.032917f, 0.034333f, 0.034688f, 0.034875f, 0.035292f },
        { 0.13334f, 1.252965f, -0.269135f, 0.124295f, 0.146035f, 0.099875f, -0.169225f, 0.193625f } }, // 8 L
    { { 0.024563f, 0.024646f, 0.034729f, 0.034833f, 0.035167f, 0.037604f, 0.040479f, 0.040875f },
        { 0.365565f, -0.223855f, 0.22463f, -0.16161f, 0.155585f, 0.14027f, 1.3739f, 0.16254f } }, // 8 R
    { { 0.023688f, 0.025667f, 0.027042f, 0.0275f, 0.034479f, 0.037729f, 0.040063f, 0.042354f },
        { 0.433616f, 0.408896f, 0.698416f, 0.492736f, -0.59104f, -0.43512f, -0.373776f, -0.402352f } }, // 9 L
    { { 0.023021f, 0.024375f, 0.028417f, 0.032896f, 0.035438f, 0.039208f, 0.041f, 0.043938f },
        { 0.5307536f, 0.482624f, -0.4993328f, -0.369072f, -0.517152f, -0.274544f, -0.299984f, -0.293504f } }, // 9 R
    { { 0.017292f, 0.021229f, 0.030333f, 0.032229f, 0.032479f, 0.037313f, 0.043167f, 0.046667f },
        { 0.32359f, 0.39914f, 0.34673f, 0.6442f, 0.46935f, 0.41975f, 0.25852f, 0.23361f } }, // 10 L
    { { 0.018938f, 0.023875f, 0.033417f, 0.036521f, 0.037521f, 0.041813f, 0.042417f, 0.047125f },
        { -0.52239f, -0.89114f, -0.47424f, 0.23632f, 0.27829f, -0.3126f, 0.29853f, -0.29107f } }, // 10 R
    { { 0.029833f, 0.033479f, 0.033813f, 0.037375f, 0.041104f, 0.0475f, 0.049896f, 0.056708f },
        { 0.683891f, 0.3767f, 0.64342f, 0.39039f, 0.2133f, -0.1406f, 0.13995f, 0.26091f } }, // 11 L
    { { 0.028396f, 0.031042f, 0.032625f, 0.033104f, 0.036083f, 0.038667f, 0.049896f, 0.056688f },
        { 0.245016f, 0.65087f, 0.79616f, -0.4926f, 0.32099f, 0.31842f, 0.19633f, 0.21453f } }, // 11 R
    { { 0.027042f, 0.030521f, 0.040667f, 0.043021f, 0.046375f, 0.050896f, 0.052896f, 0.057271f },
        { 0.1043904f, 0.6696704f, 0.5548544f, 0.2790464f, -0.13264f, 0.4572736f, 0.2855488f, 0.1569152f } }, // 12 L
    { { 0.029292f, 0.032604f, 0.029375f, 0.042688f, 0.044167f, 0.050896f, 0.052833f, 0.057313f },
        { 0.1009664f, 0.1930496f, 0.6218368f, 0.2226752f, -0.136352f, 0.5002368f, 0.2097344f, -0.2276032f } }, // 12 R
    { { 0.0201f, 0.031125f, 0.043958f, 0.045917f, 0.061646f, 0.082125f, 0.091583f, 0.109667f },
        { 0.337858f, 0.25527f, 0.37068f, 0.25644f, -0.203f, 0.51463f, 0.2751f, -0.26363f } }, // 13 L
    { { 0.020104f, 0.032979f, 0.043063f, 0.044729f, 0.060042f, 0.061667f, 0.082188f, 0.109583f },
        { -0.31988f, 0.28608f, 0.29308f, -0.45446f, 0.25293f, -0.25733f, 0.60743f, -0.41735f } }, // 13 R
    { { 0.034f, 0.048f, 0.082f, 0.094f, 0.104f, 0.0f, 0.0f, 0.0f },
        { 0.423759f, 0.282506f, 0.282506f, 0.282506f, 0.282506f, 0.0f, 0.0f, 0.0f } }, // 14 L
    { { 0.034f, 0.066f, 0.082f, 0.09f, 0.098f, 0.0f, 0.0f, 0.0f },
        { 0.423759f, 0.22600478f, 0.282506f, 0.282506f, 0.282506f, 0.0f, 0.0f, 0.0f } }, // 14 R
    { { 0.1f, 0.13f, 0.162f, 0.174f, 0.184f, 0.0f, 0.0f, 0.0f },
        { 0.282506f, 0.22600478f, 0.22600478f, 0.22600478f, 0.22600478f, 0.0f, 0.0f, 0.0f } }, // 15 L
    { { 0.1f, 0.148f, 0.162f, 0.17f, 0.178f, 0.0f, 0.0f, 0.0f },
        { 0.282506f, 0.141253f, 0.22600478f, 0.22600478f, 0.22600478f, 0.0f, 0.0f, 0.0f } }, // 15 R
} };

constexpr ReverbLateLines<4>::Delays kBaseDelay { {
    { 487, 719, 1069, 1567, 2309, 3407 },
    { 509, 761, 1123, 1657, 2447, 3607 },
    { 659, 971, 1433, 2113, 3119, 4603 },
    { 739, 1093, 1613, 2381, 3511, 5179 },
} };
constexpr std::array<float, ReverbLateKit::kSections> kBaseCoefficient { 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f };

} // namespace

int ReverbDezip::halfLength(float rate) noexcept
{
    ReverbDezip dezip;
    dezip.coefficient = kRateConstant / rateFor(rate);
    dezip.value = 1.0f;
    int samples = 0;
    while (dezip.value > 0.0f && samples < 1 << 20) {
        dezip.step();
        ++samples;
    }
    return samples;
}

// --- early reflections and predelay ------------------------------------------------

const ReverbEarlyKit::RoomTable& ReverbERdelayW2::room(int type, int channel) noexcept
{
    const int t = std::clamp(type, 1, kRooms);
    return kRoomTables[static_cast<std::size_t>(2 * (t - 1) + (channel & 1))];
}

template <int Channels>
ReverbEarlyStage<Channels>::ReverbEarlyStage(RoomLookup room)
    : m_room(room)
{
    m_capacityLength = static_cast<int>(kCapacityRate / 48000.0f * 24000.0f) + 2;
    for (auto& line : m_lines)
        line.buffer.reset(static_cast<std::size_t>(m_capacityLength), 1);
    reset(44100.0f);
}

float ReverbEarlyKit::PERdelay::process(float x) noexcept
{
    float* data = buffer.data();
    data[write] = x;
    float sum = 0.0f;
    for (int k = 0; k < kTaps; ++k)
        sum += gain[static_cast<std::size_t>(k)] * data[wrap(write + tapOffset[static_cast<std::size_t>(k)])];
    reflection = sum;
    const float feed = data[wrap(write + feedOffset)];
    write = write == 0 ? lastIndex : write - 1;
    return feed;
}

float ReverbEarlyKit::PERdelay::delay(float x) noexcept
{
    float* data = buffer.data();
    data[write] = x;
    const float feed = data[wrap(write + feedOffset)];
    write = write == 0 ? lastIndex : write - 1;
    return feed;
}

template <int Channels> void ReverbEarlyStage<Channels>::reset(float sampleRate) noexcept
{
    m_rate = rateFor(sampleRate);
    const int length = std::min(static_cast<int>(m_rate / 48000.0f * 24000.0f) + 2, m_capacityLength);
    for (auto& line : m_lines) {
        line.length = length;
        line.lastIndex = length - 1;
    }
    clearAllBuffer();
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

template <int Channels> void ReverbEarlyStage<Channels>::requestChange() noexcept
{
    if (m_dezipEnabled) {
        m_holdChanges.store(false, std::memory_order_release);
        m_requestedChanges.fetch_add(1, std::memory_order_acq_rel);
    } else {
        update();
    }
}

template <int Channels> void ReverbEarlyStage<Channels>::setPredelay(float x) noexcept
{
    setTarget(m_predelayTarget, std::isfinite(x) ? x : 0.0f);
}

template <int Channels> void ReverbEarlyStage<Channels>::setReverbDelay(float x) noexcept
{
    setTarget(m_reverbDelayTarget, std::isfinite(x) ? x : 0.0f);
}

template <int Channels> void ReverbEarlyStage<Channels>::setERSpread(float x) noexcept
{
    setTarget(m_spreadTarget, std::isfinite(x) ? x : 1.0f);
}

template <int Channels> void ReverbEarlyStage<Channels>::setERType(int index) noexcept
{
    setTarget(m_typeTarget, index);
}

template <int Channels>
template <typename Value>
void ReverbEarlyStage<Channels>::setTarget(std::atomic<Value>& target, Value value) noexcept
{
    if (m_dezipEnabled)
        m_holdChanges.store(true, std::memory_order_release);
    target.store(value, std::memory_order_relaxed);
    requestChange();
}

void ReverbEarlyKit::updateLine(
    PERdelay& line, float rate, float predelayX, float reverbDelayX, float spreadX, const RoomTable* table) noexcept
{
    const int length = line.length;
    const int last = length - 1;
    const auto clampToLine = [length, last](long n) { return n < 0 ? 0 : (n >= length ? last : static_cast<int>(n)); };
    const float scale = rate * kMaxDelaySeconds;
    const int predelay = clampToLine(static_cast<long>(scale * predelayX));
    const int reverbDelay = clampToLine(static_cast<long>(scale * reverbDelayX));
    const float spread = 0.99f * spreadX + 0.01f;
    line.feedOffset = predelay + reverbDelay >= length ? last : predelay + reverbDelay;
    for (std::size_t k = 0; k < kTaps; ++k) {
        const int tap = table ? std::max(0, static_cast<int>(table->time[k] * rate * spread)) : 0;
        line.tapOffset[k] = predelay + tap >= length ? last : predelay + tap;
        line.gain[k] = table ? table->gain[k] : 0.0f;
    }
    line.on = table != nullptr;
    line.reflection = 0.0f;
}

template <int Channels> void ReverbEarlyStage<Channels>::update() noexcept
{
    const int type = m_typeTarget.load(std::memory_order_relaxed);
    const bool on = type >= 1 && type <= kRooms;
    for (int c = 0; c < Channels; ++c)
        updateLine(m_lines[static_cast<std::size_t>(c)], m_rate, m_predelayTarget.load(std::memory_order_relaxed),
            m_reverbDelayTarget.load(std::memory_order_relaxed), m_spreadTarget.load(std::memory_order_relaxed),
            on ? &m_room(type, c) : nullptr);
}

template <int Channels> void ReverbEarlyStage<Channels>::clearAllBuffer() noexcept
{
    for (auto& line : m_lines) {
        line.buffer.clear(static_cast<std::size_t>(line.length) + 1);
        line.write = 0;
        line.reflection = 0.0f;
    }
}

template <int Channels> void ReverbEarlyStage<Channels>::setParametersToTarget() noexcept
{
    m_dezip.appliedChanges = m_requestedChanges.load(std::memory_order_acquire);
    update();
    m_erActive = m_lines[0].on;
}

template <int Channels> void ReverbEarlyStage<Channels>::setDezipFinished() noexcept
{
    m_dezip.value = 0.0f;
    m_dezip.offset = 1.0f;
    m_dezip.slope = 0.0f;
    m_dezip.fadeOut = false;
    m_dezip.running = false;
}

template <int Channels> void ReverbEarlyStage<Channels>::resetDezip() noexcept
{
    setParametersToTarget();
    setDezipFinished();
}

template <int Channels> bool ReverbEarlyStage<Channels>::changePending() const noexcept
{
    return m_dezip.running || m_dezip.appliedChanges != m_requestedChanges.load(std::memory_order_acquire);
}

template <int Channels> void ReverbEarlyStage<Channels>::endOfBlock() noexcept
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
    setParametersToTarget();
    m_dezip.value = 1.0f;
    m_dezip.offset = 1.0f;
    m_dezip.slope = -1.0f;
    m_dezip.fadeOut = false;
}

template <int Channels>
void ReverbEarlyStage<Channels>::render(float* const* channels, float* const* reflections, long frames) noexcept
{
    for (long i = 0; i < frames; ++i) {
        const float gain = m_dezip.running ? m_dezip.step() : 1.0f;
        for (int c = 0; c < Channels; ++c) {
            PERdelay& line = m_lines[static_cast<std::size_t>(c)];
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

ReverbERdelayW2::ReverbERdelayW2()
    : ReverbEarlyStage(&ReverbERdelayW2::room)
{
}

void ReverbERdelayW2::render(float* left, float* right, float* erLeft, float* erRight, long frames) noexcept
{
    float* const channels[2] = { left, right };
    float* const reflections[2] = { erLeft, erRight };
    ReverbEarlyStage::render(channels, reflections, frames);
}

// --- late reverb -------------------------------------------------------------------

namespace
{

float crossoverOmega(float f) noexcept
{
    if (!std::isfinite(f) || f < 0.0004f)
        f = 0.0004f;
    return f > 0.999f ? 1.5692255f : f * 1.5707964f;
}

} // namespace

ReverbLateKit::OnePole ReverbLateKit::lowPass(float f) noexcept
{
    const float w = crossoverOmega(f);
    const float a = (std::cos(w) - std::sin(w)) / (std::cos(w) + std::sin(w));
    return { a, (1.0f - a) * 0.5f };
}

ReverbLateKit::OnePole ReverbLateKit::highPass(float f) noexcept
{
    const float w = crossoverOmega(f);
    const float a = (std::cos(w) - std::sin(w)) / (std::cos(w) + std::sin(w));
    return { a, (1.0f + a) * 0.5f };
}

float ReverbLateKit::tapWeight(float x) noexcept
{
    return 1.0f - 1.35f * x * x + 0.35f * x * x * x;
}

float ReverbLateKit::lineWeight(float x) noexcept
{
    return tapWeight(1.0f - x);
}

template <int Lines>
ReverbLateLines<Lines>::ReverbLateLines(const std::array<int, Lines>& baseLength, const Delays& baseDelay)
    : m_baseLength(baseLength)
    , m_baseDelay(baseDelay)
{
    const float r = kCapacityRate / 48000.0f;
    for (std::size_t n = 0; n < kLines; ++n) {
        m_capacityLength[n] = static_cast<int>(static_cast<float>(baseLength[n]) * r) + 2;
        for (FloatBuffer& buffer : m_lines[n].buffers)
            buffer.reset(static_cast<std::size_t>(m_capacityLength[n]), 1);
    }
    reset(44100.0f);
}

float ReverbLateKit::AP6line::process(float x, float gain) noexcept
{
    float u = gain * x + kLateInputOffset;
    for (std::size_t s = 0; s < kSections; ++s) {
        float* data = buffers[s].data();
        int read = write + d[s];
        if (read > lastIndex)
            read -= length;
        const float y = gain * data[read] - k[s] * u;
        data[write] = u + k[s] * y;
        u = y;
        if (s == 2)
            tap = y;
    }
    write = write == 0 ? lastIndex : write - 1;
    return u;
}

template <int Lines> void ReverbLateLines<Lines>::reset(float sampleRate) noexcept
{
    m_rate = rateFor(sampleRate);
    const float r = m_rate / 48000.0f;
    for (std::size_t n = 0; n < kLines; ++n) {
        auto& line = m_lines[n];
        line.length = std::min(static_cast<int>(static_cast<float>(m_baseLength[n]) * r) + 2, m_capacityLength[n]);
        line.lastIndex = line.length - 1;
    }
    clearAllBuffer();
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

template <int Lines> void ReverbLateLines<Lines>::requestChange() noexcept
{
    m_holdChanges.store(false, std::memory_order_release);
    m_requestedChanges.fetch_add(1, std::memory_order_acq_rel);
}

template <int Lines> void ReverbLateLines<Lines>::setroomsize(float x) noexcept
{
    m_roomTarget.store(std::isfinite(x) ? x : 1.0f, std::memory_order_relaxed);
    if (m_dezipEnabled) {
        requestChange();
    } else {
        m_roomSize = m_roomTarget.load(std::memory_order_relaxed);
        updateAllpassDs();
    }
}

template <int Lines> void ReverbLateLines<Lines>::setdensity(float x) noexcept
{
    m_densityTarget.store(std::isfinite(x) ? x : 1.0f, std::memory_order_relaxed);
    if (m_dezipEnabled) {
        requestChange();
    } else {
        m_density = m_densityTarget.load(std::memory_order_relaxed);
        updateAllpassCs();
    }
}

template <int Lines> void ReverbLateLines<Lines>::setBlockTarget(std::atomic<float>& target, float x) noexcept
{
    if (std::isfinite(x)) {
        target.store(x, std::memory_order_relaxed);
        m_blockPending.store(1, std::memory_order_release);
    }
    if (!m_dezipEnabled)
        takeBlockTargets();
}

template <int Lines> void ReverbLateLines<Lines>::setrtimemain(float x) noexcept
{
    setBlockTarget(m_mainTimeTarget, x);
}

template <int Lines> void ReverbLateLines<Lines>::setrtimelow(float x) noexcept
{
    setBlockTarget(m_lowTimeTarget, x);
}

template <int Lines> void ReverbLateLines<Lines>::setrtimehigh(float x) noexcept
{
    setBlockTarget(m_highTimeTarget, x);
}

template <int Lines> void ReverbLateLines<Lines>::setambience(float x) noexcept
{
    setBlockTarget(m_ambienceTarget, x);
}

template <int Lines> void ReverbLateLines<Lines>::setrtfreqlow(float f) noexcept
{
    setBlockTarget(m_lowFrequencyTarget, f);
}

template <int Lines> void ReverbLateLines<Lines>::setrtfreqhigh(float f) noexcept
{
    setBlockTarget(m_highFrequencyTarget, f);
}

template <int Lines> void ReverbLateLines<Lines>::takeBlockTargets() noexcept
{
    if (m_blockPending.exchange(0, std::memory_order_acq_rel) == 0)
        return;
    m_mainTime = m_mainTimeTarget.load(std::memory_order_relaxed);
    m_lowTime = m_lowTimeTarget.load(std::memory_order_relaxed);
    m_highTime = m_highTimeTarget.load(std::memory_order_relaxed);
    updateFBFilterGains();
    const float ambience = m_ambienceTarget.load(std::memory_order_relaxed);
    m_tapWeight = tapWeight(ambience);
    m_lineWeight = lineWeight(ambience);
    m_lowBand = lowPass(m_lowFrequencyTarget.load(std::memory_order_relaxed));
    m_highBand = highPass(m_highFrequencyTarget.load(std::memory_order_relaxed));
}

template <int Lines> void ReverbLateLines<Lines>::updateFBFilterGains() noexcept
{
    m_mainGain = 0.7f * m_mainTime;
    const auto band = [this](float time) {
        const float m = time > 0.5f ? 1.0f - m_mainTime : m_mainTime;
        return 0.7f * m * 2.0f * (time - 0.5f);
    };
    m_lowGain = band(m_lowTime);
    m_highGain = band(m_highTime);
}

template <int Lines> void ReverbLateLines<Lines>::updateAllpassCs() noexcept
{
    for (auto& line : m_lines)
        for (std::size_t s = 0; s < kSections; ++s)
            line.k[s] = m_density * kBaseCoefficient[s];
}

template <int Lines> void ReverbLateLines<Lines>::updateAllpassDs() noexcept
{
    const float scale = (0.99f * m_roomSize + 0.01f) * m_rate * (1.0f / 48000.0f);
    for (std::size_t n = 0; n < kLines; ++n) {
        auto& line = m_lines[n];
        for (std::size_t s = 0; s < kSections; ++s) {
            const float d = static_cast<float>(m_baseDelay[n][s]) * scale;
            const int delay = d >= 0.0f ? static_cast<int>(std::min(d, 1.0e7f)) + 1 : 1;
            line.d[s] = std::clamp(delay, 1, line.lastIndex);
        }
    }
}

template <int Lines> void ReverbLateLines<Lines>::clearAllBuffer() noexcept
{
    for (auto& line : m_lines) {
        for (FloatBuffer& buffer : line.buffers)
            buffer.clear(static_cast<std::size_t>(line.length) + 1);
        line.write = 0;
        line.tap = 0.0f;
    }
    m_lpIn = {};
    m_lpOut = {};
    m_hpIn = {};
    m_hpOut = {};
    m_previous = {};
}

template <int Lines> void ReverbLateLines<Lines>::setParametersToTarget() noexcept
{
    m_dezip.appliedChanges = m_requestedChanges.load(std::memory_order_acquire);
    m_density = m_densityTarget.load(std::memory_order_relaxed);
    updateAllpassCs();
    m_roomSize = m_roomTarget.load(std::memory_order_relaxed);
    updateAllpassDs();
}

template <int Lines> void ReverbLateLines<Lines>::setDezipFinished() noexcept
{
    m_dezip.running = false;
    m_dezip.value = 0.0f;
    m_dezip.offset = 1.0f;
    m_dezip.slope = 0.0f;
    m_dezip.fadeOut = false;
}

template <int Lines> void ReverbLateLines<Lines>::resetDezip() noexcept
{
    takeBlockTargets();
    setParametersToTarget();
    setDezipFinished();
}

template <int Lines> bool ReverbLateLines<Lines>::changePending() const noexcept
{
    return m_dezip.running || m_blockPending.load(std::memory_order_acquire) != 0
        || m_dezip.appliedChanges != m_requestedChanges.load(std::memory_order_acquire);
}

template <int Lines> void ReverbLateLines<Lines>::endOfBlock() noexcept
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
    for (std::array<float, Lines>* memory : { &m_lpOut, &m_hpOut })
        for (float& y : *memory)
            if (std::fabs(y) < kFilterFlush)
                y = 0.0f;
}

ReverbAlgoW2eco::ReverbAlgoW2eco()
    : ReverbLateLines(kBaseLength, kBaseDelay)
{
}

void ReverbAlgoW2eco::render(float* left, float* right, long frames) noexcept
{
    takeBlockTargets();
    std::array<float, kLines>& y = m_previous;
    for (long i = 0; i < frames; ++i) {
        const float gain = m_dezip.running ? m_dezip.step() : 1.0f;
        std::array<float, kLines> s { y[0] - y[1], y[2] - y[3], -y[2] - y[3], y[0] + y[1] };
        for (std::size_t c = 0; c < kLines; ++c)
            s[c] = shape(c, s[c]);
        const float inL = left[i];
        const float inR = right[i];
        const float y0 = m_lines[0].process(s[0] + inL, gain);
        const float y1 = m_lines[1].process(s[1] + inR, gain);
        const float y2 = m_lines[2].process(s[2] + inL, gain);
        const float y3 = m_lines[3].process(s[3] + inR, gain);
        left[i] = m_tapWeight * (m_lines[0].tap + m_lines[2].tap) + m_lineWeight * (y[0] + y[2]);
        right[i] = m_tapWeight * (m_lines[1].tap + m_lines[3].tap) + m_lineWeight * (y[1] + y[3]);
        y = { y0, y1, y2, y3 };
    }
    endOfBlock();
}

template class ReverbEarlyStage<2>;
template class ReverbEarlyStage<5>;
template class ReverbLateLines<4>;
template class ReverbLateLines<5>;
