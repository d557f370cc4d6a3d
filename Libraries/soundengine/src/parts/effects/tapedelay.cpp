#include "soundengine/parts/effects/tapedelay.h"

#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct TapeDelayTypes {
    qkParameterTypeSquared timeMs { 1.0f, 4000.0f, "%.0f", "ms" };
    qkParameterTypeString noteValues { "16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4", -1 };
    qkParameterTypeFloat speed { 0.0f, 15.0f, "%.1f", "ips" };
    qkParameterTypeExp highpass { 20.0f, 2000.0f, "%.0f", "Hz" };
    qkParameterTypeExp lowpass { 1000.0f, 16000.0f, "%.0f", "Hz" };
    qkParameterTypeExp flutterRate { 10.0f, 1000.0f, "%.0f", "Hz" };
    qkParameterTypeLfoRate wowRate { 0.1f, 20.0f, "Hz" };
    qkParameterTypeString preset { "Single|Swing|Panning|Chaos|Space Echo", -1 };
};

const TapeDelayTypes& types()
{
    static const TapeDelayTypes t;
    return t;
}

constexpr float kNoteBeats[TapeDelay::kNoteValues] = { 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f,
    4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };

// The names and labels of the tap parameters, tap by tap.
constexpr const char* kTapNames[TapeDelay::kTaps][5][2] = {
    { { "On1", "Tap 1" }, { "Del1", "Tap 1 Delay" }, { "Mix1", "Tap 1 Mix" }, { "Pan1", "Tap 1 Pan" },
        { "Fbk1", "Tap 1 Feedback" } },
    { { "On2", "Tap 2" }, { "Del2", "Tap 2 Delay" }, { "Mix2", "Tap 2 Mix" }, { "Pan2", "Tap 2 Pan" },
        { "Fbk2", "Tap 2 Feedback" } },
    { { "On3", "Tap 3" }, { "Del3", "Tap 3 Delay" }, { "Mix3", "Tap 3 Mix" }, { "Pan3", "Tap 3 Pan" },
        { "Fbk3", "Tap 3 Feedback" } },
    { { "On4", "Tap 4" }, { "Del4", "Tap 4 Delay" }, { "Mix4", "Tap 4 Mix" }, { "Pan4", "Tap 4 Pan" },
        { "Fbk4", "Tap 4 Feedback" } },
};

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const TapeDelayTypes& t = types();
    std::vector<qkParameterInfo> table {
        entry("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        entry("Time", "Delay", 0.25f, &t.timeMs),
        entry("Speed", "Tape Speed", 1.0f, &t.speed),
        entry("Input", "Tape Input", 0.5f, &ZqEffect::P_dB_12()),
        entry("Output", "Tape Output", 0.5f, &ZqEffect::P_dB_12()),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        entry("Highpass", "Low Cut", 0.5f, &t.highpass),
        entry("Lowpass", "High Cut", 0.75f, &t.lowpass),
        entry("FlutRate", "Flutter Rate", 0.5f, &t.flutterRate),
        entry("Flutter", "Flutter Depth", 0.5f, &ZqEffect::P_Percent()),
        entry("WowRate", "Wow Rate", 0.5f, &t.wowRate),
        entry("Wow", "Wow Depth", 0.0f, &ZqEffect::P_Percent()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
    const TapeDelay::TapPreset& single = TapeDelay::tapPresets[0];
    const qkParameterType* tapTypes[5] = { &ZqEffect::P_OffOn(), &ZqEffect::P_Percent(), &ZqEffect::P_dB_0(),
        &ZqEffect::P_Pan(), &ZqEffect::P_Bipolar() };
    for (int tap = 0; tap < TapeDelay::kTaps; ++tap)
        for (int k = 0; k < 5; ++k)
            table.push_back(entry(kTapNames[tap][k][0], kTapNames[tap][k][1],
                single[static_cast<std::size_t>(5 * tap + k)], tapTypes[k]));
    table.push_back(entry("Preset", "Preset", 0.0f, &t.preset));
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

} // namespace

const std::array<TapeDelay::TapPreset, TapeDelay::kPresets> TapeDelay::tapPresets { {
    { 0, 0.25f, 1, 0.5f, 0.5f, 0, 0.5f, 1, 0.5f, 0.5f, 0, 0.75f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 1 },
    { 0, 0.25f, 1, 0.5f, 0.5f, 1, 0.67f, 1, 0.5f, 0.5f, 0, 0.75f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 1 },
    { 1, 0.25f, 1, 0, 0.5f, 1, 0.5f, 1, 0.3f, 0.5f, 1, 0.75f, 1, 0.7f, 0.5f, 1, 1, 1, 1, 1 },
    { 1, 0.37f, 1, 0.9f, 1, 1, 0.41f, 1, 0.3f, 1, 1, 0.79f, 1, 0.7f, 1, 1, 1, 1, 0.1f, 1 },
    { 1, 0.362f, 1, 0.5f, 0.6f, 1, 0.69f, 1, 0.5f, 0.6f, 1, 1, 1, 0.5f, 1, 0, 1, 1, 0.1f, 0.5f },
} };

float TapeDelay::tapeRate(float sampleRate) noexcept
{
    float r = std::isfinite(sampleRate) && sampleRate > 0.0f ? sampleRate : 44100.0f;
    while (r > 65000.0f)
        r *= 0.5f;
    return r;
}

TapeDelay::TapeDelay(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    // The Preset counts only in the total: the patch writer always stores it.
    initParams(qkDSP::getParameterInfo(0), kPreset, kParameters);
    m_timeMs = *qkDSP::getParameterInfo(kTime);
    m_timeNotes = m_timeMs;
    m_timeNotes.type = &types().noteValues;
    m_random.setSeed(ZqRandom::seedFor("TapeDelay", 0));
}

TapeDelay::~TapeDelay() = default;

const qkParameterInfo* TapeDelay::getParameterInfo(long index)
{
    if (index == kTime)
        return m_sync.load(std::memory_order_relaxed) ? &m_timeNotes : &m_timeMs;
    return qkDSP::getParameterInfo(index);
}

void TapeDelay::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    if (index == kSync) {
        m_sync.store(getParameter(kSync) >= 0.5f, std::memory_order_relaxed);
        if (observer())
            notifyObservers(2, kTime, getParameter(kTime), nullptr, 0);
    }
    if (index == kFeedback || (index > kOn1 && (index - kOn1) % 5 == 4))
        m_feedbackCapped.store(false, std::memory_order_relaxed);
    m_changes.fetch_add(1, std::memory_order_release);
}

bool TapeDelay::setData(long id, const void*, long)
{
    if (id != qkFourCC("Zqzz"))
        return false;
    m_feedbackCapped.store(true, std::memory_order_relaxed);
    m_changes.fetch_add(1, std::memory_order_release);
    return true;
}

const char* TapeDelay::getData(long id, long& size)
{
    size = 0;
    if (id != kPreset)
        return nullptr;
    const int choice = std::clamp(types().preset.value2int(getParameter(kPreset)), 0, kPresets - 1);
    m_presetOut = tapPresets[static_cast<std::size_t>(choice)];
    size = static_cast<long>(sizeof m_presetOut);
    return reinterpret_cast<const char*>(m_presetOut.data());
}

void TapeDelay::prepare(float sampleRate)
{
    const auto wanted = static_cast<std::size_t>(std::floor(4.0f * tapeRate(sampleRate))) + 2;
    if (m_tape.size() < wanted)
        m_tape.reset(wanted);
}

void TapeDelay::deriveBaseDelay() noexcept
{
    if (m_length <= 0)
        return;
    if (m_sync.load(std::memory_order_relaxed)) {
        const int choice = std::clamp(types().noteValues.value2int(getParameter(kTime)), 0, kNoteValues - 1);
        const qkStreamInfo* stream = streamInfo();
        double tempo = stream ? stream->getBeatsPerMinute() : 120.0;
        // No tempo (0 or not finite): timed as at 120 BPM.
        if (!(tempo > 0.0) || !std::isfinite(tempo))
            tempo = 120.0;
        double samples = static_cast<double>(m_tapeRate) * static_cast<double>(kNoteBeats[choice]) * 60.0 / tempo;
        while (samples >= static_cast<double>(m_length))
            samples *= 0.5;
        m_baseDelay = static_cast<float>(samples) - 3.0f;
    } else {
        const float t = getParameter(kTime);
        m_baseDelay = (3.999f * t * t + 0.001f) * m_tapeRate - 3.0f;
    }
    m_baseDelay = std::clamp(m_baseDelay, 0.0f, static_cast<float>(m_length) - 4.0f);
}

void TapeDelay::deriveTargets() noexcept
{
    const float rate = sampleRate();
    const auto value = [this](long index) { return getParameter(index); };
    m_derived = m_changes.load(std::memory_order_acquire);
    m_sync.store(value(kSync) >= 0.5f, std::memory_order_relaxed);
    deriveBaseDelay();
    m_speed.target = value(kSpeed) * m_tapeRate / rate;
    const float input = value(kInput);
    m_inputGain.target = 4.0f * input * input;
    const float o = value(kOutput);
    const float m = value(kMix);
    if (m < 0.5f) {
        m_wetMaster = 4.0f * o * o * m * m;
        m_dry.target = 1.0f;
    } else {
        m_wetMaster = 2.0f * o * o;
        m_dry.target = 2.0f * (1.0f - m);
    }
    m_lowCut = onePoleCoeff(types().highpass.value2float(value(kHighpass)) / rate);
    m_highCutFactor = 0.7f * std::exp(2.77f * (value(kLowpass) - 1.0f));
    const float flutRate = value(kFlutRate);
    m_flutterCoefficient = 2.0f * types().flutterRate.value2float(flutRate) / rate;
    m_flutterDepth = value(kFlutter) * 0.5f * (0.7f * (1.0f - flutRate) * (1.0f - flutRate) + 0.3f);
    m_wowIncrement = types().wowRate.value2float(value(kWowRate)) / rate;
    const float wow = value(kWow);
    m_wowDepth = 0.15f * wow * wow;

    // The tap feedbacks share at most 0.7 · Feedback between them.
    std::array<float, kTaps> f {};
    float sum = 0.0f;
    for (int tap = 0; tap < kTaps; ++tap) {
        f[static_cast<std::size_t>(tap)] = 2.0f * value(kOn1 + 5 * tap + 4) - 1.0f;
        sum += std::fabs(f[static_cast<std::size_t>(tap)]);
    }
    float k = value(kFeedback) * 0.7f;
    if (sum > 1.0f)
        k /= sum;
    const bool capped = m_feedbackCapped.load(std::memory_order_relaxed);
    for (int tap = 0; tap < kTaps; ++tap) {
        Tap& t = m_taps[static_cast<std::size_t>(tap)];
        const long first = kOn1 + 5 * tap;
        const float level = value(first) >= 0.5f ? value(first + 2) : 0.0f;
        const float p = value(first + 3);
        t.gain.target = ((p - p * p) * 1.1716f + 0.7071f) * m_wetMaster * level * level;
        t.pan.target = p;
        t.delay.target = value(first + 1) * m_baseDelay + 1.0f;
        float feedback = f[static_cast<std::size_t>(tap)] * k;
        if (capped)
            feedback = std::min(feedback, 0.25f);
        t.feedback.target = feedback;
    }
}

void TapeDelay::endDezip() noexcept
{
    for (Tap& t : m_taps)
        for (Glide* g : { &t.delay, &t.gain, &t.pan, &t.feedback })
            g->end();
    m_speed.end();
    m_inputGain.end();
    m_dry.end();
}

void TapeDelay::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_tapeRate = tapeRate(sampleRate());
    if (info)
        prepare(sampleRate()); // the owner's thread: grows only
    const auto length = static_cast<int>(std::floor(4.0f * m_tapeRate));
    m_length = m_tape.size() >= static_cast<std::size_t>(length) + 2 ? length : 0;
    m_tail = m_length;
    m_tape.clear();
    m_write = 0;
    m_tapePhase = 0.0f;
    m_flutterState = 1.0f;
    m_wowPhase = 0.0f;
    m_history = {};
    m_lowCutState = {};
    m_lastCutoff = -1.0f;
    for (WarpedLowpass5pole& f : m_lowpass)
        f.init();
    deriveTargets();
    endDezip();
}

void TapeDelay::resync(long flags, double beats) noexcept
{
    ZqEffect::resync(flags, beats);
    if ((flags & kResyncTempo) == 0 || m_length <= 0)
        return;
    // The delays glide to the new tempo's times.
    deriveBaseDelay();
    for (int tap = 0; tap < kTaps; ++tap)
        m_taps[static_cast<std::size_t>(tap)].delay.target = getParameter(kOn1 + 5 * tap + 1) * m_baseDelay + 1.0f;
}

float TapeDelay::tapeAt(float position) const noexcept
{
    const float* tape = m_tape.data();
    const auto whole = static_cast<int>(position);
    int index = whole + m_write;
    if (index >= m_length)
        index -= m_length;
    const float a = tape[index];
    return a + (tape[index + 1] - a) * (position - static_cast<float>(whole));
}

void TapeDelay::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    if (m_length <= 0) {
        // No tape yet: the input passes.
        flags &= ~kOutputSilent;
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        return;
    }
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!inputSilent) {
        m_tailCounter = m_tail;
    } else if (m_tailCounter >= 1) {
        m_tailCounter -= frames;
    } else {
        flags |= kOutputSilent;
        endDezip();
        return;
    }
    flags &= ~kOutputSilent;
    if (m_changes.load(std::memory_order_acquire) != m_derived)
        deriveTargets();

    const float step = dezipStep();
    for (Tap& t : m_taps)
        for (Glide* g : { &t.delay, &t.gain, &t.pan, &t.feedback })
            g->begin(step);
    m_speed.begin(step);
    m_inputGain.begin(step);
    m_dry.begin(step);
    const float cutoff = m_speed.current * m_highCutFactor;
    if (cutoff != m_lastCutoff) {
        for (WarpedLowpass5pole& f : m_lowpass)
            f.setFrequency(cutoff);
        m_lastCutoff = cutoff;
    }

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* tape = m_tape.data();
    const float lowCut = m_lowCut;
    const auto lowCutStep = [lowCut](float x, float& z) {
        const float y = x - z;
        z += lowCut * (x - z);
        return y;
    };
    for (long i = 0; i < frames; ++i) {
        float left = 0.0f, right = 0.0f, feedbackSum = 0.0f;
        for (Tap& t : m_taps) {
            t.gain.current += t.gain.increment;
            if (t.gain.current <= 0.0f)
                continue;
            const float v = tapeAt(m_tapePhase + t.delay.current);
            t.delay.current += 0.3f * t.delay.increment;
            t.pan.current += t.pan.increment;
            t.feedback.current += t.feedback.increment;
            const float g = t.gain.current;
            const float p = t.pan.current;
            right += p * g * v;
            left += (1.0f - p) * g * v;
            feedbackSum += t.feedback.current * v;
        }
        const float l = lowCutStep(static_cast<float>(m_lowpass[1].process(left * 0.5f)), m_lowCutState[1]);
        const float r = lowCutStep(static_cast<float>(m_lowpass[2].process(right * 0.5f)), m_lowCutState[2]);
        const float xL = inL[i];
        const float xR = inR[i];
        outL[i] = m_dry.current * xL + l;
        outR[i] = m_dry.current * xR + r;

        // The record stage: a soft clip, a low-pass and the low cut.
        float x = (xL + xR) * m_inputGain.current + static_cast<float>(m_lowpass[3].process(feedbackSum * 0.5f)) - 0.3f;
        x = std::fabs(x + 1.0f) - std::fabs(x - 1.0f);
        const float x2 = x * x;
        const float y = ((0.002914f * x2 - 0.1025f) * x2 + 1.0f) * x + 0.57809f + ZqEffect::DENORM;
        const float recorded = lowCutStep(static_cast<float>(m_lowpass[0].process(y * 0.5f)), m_lowCutState[0]);
        m_history[2] = m_history[1];
        m_history[1] = m_history[0];
        m_history[0] = recorded;

        // The tape moves on by the speed, wobbling with wow and flutter.
        m_wowPhase += m_wowIncrement;
        if (m_wowPhase > 1.0f)
            m_wowPhase -= 2.0f;
        m_flutterState += (bipolarRandom(m_random) * m_flutterDepth + 1.0f - m_flutterState) * m_flutterCoefficient;
        const float phi = m_wowPhase;
        const float motion = ((phi - phi * phi * phi) * m_wowDepth + m_flutterState) * m_speed.current;
        m_tapePhase -= motion;
        while (m_tapePhase < 0.0f) {
            const float u = -m_tapePhase / motion;
            const int n = std::clamp(static_cast<int>(u), 0, 1);
            const float sample = m_history[static_cast<std::size_t>(n)]
                + (m_history[static_cast<std::size_t>(n) + 1] - m_history[static_cast<std::size_t>(n)])
                    * (u - static_cast<float>(n));
            tape[m_write] = sample;
            m_tapePhase += 1.0f;
            if (m_write <= 1)
                tape[m_write + m_length] = sample; // the guard copy the reads interpolate into
            if (m_write == 0)
                m_write = m_length;
            --m_write;
        }
        m_speed.current += 0.3f * m_speed.increment;
        m_inputGain.current += m_inputGain.increment;
        m_dry.current += m_dry.increment;
    }
    if (inputSilent && (m_speed.target == 0.0f || !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT)))
        m_tailCounter = m_tail;
}
