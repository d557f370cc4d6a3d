#include "soundengine/parts/effects/stereoecho.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

qkParameterTypeDelayTime::qkParameterTypeDelayTime(float minimum, float maximum)
    : qkParameterTypeSquared(minimum, maximum, "%.0f", "ms")
{
}

void qkParameterTypeDelayTime::value2string(char* buffer, float value) const
{
    const float ms = value2float(value);
    if (ms < 999.5f)
        std::snprintf(buffer, kParameterTextSize, "%.0f", static_cast<double>(ms));
    else
        std::snprintf(buffer, kParameterTextSize, "%.2f", static_cast<double>(ms * 0.001f));
}

void qkParameterTypeDelayTime::units2string(char* buffer, float value) const
{
    std::snprintf(buffer, kParameterTextSize, "%s", value2float(value) < 999.5f ? "ms" : "s");
}

namespace
{

struct EchoTypes {
    qkParameterTypeString mode { "Mono|Stereo|Cross", -1 };
    qkParameterTypeString notes { "16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4", -1 };
    qkParameterTypeDelayTime ms { 1.0f, StereoEcho::MAX_DELAY_SEC * 1000.0f };
};

const EchoTypes& types()
{
    static const EchoTypes t;
    return t;
}

constexpr float kNoteBeats[StereoEcho::kNoteValues] = { 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f,
    4.0f / 3.0f, 1.5f, 2.0f, 8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };

int lineFloatsFor(float rate) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return 2 * static_cast<int>(StereoEcho::MAX_DELAY_SEC * r);
}

} // namespace

float StereoEcho::noteBeats(int choice) noexcept
{
    return kNoteBeats[std::clamp(choice, 0, kNoteValues - 1)];
}

const qkParameterTypeString& StereoEcho::modeType()
{
    return types().mode;
}

const qkParameterTypeString& StereoEcho::noteType()
{
    return types().notes;
}

const qkParameterTypeDelayTime& StereoEcho::millisecondType()
{
    return types().ms;
}

StereoEcho::StereoEcho(
    std::vector<qkParameterInfo> table, long mixIndex, bool follows, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::move(table), parent, info)
    , m_mixIndex(mixIndex)
    , m_follows(follows)
    , m_timeEntry(*qkDSP::getParameterInfo(kTime))
{
    m_timeEntry.type = &types().ms;
}

StereoEcho::~StereoEcho() = default;

void StereoEcho::prepare(float sampleRate)
{
    const std::size_t needed = static_cast<std::size_t>(lineFloatsFor(sampleRate));
    if (m_line.size() < needed)
        m_line.reset(needed);
}

const qkParameterInfo* StereoEcho::getParameterInfo(long index)
{
    if (index == kTime && !m_sync.load(std::memory_order_relaxed))
        return &m_timeEntry;
    return qkDSP::getParameterInfo(index);
}

void StereoEcho::derive(long index) noexcept
{
    deriveEcho(index);
}

void StereoEcho::deriveEcho(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const float v = index >= 0 && index < numParameters() ? getParameter(index) : 0.0f;
    switch (index) {
    case kMode:
        m_mode.store(std::clamp(types().mode.value2int(v), 0, 2), relaxed);
        deriveFeedback();
        break;
    case kSync:
        m_sync.store(v >= 0.5f, relaxed);
        deriveTimes();
        break;
    case kTime:
        deriveTimes();
        break;
    case kFeedback:
        deriveFeedback();
        break;
    case kRatio:
        deriveFeedback();
        deriveTimes();
        break;
    case kWidth:
        m_target[kWidthCoeff].store(0.5f - 0.5f * v * v, relaxed);
        break;
    case kLowCut:
        m_lowCut.store(onePoleCoeff(P_LowCut().value2float(v) / rate), relaxed);
        break;
    case kHighCut:
        m_highCut.store(v > 0.99f ? 1.0f : onePoleCoeff(P_HighCut().value2float(v) / rate), relaxed);
        break;
    default:
        if (index == m_mixIndex) {
            m_target[kDry].store(1.0f - v * v, relaxed);
            m_target[kWet].store(2.0f * v - v * v, relaxed);
        }
        break;
    }
    m_changes.fetch_add(1, std::memory_order_release);
}

void StereoEcho::deriveTimes() noexcept
{
    const float rate = sampleRate();
    const int length = m_length.load(std::memory_order_relaxed);
    const float v = getParameter(kTime);
    float d = 0.0f;
    if (m_sync.load(std::memory_order_relaxed)) {
        double perBeat = streamFramesPerBeat();
        if (!(perBeat > 0.0))
            perBeat = 0.5 * static_cast<double>(rate); // 120 BPM until a tempo is known
        d = static_cast<float>(perBeat) * noteBeats(types().notes.value2int(v));
        while (length != 0 && 2.0f * std::trunc(d) > static_cast<float>(length))
            d *= 0.5f;
    } else {
        d = types().ms.value2float(v) * 0.001f * rate;
    }
    const float r = getParameter(kRatio);
    float rr = 0.5f;
    if (r < 0.495f)
        rr = r * 1.010101f;
    else if (r >= 0.505f)
        rr = 1.0f - (1.0f - r) * 1.010101f;
    const float dL = rr > 0.5f ? d : (rr + 0.5f) * d;
    const float dR = rr < 0.5f ? d : (1.5f - rr) * d;
    // A tap never reads past the line (a line smaller than the rate asked for).
    const int limit = length > 0 ? length / 2 : lineFloatsFor(rate) / 2;
    const int left = std::clamp(static_cast<int>(dL), 1, limit);
    const int right = std::clamp(static_cast<int>(dR), 1, limit);
    m_targetLeft.store(2 * left, std::memory_order_relaxed);
    m_targetRight.store(2 * right - 1, std::memory_order_relaxed);
}

void StereoEcho::deriveFeedback() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(kFeedback);
    const float f = 0.95f * v;
    const int mode = m_mode.load(relaxed);
    if (mode == kStereo && v > 0.05f) {
        const float r = getParameter(kRatio);
        const float shorter = std::exp(std::log(f) * (1.0f - std::fabs(r - 0.5f)));
        m_target[kFeedbackL].store(r < 0.5f ? shorter : f, relaxed);
        m_target[kFeedbackR].store(r < 0.5f ? f : shorter, relaxed);
        m_cross.store(0.0f, relaxed);
    } else {
        m_target[kFeedbackL].store(f, relaxed);
        m_target[kFeedbackR].store(f, relaxed);
        m_cross.store(mode == kCross ? 1.0f : 0.0f, relaxed);
    }
}

void StereoEcho::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    if (m_sync.load(std::memory_order_relaxed))
        derive(kTime);
}

void StereoEcho::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_write = 0;
    // prepare() sized the line for this rate; a rate it was not told of gets what fits.
    const int wanted = lineFloatsFor(sampleRate());
    const int room = static_cast<int>(m_line.size()) & ~1;
    m_length.store(std::min(wanted, room), std::memory_order_relaxed);
    m_line.clear();
    m_hold = m_length.load(std::memory_order_relaxed);
    m_hL = m_hR = m_lL = m_lR = 0.0f;
    for (long i = 0; i < numParameters(); ++i)
        derive(i);
    m_peak = m_envelope = 0.0f;
    m_currentLeft = m_oldLeft = m_targetLeft.load(std::memory_order_relaxed);
    m_currentRight = m_oldRight = m_targetRight.load(std::memory_order_relaxed);
    for (int i = 0; i < kSmoothed; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
    m_position = 0.0f;
    m_inputFade = 0.0f;
    m_changes.store(0, std::memory_order_relaxed);
    m_taken = 0;
    m_tailCounter = 0;
}

void StereoEcho::endDezip() noexcept
{
    for (int i = 0; i < kSmoothed; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
    m_oldLeft = m_currentLeft;
    m_oldRight = m_currentRight;
    m_position = 0.0f;
}

int StereoEcho::wrap(int position) const noexcept
{
    const int length = m_length.load(std::memory_order_relaxed);
    position %= length;
    return position < 0 ? position + length : position;
}

void StereoEcho::setWetEnvelope(float scale, float offset) noexcept
{
    m_wetScale.store(scale, std::memory_order_relaxed);
    m_wetOffset.store(offset, std::memory_order_relaxed);
}

void StereoEcho::setFeedbackEnvelope(float scale, float offset) noexcept
{
    m_feedbackScale.store(scale, std::memory_order_relaxed);
    m_feedbackOffset.store(offset, std::memory_order_relaxed);
}

void StereoEcho::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (m_follows)
        renderEcho<true>(in, out, frames, flags, offset);
    else
        renderEcho<false>(in, out, frames, flags, offset);
}

template <bool kFollows>
void StereoEcho::renderEcho(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    const int length = m_length.load(std::memory_order_relaxed);
    if (frames <= 0 || !in || !out || length < 4)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    const float s = dezipStep();

    float phi = (1.0f - m_inputFade) * s;
    if (std::fabs(phi) < SILENT) {
        m_inputFade = 1.0f;
        phi = 0.0f;
    }

    const std::int32_t changes = m_changes.load(std::memory_order_acquire);
    const bool glide = changes != m_taken || m_position != 0.0f;
    const int mode = m_mode.load(std::memory_order_relaxed);
    float step[kSmoothed] {};
    float sp = 0.0f;
    if (!glide) {
        if (!inputSilent) {
            m_tailCounter = m_hold;
        } else if (m_tailCounter >= 1) {
            m_tailCounter -= frames;
        } else {
            flags |= kOutputSilent;
            m_inputFade = 1.0f;
            m_peak = m_envelope = 0.0f;
            return;
        }
    } else {
        sp = s;
        if (s * static_cast<float>(frames) + m_position > 1.0f)
            sp = (1.0f - m_position) / static_cast<float>(frames);
        if (m_position == 0.0f) {
            m_taken = changes;
            m_currentLeft = m_targetLeft.load(std::memory_order_relaxed);
            m_currentRight = m_targetRight.load(std::memory_order_relaxed);
        }
        const float t = sp / (1.0f - m_position);
        for (int i = 0; i < kSmoothed; ++i) {
            if (i == kFeedbackR && mode == kMono)
                continue;
            step[i] = (m_target[i].load(std::memory_order_relaxed) - m_current[i]) * t;
        }
    }
    flags &= ~kOutputSilent;

    const float kH = m_highCut.load(std::memory_order_relaxed);
    const float kL = m_lowCut.load(std::memory_order_relaxed);
    const float cross = m_cross.load(std::memory_order_relaxed);
    float* line = m_line.data();
    int w = m_write;
    int oldL = wrap(w - m_oldLeft);
    int curL = wrap(w - m_currentLeft);
    int oldR = wrap(w - m_oldRight);
    int curR = wrap(w - m_currentRight);
    const bool oldLeftLonger = m_oldLeft > m_oldRight;
    const bool leftLonger = m_currentLeft > m_currentRight;
    float* v = m_current;
    float p = m_position;
    float g = m_inputFade;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float k = m_envCoeff.load(std::memory_order_relaxed);
    const float wetScale = m_wetScale.load(std::memory_order_relaxed);
    const float wetOffset = m_wetOffset.load(std::memory_order_relaxed);
    const float feedbackScale = m_feedbackScale.load(std::memory_order_relaxed);
    const float feedbackOffset = m_feedbackOffset.load(std::memory_order_relaxed);
    float a1 = m_peak, a2 = m_envelope;
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n];
        const float xR = inR[n];
        // The follower: instant attack on the louder channel, two one-pole decay stages.
        float mW = 1.0f, mF = 1.0f;
        if constexpr (kFollows) {
            const float peak = std::max(std::fabs(xL) + DENORM, std::fabs(xR));
            if (peak > a1)
                a1 = peak;
            else if (peak <= a1) // a NaN sample is passed over
                a1 += (peak - a1) * k;
            a2 += (a1 - a2) * k;
            mW = std::clamp(a2 * wetScale + wetOffset, 0.0f, 1.0f);
            mF = std::clamp(a2 * feedbackScale + feedbackOffset, 0.0f, 1.0f);
        }
        const float wet = v[kWet] * mW;
        float aL = line[curL];
        float aR = line[curR];
        if (glide) {
            p += sp;
            for (int i = 0; i < kSmoothed; ++i)
                v[i] += step[i];
            aL = line[oldL] + (aL - line[oldL]) * p;
            aR = line[oldR] + (aR - line[oldR]) * p;
        }
        m_hL += (aL - m_hL) * kH;
        m_lL += (m_hL - m_lL) * kL;
        const float eL = m_hL - m_lL;
        m_hR += (aR - m_hR) * kH;
        m_lR += (m_hR - m_lR) * kL;
        const float eR = m_hR - m_lR;

        const float dw = (eL - eR) * v[kWidthCoeff];
        outL[n] = (eL - dw) * wet + xL * v[kDry];
        outR[n] = (eR + dw) * wet + xR * v[kDry];

        g += phi;
        if (mode == kMono) {
            float source = leftLonger ? eL : eR;
            if (glide) {
                const float old = oldLeftLonger ? eL : eR;
                source = old + (source - old) * p;
            }
            const float m = (source * (v[kFeedbackL] * mF) + (xL + xR) * 0.5f) * g + DENORM;
            line[w] = m;
            line[w + 1] = m;
        } else {
            const float uL = eL * (v[kFeedbackL] * mF) + DENORM + xL;
            const float uR = eR * (v[kFeedbackR] * mF) + DENORM + xR;
            const float q = (uL - uR) * cross;
            line[w] = (uL - q) * g;
            line[w + 1] = (uR + q) * g;
        }
        w += 2;
        if (w >= length)
            w = 0;
        for (int* r : { &oldL, &curL, &oldR, &curR }) {
            *r += 2;
            if (*r >= length)
                *r -= length;
        }
    }
    m_write = w;
    if (!std::isfinite(a1 + a2))
        a1 = a2 = 0.0f; // a non-finite input sample would hold the follower for good
    m_peak = a1;
    m_envelope = a2;
    m_position = p;
    m_inputFade = std::min(g, 1.0f);
    if (glide) {
        if (mode == kMono)
            v[kFeedbackR] = m_target[kFeedbackR].load(std::memory_order_relaxed);
        if (p > 0.99f)
            endDezip();
    }
    flags &= ~kOutputSilent;
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = m_hold;
}
