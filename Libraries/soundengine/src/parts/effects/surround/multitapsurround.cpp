#include "soundengine/parts/effects/surround/multitapsurround.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct MultiTapSurroundTypes {
    qkParameterTypeString presets { "Init|One Tap|Ping-Pong|Shuffle|L-C-R|Four Taps", -1 };
    qkParameterTypeDelay delay;
    qkParameterTypeString from { "Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1 };
    qkParameterTypeString to { "Input|Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1 };
};

const MultiTapSurroundTypes& types()
{
    static const MultiTapSurroundTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const MultiTapSurroundTypes& t = types();
    std::vector<qkParameterInfo> table {
        entry("Sync", "Sync", 1.0f, &ZqEffect::P_OffOn()),
        entry("Delay", "Delay", 0.5f, &t.delay),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        entry("From", "From", 1.0f, &t.from),
        entry("To", "To", 0.0f, &t.to),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
        entry("CentreOutput", "Center Output", 0.0f, &ZqEffect::P_Percent()),
        entry("Mix", "Mix", 0.25f, &ZqEffect::P_Percent()),
    };
    static const char* const names[5][10] = {
        { "Tap1", "Tap 1", "Tap1Delay", "Tap 1 Delay", "Tap1Level", "Tap 1 Level", "Tap1Pan", "Tap 1 Pan", "Tap1Rear",
            "Tap 1 Rear" },
        { "Tap2", "Tap 2", "Tap2Delay", "Tap 2 Delay", "Tap2Level", "Tap 2 Level", "Tap2Pan", "Tap 2 Pan", "Tap2Rear",
            "Tap 2 Rear" },
        { "Tap3", "Tap 3", "Tap3Delay", "Tap 3 Delay", "Tap3Level", "Tap 3 Level", "Tap3Pan", "Tap 3 Pan", "Tap3Rear",
            "Tap 3 Rear" },
        { "Tap4", "Tap 4", "Tap4Delay", "Tap 4 Delay", "Tap4Level", "Tap 4 Level", "Tap4Pan", "Tap 4 Pan", "Tap4Rear",
            "Tap 4 Rear" },
        { "Tap5", "Tap 5", "Tap5Delay", "Tap 5 Delay", "Tap5Level", "Tap 5 Level", "Tap5Pan", "Tap 5 Pan", "Tap5Rear",
            "Tap 5 Rear" },
    };
    const float shares[5] = { 0.25f, 0.375f, 0.625f, 0.75f, 1.0f };
    const float pans[5] = { 0.5f, 0.5f, 0.0f, 1.0f, 0.5f };
    for (int k = 0; k < 5; ++k) {
        table.push_back(entry(names[k][0], names[k][1], 1.0f, &ZqEffect::P_OffOn()));
        table.push_back(entry(names[k][2], names[k][3], shares[k], &t.delay));
        table.push_back(entry(names[k][4], names[k][5], 1.0f, &ZqEffect::P_dB_0()));
        table.push_back(entry(names[k][6], names[k][7], pans[k], &ZqEffect::P_Pan()));
        table.push_back(entry(names[k][8], names[k][9], 0.0f, &ZqEffect::P_Percent()));
    }
    table.push_back(entry("Preset", "Preset", 0.0f, &t.presets));
    return table;
}

long linesFor(float rate, long blockFrames) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return static_cast<long>(4.0f * r) + blockFrames;
}

constexpr long kPreparedFrames = 4096;

} // namespace

// "Four Taps" keeps its second tap's pan of 1.1 as the pattern has it.
const float MultiTapSurround::preset[kPresets][25] = {
    { 1, 0.25f, 1, 0.5f, 0.5f, 1, 0.375f, 1, 0.5f, 0.5f, 1, 0.625f, 1, 0, 0.5f, 1, 0.75f, 1, 1, 0.5f, 1, 1, 1, 0.5f,
        0.5f },
    { 1, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f },
    { 1, 0.5f, 1, 0, 0.5f, 1, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f },
    { 1, 0.667f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f },
    { 1, 0.25f, 1, 0, 0, 1, 0.5f, 1, 0.5f, 0, 1, 0.75f, 1, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0, 1, 1, 0.5f, 0.5f },
    { 1, 0.25f, 1, 0, 0, 1, 0.5f, 1, 1.1f, 0, 1, 0.75f, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0.5f },
};

MultiTapSurround::MultiTapSurround(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
    , m_delayEntry(*qkDSP::getParameterInfo(kDelay))
{
    m_delayEntry.type = &m_delayType;
    for (int k = 0; k < kTaps; ++k) {
        m_tapDelayEntry[k] = *qkDSP::getParameterInfo(kTap1 + 5 * k + 1);
        m_tapDelayEntry[k].type = &m_tapDelayType[k];
    }
    // Preset is an extra parameter beside the 34 ordinary ones.
    initParams(qkDSP::getParameterInfo(0), kPreset, kParameters);
    for (long i = 0; i < kPreset; ++i)
        derive(i);
}

MultiTapSurround::~MultiTapSurround() = default;

void MultiTapSurround::prepare(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(linesFor(sampleRate, kPreparedFrames));
    if (m_main.size() < needed)
        m_main.reset(needed);
    if (m_clean.size() < needed)
        m_clean.reset(needed);
}

const qkParameterInfo* MultiTapSurround::getParameterInfo(long index)
{
    const bool sync = m_sync.load(std::memory_order_relaxed);
    if (index == kDelay) {
        m_delayType.configure(sync, true, sync ? 16.0f : 4.0f);
        return &m_delayEntry;
    }
    if (index >= kTap1 && index < kPreset && (index - kTap1) % 5 == 1) {
        const float d = getParameter(kDelay);
        const int k = static_cast<int>(index - kTap1) / 5;
        m_tapDelayType[k].configure(sync, false, sync ? 16.0f * d : 4.0f * d * d);
        return &m_tapDelayEntry[k];
    }
    return qkDSP::getParameterInfo(index);
}

const char* MultiTapSurround::getData(long id, long& size)
{
    size = 0;
    if (id == kPresetRecordId) {
        const int choice = std::clamp(types().presets.value2int(getParameter(kPreset)), 0, kPresets - 1);
        std::memcpy(m_record, preset[choice], sizeof m_record);
        size = static_cast<long>(sizeof m_record);
        return reinterpret_cast<const char*>(m_record);
    }
    const bool answer
        = (id == kLoopId && fromTarget() > toTarget()) || (id == kFitsId && m_fits.load(std::memory_order_relaxed));
    if (!answer)
        return nullptr;
    m_answer = 8;
    size = 8;
    return reinterpret_cast<const char*>(&m_answer);
}

void MultiTapSurround::setParameter(long index, float value)
{
    if (index == kPreset) {
        // Only remembered for the preset row a host asks for (id 34): no notice.
        storeParameter(index, value);
        return;
    }
    qkDSP::setParameter(index, value);
    derive(index);
    m_settled.store(false, std::memory_order_release);
    // Kind 2 tells hosts to fetch the changed types: the master delay's with
    // Sync, and the taps' (shown as shares of it) with either.
    if (index == kSync)
        notifyObservers(qkObserver::kParameterChanged, kDelay, getParameter(kDelay), nullptr, 0);
    if (index == kSync || index == kDelay)
        for (long tap = kTap1 + 1; tap < kPreset; tap += 5)
            notifyObservers(qkObserver::kParameterChanged, tap, getParameter(tap), nullptr, 0);
}

void MultiTapSurround::updateTaps(int first) noexcept
{
    for (int i = first; i < kPreset; i += 5)
        derive(i);
}

void MultiTapSurround::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kPreset)
        return;
    const float v = getParameter(index);
    const float rate = sampleRate();
    switch (index) {
    case kSync:
        m_sync.store(v >= 0.5f, relaxed);
        derive(kDelay);
        return;
    case kDelay: {
        bool fits = true;
        const float e = std::max(0.01f, v);
        float m = 0.0f;
        if (m_sync.load(relaxed)) {
            double perBeat = streamFramesPerBeat();
            if (!(perBeat > 0.0))
                perBeat = 0.5 * static_cast<double>(rate); // 120 BPM until a tempo is known
            m = e * 4.0f * static_cast<float>(perBeat);
            while (m > 4.0f * rate) {
                m *= 0.5f;
                fits = false;
            }
        } else {
            m = e * e * 4.0f * rate;
        }
        m_master.store(m, relaxed);
        m_fits.store(fits, relaxed);
        updateTaps(kTap1 + 1);
        return;
    }
    case kFeedback:
        m_feedbackTarget.store(0.99f * v, relaxed);
        return;
    case kFrom:
    case kTo:
        deriveRoute(index);
        return;
    case kLowCut:
        m_kL.store(onePoleCoeff(P_LowCut().value2float(v) / rate), relaxed);
        return;
    case kHighCut:
        m_kH.store(v > 0.99f ? 1.0f : onePoleCoeff(P_HighCut().value2float(v) / rate), relaxed);
        return;
    case kCentreOutput:
        for (int k = 0; k < kTaps; ++k)
            deriveTap(k);
        return;
    case kMix:
        m_dryTarget.store(1.0f - v * v, relaxed);
        m_wetScale.store((2.0f * v - v * v) * 0.6675f, relaxed);
        for (int k = 0; k < kTaps; ++k)
            deriveTap(k);
        return;
    default: {
        const int k = static_cast<int>(index - kTap1) / 5;
        if ((index - kTap1) % 5 == 1) {
            deriveRoute(kFrom);
            deriveRoute(kTo);
        }
        deriveTap(k);
        return;
    }
    }
}

void MultiTapSurround::deriveRoute(long index) noexcept
{
    const float m = m_master.load(std::memory_order_relaxed);
    const auto tapAt = [&](int k) { return static_cast<long>(m * getParameter(kTap1 + 5 * k + 1)); };
    if (index == kFrom) {
        m_fromTarget.store(
            tapAt(std::clamp(types().from.value2int(getParameter(kFrom)), 0, 4)), std::memory_order_relaxed);
    } else {
        const int choice = std::clamp(types().to.value2int(getParameter(kTo)), 0, 5);
        m_toTarget.store(choice == 0 ? 0L : tapAt(choice - 1), std::memory_order_relaxed);
    }
}

void MultiTapSurround::deriveTap(int k) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const long base = kTap1 + 5 * k;
    const float level = getParameter(base + 2);
    const float pan = getParameter(base + 3);
    const float rear = getParameter(base + 4);
    const float gain = getParameter(base) < 0.5f ? 0.0f : m_wetScale.load(relaxed) * level * level;
    const float o = 0.82843f * (pan - pan * pan);
    const float left = (1.0f - pan + o) * gain;
    const float right = (pan + o) * gain;
    TapTarget& t = m_tapTarget[k];
    t.gain[0].store(left * (1.0f - rear), relaxed);
    t.gain[1].store(right * (1.0f - rear), relaxed);
    t.gain[2].store(left * rear, relaxed);
    t.gain[3].store(right * rear, relaxed);
    t.gain[4].store(0.0f, relaxed);
    t.delay.store(static_cast<int>(getParameter(base + 1) * m_master.load(relaxed)), relaxed);
    t.changes.fetch_add(1, std::memory_order_release);
}

void MultiTapSurround::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    if (m_sync.load(std::memory_order_relaxed))
        derive(kDelay);
}

void MultiTapSurround::Tap::settle(const TapTarget& target, float s) noexcept
{
    taken = target.changes.load(std::memory_order_acquire);
    current = next = target.delay.load(std::memory_order_relaxed);
    for (std::size_t o = 0; o < kOutputs; ++o)
        gain[o] = nextGain[o] = target.gain[o].load(std::memory_order_relaxed);
    position = 0.0f;
    step = s;
    pending = false;
}

void MultiTapSurround::settle() noexcept
{
    m_routePosition = 0.0f;
    m_fromCurrent = m_fromNew = m_fromTarget.load(std::memory_order_relaxed);
    m_toCurrent = m_toNew = m_toTarget.load(std::memory_order_relaxed);
    m_feedback = m_feedbackTarget.load(std::memory_order_relaxed);
    m_dry = m_dryTarget.load(std::memory_order_relaxed);
    for (int k = 0; k < kTaps; ++k)
        m_taps[k].settle(m_tapTarget[k], dezipStep());
}

void MultiTapSurround::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    const long block = info ? std::clamp<long>(info->getMaxFrames(), 1, kPreparedFrames) : kPreparedFrames;
    const long room = static_cast<long>(std::min(m_main.size(), m_clean.size()));
    m_length = std::min(linesFor(rate, block), room);
    m_main.clear();
    m_clean.clear();
    m_w = 0;
    m_hold = m_length;
    m_hI = m_lI = m_hF = m_lF = 0.0f;
    for (long i = 0; i < kPreset; ++i)
        derive(i);
    // A tap or route can never reach past the line, whatever the line holds.
    settle();
    m_fade = 0.0f;
    m_settled.store(false, std::memory_order_relaxed);
    m_tailCounter = 0;
}

void MultiTapSurround::Tap::render(
    const float* line, long w, long length, float* const* outs, long frames, const TapTarget& target) noexcept
{
    const auto at = [length](long i) {
        i %= length;
        return i < 0 ? i + length : i;
    };
    const long limit = length - frames; // a delay the line holds for this block
    const std::int32_t changes = target.changes.load(std::memory_order_acquire);
    if (changes != taken && position == 0.0f) {
        taken = changes;
        next = static_cast<int>(std::clamp<long>(target.delay.load(std::memory_order_relaxed), 0, limit));
        for (std::size_t o = 0; o < kOutputs; ++o)
            nextGain[o] = target.gain[o].load(std::memory_order_relaxed);
        pending = true;
    }
    const long cur = std::clamp<long>(current, 0, limit);
    if (pending) {
        float s = step;
        if (s * static_cast<float>(frames) + position > 1.0f)
            s = (1.0f - position) / static_cast<float>(frames);
        for (long i = 0; i < frames; ++i) {
            const float a = line[at(w + cur - i)];
            const float b = line[at(w + next - i)];
            const float x = a + (b - a) * position;
            for (std::size_t o = 0; o < kOutputs; ++o)
                outs[o][i] += (gain[o] + (nextGain[o] - gain[o]) * position) * x;
            position += s;
        }
        if (position > 0.99f) {
            position = 0.0f;
            current = next;
            gain = nextGain;
            pending = false;
        }
        return;
    }
    for (std::size_t o = 0; o < kOutputs; ++o) {
        const float g = gain[o];
        if (g == 0.0f)
            continue;
        float* out = outs[o];
        for (long i = 0; i < frames; ++i)
            out[i] += g * line[at(w + cur - i)];
    }
}

void MultiTapSurround::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out || m_length < 2)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!inputSilent) {
        m_tailCounter = m_hold;
    } else if (m_tailCounter >= 1) {
        m_tailCounter -= frames;
    } else {
        flags |= kOutputSilent;
        if (!m_settled.exchange(true, std::memory_order_acq_rel)) {
            settle();
            m_fade = 1.0f;
        }
        return;
    }
    flags &= ~kOutputSilent;
    m_settled.store(false, std::memory_order_relaxed);
    const bool fiveChannels = (flags & kFiveChannelLayout) != 0;
    // Pieces no longer than the line's room beyond four seconds.
    const long piece = std::max(1L, m_length - static_cast<long>(4.0f * sampleRate()));
    for (long done = 0; done < frames;) {
        const long n = std::min(piece, frames - done);
        const float* ins[kOutputs];
        float* outs[kOutputs];
        for (int c = 0; c < kOutputs; ++c) {
            ins[c] = in[c] + offset + done;
            outs[c] = out[c] + offset + done;
        }
        renderPiece(ins, outs, n, fiveChannels);
        done += n;
    }
    flags |= kFiveChannelLayout;
    if (inputSilent && !outputIsSilent(out, frames, offset, kOutputs, SILENT))
        m_tailCounter = m_hold;
}

void MultiTapSurround::renderPiece(const float* const* ins, float* const* outs, long n, bool fiveChannels) noexcept
{
    const float s = dezipStep();
    const auto stepTo = [](float target, float& current, float s) {
        float step = (target - current) * s;
        if (std::fabs(step) < 1e-6f) {
            current = target;
            step = 0.0f;
        }
        return step;
    };
    const float feedbackStep = stepTo(m_feedbackTarget.load(std::memory_order_relaxed), m_feedback, s);
    const float dryStep = stepTo(m_dryTarget.load(std::memory_order_relaxed), m_dry, s);
    const float fadeStep = stepTo(1.0f, m_fade, s);
    const long limit = m_length - n;
    const long fromTarget = std::clamp(m_fromTarget.load(std::memory_order_relaxed), 0L, limit);
    const long toTarget = std::clamp(m_toTarget.load(std::memory_order_relaxed), 0L, limit);
    m_fromCurrent = std::clamp(m_fromCurrent, 0L, limit);
    m_toCurrent = std::clamp(m_toCurrent, 0L, limit);
    const bool glide = m_fromCurrent != fromTarget || m_toCurrent != toTarget || m_routePosition != 0.0f;
    float routeStep = 0.0f;
    if (glide) {
        if (m_routePosition == 0.0f) {
            m_fromNew = fromTarget;
            m_toNew = toTarget;
        }
        routeStep = s;
        if (s * static_cast<float>(n) + m_routePosition > 1.0f)
            routeStep = (1.0f - m_routePosition) / static_cast<float>(n);
    }
    const float kH = m_kH.load(std::memory_order_relaxed);
    const float kL = m_kL.load(std::memory_order_relaxed);
    float* main = m_main.data();
    float* clean = m_clean.data();
    const long length = m_length;
    const auto at = [length](long i) { return i >= length ? i - length : i; };
    const int dryChannels = fiveChannels ? kOutputs : 2;
    const long start = m_w;
    long w = m_w;
    float p = m_routePosition;
    for (long i = 0; i < n; ++i) {
        float a = DENORM;
        float x[kOutputs] {};
        for (int c = 0; c < dryChannels; ++c) {
            x[c] = ins[c][i];
            a += x[c];
        }
        m_dry += dryStep;
        // A narrower stream gets silence on the rear and centre before the taps add to them.
        for (int c = 0; c < kOutputs; ++c)
            outs[c][i] = m_dry * x[c];
        m_hI += (a - m_hI) * kH;
        const float e = m_hI - m_lI;
        m_lI += kL * e;
        m_fade += fadeStep;
        const float value = m_fade * e;
        main[w] = value;
        clean[w] = value;
        float r = main[at(w + m_fromCurrent)];
        if (glide) {
            p += routeStep;
            r += (main[at(w + m_fromNew)] - r) * p;
        }
        m_hF += (r + DENORM - m_hF) * kH;
        m_lF += (m_hF - m_lF) * kL;
        float f = 0.0f;
        if (glide) {
            m_feedback += feedbackStep;
            f = (m_hF - m_lF) * m_feedback;
            main[at(w + m_toCurrent)] += f * (1.0f - p);
            main[at(w + m_toNew)] += f * p;
        } else {
            f = (m_hF - m_lF) * m_feedback;
            m_feedback += feedbackStep;
            main[at(w + m_toCurrent)] += f;
        }
        w = w == 0 ? length - 1 : w - 1;
    }
    m_w = w;
    m_routePosition = p;
    if (glide && p > 0.99f) {
        m_routePosition = 0.0f;
        m_fromCurrent = m_fromNew;
        m_toCurrent = m_toNew;
    }
    if (!std::isfinite(m_hI + m_lI + m_hF + m_lF)) {
        // A non-finite input sample would hold the filters for good.
        m_hI = m_lI = m_hF = m_lF = 0.0f;
    }
    for (int k = 0; k < kTaps; ++k) {
        const float* line = m_taps[k].current > m_toCurrent ? main : clean;
        m_taps[k].render(line, start, length, outs, n, m_tapTarget[k]);
    }
}
