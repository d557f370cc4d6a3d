#include "soundengine/parts/effects/filtertapdelay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

qkParameterTypeFbkDel::qkParameterTypeFbkDel(float minimum, float maximum, std::string format, std::string units)
    : qkParameterTypeExp(minimum, maximum, std::move(format), std::move(units))
{
}

void qkParameterTypeFbkDel::value2string(char* buffer, float value) const
{
    if (value > 0.99f)
        std::snprintf(buffer, kParameterTextSize, "%s", "Linked");
    else
        qkParameterTypeExp::value2string(buffer, value);
}

void qkParameterTypeFbkDel::units2string(char* buffer, float value) const
{
    if (value > 0.99f)
        buffer[0] = '\0';
    else
        qkParameterTypeExp::units2string(buffer, value);
}

namespace
{

constexpr const char* kNotes = "16|8T|16D|8|4T|8D|4|2T|4D|2|1T|3/4|4/4|5/4|6/4|7/4|8/4";
constexpr int kNoteCount = 17;
constexpr float kBeats[kNoteCount] = { 0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f, 1.5f,
    2.0f, 8.0f / 3.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };
constexpr long kPreparedFrames = 4096;

struct FilterTapTypes {
    qkParameterTypeExp time { 0.05f, 4.0f, "", "s" };
    qkParameterTypeFbkDel feedbackTime { 0.05f, 4.0f, "", "s" };
    qkParameterTypeString notes { kNotes, -1 };
    qkParameterTypeString linkedNotes { (std::string(kNotes) + "|Linked").c_str(), -1 };
    qkParameterTypeString filters { "Off|Lowpass|Bandpass|Highpass", -1 };
    qkParameterTypeString modes { "Off|Sine|Square|S&H|Saw|Pitch", -1 };
    qkParameterTypePower rate { 50.0f, 4.0f, "Hz", "%.3f" };
    qkParameterTypeFloat semitones { -12.0f, 12.0f, "%+.2f", "" };
    qkParameterTypeFloat share { 0.0f, 100.0f, "%.2f", "%" };
    qkParameterTypeString phases { "+|-", -1 };
    qkParameterTypeExp cutoff { 40.0f, 16000.0f, "", "Hz" };
    // "Tap 1" ... the names the table points at, built once.
    std::vector<std::string> names;
    FilterTapTypes()
    {
        static const char* const stems[8][2]
            = { { "Tap%d", "Tap %d" }, { "Tap%dDelay", "Tap %d Delay" }, { "Tap%dLevel", "Tap %d Level" },
                  { "Tap%dPhase", "Tap %d Phase" }, { "Tap%dPan", "Tap %d Pan" }, { "Tap%dFilter", "Tap %d Filter" },
                  { "Tap%dCutoff", "Tap %d Cutoff" }, { "Tap%dReso", "Tap %d Resonance" } };
        names.reserve(128);
        char buffer[32];
        for (int n = 1; n <= 8; ++n)
            for (const auto& stem : stems)
                for (const char* form : stem) {
                    std::snprintf(buffer, sizeof buffer, form, n);
                    names.emplace_back(buffer);
                }
    }
};

const FilterTapTypes& types()
{
    static const FilterTapTypes t;
    return t;
}

qkParameterInfo entry(const char* name, const char* display, float value, const qkParameterType* type, int flags = 0)
{
    qkParameterInfo info = qkParameterInfo::withDisplay(name, display, value, type);
    info.flags = flags;
    return info;
}

std::vector<qkParameterInfo> parameterTable()
{
    const FilterTapTypes& t = types();
    std::vector<qkParameterInfo> table {
        entry("Sync", "Sync", 1.0f, &ZqEffect::P_OffOn()),
        entry("MasterDelay", "Delay", 0.567f, &t.notes),
        entry("Feedback", "Feedback", 0.5f, &ZqEffect::P_Percent()),
        entry("FeedbackDelay", "Feedback Delay", 1.0f, &t.linkedNotes),
        entry("LowCut", "Low Cut", 0.0f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 1.0f, &ZqEffect::P_HighCut()),
        entry("ModMode", "Delay Mod", 0.0f, &t.modes, 2),
        entry("ModRate", "Mod Rate", 0.5f, &t.rate),
        entry("ModDepth", "Mod Depth", 0.5f, &ZqEffect::P_Bipolar()),
        entry("MasterCutoff", "Cutoff", 0.5f, &ZqEffect::P_Bipolar()),
        entry("CutoffRate", "Cutoff Rate", 0.5f, &ZqEffect::P_LfoRate()),
        entry("CutoffDepth", "Cutoff Depth", 0.0f, &ZqEffect::P_Percent()),
        entry("MasterReso", "Resonance", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Mix", "Mix", 0.33f, &ZqEffect::P_Percent()),
    };
    const float pans[8] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f };
    const qkParameterType* const kinds[8] = { &ZqEffect::P_OffOn(), &t.share, &ZqEffect::P_dB_12(), &t.phases,
        &ZqEffect::P_Pan(), &t.filters, &t.cutoff, &ZqEffect::P_Percent() };
    for (int k = 0; k < 8; ++k) {
        const float n = static_cast<float>(k + 1);
        const float defaults[8]
            = { 1.0f, n / 8.0f, 0.5f, 0.0f, pans[k], 0.67f, 0.1f + n / 10.0f, k == 0 ? 0.7f : 0.5f };
        for (int j = 0; j < 8; ++j) {
            const std::size_t at = static_cast<std::size_t>(16 * k + 2 * j);
            table.push_back(entry(t.names[at].c_str(), t.names[at + 1].c_str(), defaults[j], kinds[j],
                j == FilterTapDelay::kFilter ? 2 : 0));
        }
    }
    return table;
}

long mainLineFor(float rate, long blockFrames) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return static_cast<long>(4.0f * r) + blockFrames;
}

long loopLineFor(float rate) noexcept
{
    const float r = std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
    return static_cast<long>(r);
}

std::uint64_t pack(float a, float b) noexcept
{
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return (static_cast<std::uint64_t>(x) << 32) | y;
}

void unpack(std::uint64_t word, float& a, float& b) noexcept
{
    const auto x = static_cast<std::uint32_t>(word >> 32);
    const auto y = static_cast<std::uint32_t>(word);
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
}

// A glide's per-sample step for one block, dropped (current set to the
// target) once it is below `floor`.
float stepTowards(float target, float& current, float s, float floor) noexcept
{
    float step = (target - current) * s;
    if (!(std::fabs(step) >= floor)) {
        current = target;
        step = 0.0f;
    }
    return step;
}

// A non-finite input sample enters the lines as silence (it would stay there for good).
inline float finiteOrZero(float x) noexcept
{
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

FilterTapDelay::FilterTapDelay(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
    , m_masterNotes(*qkDSP::getParameterInfo(kMasterDelay))
    , m_masterTime(m_masterNotes)
    , m_feedbackNotes(*qkDSP::getParameterInfo(kFeedbackDelay))
    , m_feedbackTime(m_feedbackNotes)
    , m_depthPitch(*qkDSP::getParameterInfo(kModDepth))
    , m_random(ZqRandom::seedFor("FilterTapDelay", 0))
{
    m_masterTime.type = &types().time;
    m_feedbackTime.type = &types().feedbackTime;
    m_depthPitch.type = &types().semitones;
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

FilterTapDelay::~FilterTapDelay() = default;

void FilterTapDelay::prepare(float sampleRate)
{
    const std::size_t main = static_cast<std::size_t>(mainLineFor(sampleRate, kPreparedFrames));
    const std::size_t loop = static_cast<std::size_t>(loopLineFor(sampleRate)) + 2;
    if (m_main.size() < main)
        m_main.reset(main);
    if (m_loop.size() < loop)
        m_loop.reset(loop);
}

bool FilterTapDelay::setData(long id, const void*, long)
{
    if (id != kShortenTailId)
        return false;
    // Shortens a long tail: the stored Feedback stays, the next setting takes over again.
    float target = m_feedbackTarget.load(std::memory_order_relaxed);
    while (target > 0.9f && !m_feedbackTarget.compare_exchange_weak(target, 0.9f, std::memory_order_relaxed)) { }
    return true;
}

const qkParameterInfo* FilterTapDelay::getParameterInfo(long index)
{
    const bool sync = m_sync.load(std::memory_order_relaxed);
    if (index == kMasterDelay)
        return sync ? &m_masterNotes : &m_masterTime;
    if (index == kFeedbackDelay)
        return sync ? &m_feedbackNotes : &m_feedbackTime;
    if (index == kModDepth && m_mode.load(std::memory_order_relaxed) == kModPitch)
        return &m_depthPitch;
    return qkDSP::getParameterInfo(index);
}

void FilterTapDelay::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
    if (index == kSync)
        notifyObservers(qkObserver::kParameterChanged, kMasterDelay, getParameter(kMasterDelay), nullptr, 0);
    if (index == kModMode) { // the depth's shown type follows the mode
        qkDSP::setParameter(kModDepth, getParameter(kModDepth));
        notifyObservers(qkObserver::kParameterChanged, kModDepth, getParameter(kModDepth), nullptr, 0);
    }
    if (index == kMasterDelay)
        for (long i = tapIndex(0, kDelay); i < kParameters; i += 8)
            notifyObservers(qkObserver::kParameterChanged, static_cast<int>(i), getParameter(i), nullptr, 0);
}

float FilterTapDelay::noteFrames(int choice) const noexcept
{
    double perBeat = streamFramesPerBeat();
    if (!(perBeat > 0.0))
        perBeat = 0.5 * static_cast<double>(sampleRate()); // 120 BPM until a tempo is known
    float frames = static_cast<float>(perBeat) * kBeats[std::clamp(choice, 0, kNoteCount - 1)];
    const float longest = 4.0f * sampleRate();
    while (frames > longest)
        frames *= 0.5f;
    return frames;
}

void FilterTapDelay::updateBands(int first) noexcept
{
    for (long i = first; i < kParameters; i += 8)
        derive(i);
}

void FilterTapDelay::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kParameters)
        return;
    const float v = getParameter(index);
    const float rate = sampleRate();
    const FilterTapTypes& t = types();
    switch (index) {
    case kSync:
        m_sync.store(v >= 0.5f, relaxed);
        derive(kMasterDelay);
        return;
    case kMasterDelay: {
        const float m
            = m_sync.load(relaxed) ? noteFrames(t.notes.value2int(v)) : std::min(t.time.value2float(v), 4.0f) * rate;
        m_master.store(m, relaxed);
        updateBands(static_cast<int>(tapIndex(0, kDelay)));
        derive(kFeedbackDelay);
        return;
    }
    case kFeedback:
        m_feedbackTarget.store(v, relaxed);
        return;
    case kFeedbackDelay: {
        float frames = m_master.load(relaxed);
        if (m_sync.load(relaxed)) {
            const int choice = t.linkedNotes.value2int(v);
            if (choice < kNoteCount)
                frames = noteFrames(choice);
        } else if (v <= 0.99f) {
            frames = std::min(t.time.value2float(v), 4.0f) * rate;
        }
        m_feedbackDelayTarget.store(std::max(1L, static_cast<long>(frames)), relaxed);
        return;
    }
    case kLowCut:
        m_kL.store(onePoleCoeff(P_LowCut().value2float(v) / rate), relaxed);
        return;
    case kHighCut:
        m_kH.store(v > 0.99f ? 1.0f : onePoleCoeff(P_HighCut().value2float(v) / rate), relaxed);
        return;
    case kModMode:
        m_mode.store(std::clamp(t.modes.value2int(v), 0, 5), relaxed);
        return;
    case kModRate:
        m_modIncrement.store(50.0f * v * v * v * v / rate, relaxed);
        return;
    case kModDepth: {
        const float r = std::exp((0.5f - v) * 1.38629f);
        m_pitch.store(pack(1.0f - r, r - 1.0f / r), relaxed);
        const float d = 1.0f - 2.0f * v;
        m_depthTarget.store(d * d * d * d * rate, relaxed);
        return;
    }
    case kMasterCutoff: {
        const float d = v - 0.5f;
        m_cutoffOffset = 4.0f * d * std::fabs(d);
        updateBands(static_cast<int>(tapIndex(0, kCutoff)));
        return;
    }
    case kCutoffRate:
        m_cutoffIncrement.store(2.0f * P_LfoRate().value2float(v) / rate, relaxed);
        return;
    case kCutoffDepth:
        m_cutoffDepth.store(3.45f * v * v, relaxed);
        return;
    case kMasterReso: {
        const float d = v - 0.5f;
        m_masterReso = 1.0f - 4.0f * d * std::fabs(d);
        updateBands(static_cast<int>(tapIndex(0, kReso)));
        return;
    }
    case kMix:
        m_dryTarget.store(1.0f - v * v, relaxed);
        m_wetScale = 4.0f * (2.0f * v - v * v);
        updateBands(static_cast<int>(tapIndex(0, kLevel)));
        return;
    default:
        deriveTap(static_cast<int>(index - kTap1) / 8, static_cast<int>(index - kTap1) % 8);
        return;
    }
}

void FilterTapDelay::deriveTap(int tap, int entry) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    BandTarget& target = m_bandTarget[tap];
    const auto value = [&](int j) { return getParameter(tapIndex(tap, static_cast<TapEntry>(j))); };
    const float v = value(entry);
    switch (entry) {
    case kOn:
    case kPhase:
        deriveTap(tap, kLevel);
        return;
    case kDelay:
        target.delay.store(static_cast<int>(m_master.load(relaxed) * v), relaxed);
        return;
    case kLevel: {
        const float a = value(kOn) < 0.5f ? 0.0f : m_wetScale * v * v;
        const float p = value(kPan) - 0.5f;
        const float amplitude = a * (1.0f - 1.1716f * p * p);
        target.amplitude.store(value(kPhase) >= 0.5f ? -amplitude : amplitude, relaxed);
        return;
    }
    case kPan:
        target.pan.store(v, relaxed);
        deriveTap(tap, kLevel);
        return;
    case kFilter:
        target.type.store(std::clamp(types().filters.value2int(v), 0, 3), relaxed);
        return;
    case kCutoff: {
        const float hz = 40.0f * std::pow(400.0f, v + m_cutoffOffset);
        m_cutoffHz[tap] = hz;
        const float w = 6.28318531f * std::min(0.4f, hz / sampleRate());
        const float c = 1.0f - std::cos(w);
        const float q = 0.5f * m_damping[tap] * c;
        target.design.store(pack(std::sqrt(q * q + 2.0f * c) - q, m_damping[tap]), relaxed);
        return;
    }
    case kReso:
        m_damping[tap] = std::clamp(m_masterReso - 0.95f * v, 0.05f, 1.0f);
        deriveTap(tap, kCutoff);
        return;
    default:
        return;
    }
}

void FilterTapDelay::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    if (flags != 0 && m_sync.load(std::memory_order_relaxed))
        derive(kMasterDelay);
}

void FilterTapDelay::Band::reset(const BandTarget& target) noexcept
{
    lp = bp = previous = 0.0f;
    amplitude = 0.0f;
    type = target.type.load(std::memory_order_relaxed);
    delay = oldDelay = target.delay.load(std::memory_order_relaxed);
    crossfade = 1.0f;
    pan = target.pan.load(std::memory_order_relaxed);
    silent = false;
}

void FilterTapDelay::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    const long block = info ? std::clamp<long>(info->getMaxFrames(), 1, kPreparedFrames) : kPreparedFrames;
    m_loopLength = std::min(loopLineFor(rate), static_cast<long>(m_loop.size()) - 2);
    m_mainLength = std::min(mainLineFor(rate, block), static_cast<long>(m_main.size()));
    m_loop.clear();
    m_main.clear();
    m_j = m_t = 0;
    m_phase = m_previousRandom = m_nextRandom = 0.0f;
    m_h = m_l = 0.0f;
    m_cutoffPhase = 0.0f;
    m_hold = std::max(0L, m_loopLength) + m_mainLength;
    m_x = 0.0;
    m_halfWindow = std::max(1L, static_cast<long>(0.033f * rate));
    m_random.restart();
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_dry = m_dryTarget.load(std::memory_order_relaxed);
    m_u = 1.0f;
    m_feedbackDelay = m_oldFeedbackDelay = m_feedbackDelayTarget.load(std::memory_order_relaxed);
    m_feedback = m_feedbackTarget.load(std::memory_order_relaxed);
    m_depth = m_depthTarget.load(std::memory_order_relaxed);
    m_fade = 0.0f;
    for (int k = 0; k < kTaps; ++k)
        m_bands[k].reset(m_bandTarget[k]);
    m_tailCounter = 0;
}

void FilterTapDelay::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out || m_loopLength < 2 || m_mainLength < 2)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!inputSilent) {
        m_tailCounter = m_hold;
    } else if (m_tailCounter >= 1) {
        m_tailCounter -= frames;
    } else {
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    // Pieces no longer than the main line's room beyond four seconds.
    const long piece = std::max(1L, m_mainLength - static_cast<long>(4.0f * sampleRate()));
    for (long done = 0; done < frames;) {
        const long n = std::min(piece, frames - done);
        renderPiece(in[0] + offset + done, in[1] + offset + done, out[0] + offset + done, out[1] + offset + done, n);
        done += n;
    }
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = m_hold;
}

void FilterTapDelay::renderPiece(const float* inL, const float* inR, float* outL, float* outR, long n) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float s = dezipStep();
    // The cutoff LFO, once per block: a smooth triangle on a log scale.
    m_cutoffPhase = std::fmod(static_cast<float>(n) * m_cutoffIncrement.load(relaxed) + m_cutoffPhase, 2.0f);
    const float o = std::fabs(m_cutoffPhase - 1.0f);
    const float cutoffMultiplier = std::exp((6.0f * o * o - 4.0f * o * o * o - 1.0f) * m_cutoffDepth.load(relaxed));

    const long L1 = m_loopLength;
    const long L2 = m_mainLength;
    const long longest = L2 - n; // a delay the main line holds for this block
    const long fbTarget = std::clamp(m_feedbackDelayTarget.load(relaxed), 1L, longest);
    m_feedbackDelay = std::clamp(m_feedbackDelay, 1L, longest);
    m_oldFeedbackDelay = std::clamp(m_oldFeedbackDelay, 1L, longest);
    if (m_u == 1.0f && fbTarget != m_feedbackDelay) {
        m_oldFeedbackDelay = m_feedbackDelay;
        m_feedbackDelay = fbTarget;
        m_u = 0.0f;
    }
    const float uStep = stepTowards(1.0f, m_u, s, SILENT);
    const float dryStep = stepTowards(m_dryTarget.load(relaxed), m_dry, s, SILENT);
    const float feedbackStep = stepTowards(m_feedbackTarget.load(relaxed), m_feedback, s, SILENT);
    const float fadeStep = stepTowards(1.0f, m_fade, s, SILENT);
    const float depthTarget = std::min(m_depthTarget.load(relaxed), static_cast<float>(L1 - 1));
    const float depthStep = stepTowards(depthTarget, m_depth, s, SILENT);
    const float increment = m_modIncrement.load(relaxed);
    if (increment == 0.0f)
        m_phase = 0.5f;
    const int mode = m_mode.load(relaxed);
    const float kH = m_kH.load(relaxed);
    const float kL = m_kL.load(relaxed);
    float* loop = m_loop.data();
    float* main = m_main.data();
    const long start = m_t;
    long t = m_t;
    long j = m_j;
    long fbCur = t + m_feedbackDelay;
    long fbOld = t + m_oldFeedbackDelay;
    if (fbCur >= L2)
        fbCur -= L2;
    if (fbOld >= L2)
        fbOld -= L2;
    const auto feedbackRead = [&]() {
        const float a = main[fbOld];
        const float b = main[fbCur];
        fbCur = fbCur == 0 ? L2 - 1 : fbCur - 1;
        fbOld = fbOld == 0 ? L2 - 1 : fbOld - 1;
        return (a + (b - a) * m_u) * m_feedback;
    };

    if (mode == kModOff) {
        for (long i = 0; i < n; ++i) {
            const float xL = inL[i];
            const float xR = inR[i];
            outL[i] = m_dry * xL;
            outR[i] = m_dry * xR;
            m_dry += dryStep;
            if (j <= 0) {
                j = L1;
                loop[L1] = loop[0];
            }
            const float x = finiteOrZero(xL + xR);
            loop[j - 1] = x; // the plain input while the modulation is off
            const float e = (feedbackRead() + x) * m_fade + DENORM;
            m_h += (e - m_h) * kH;
            m_l += (m_h - m_l) * kL;
            main[t] = m_h - m_l + DENORM;
            m_fade += fadeStep;
            m_feedback += feedbackStep;
            m_u += uStep;
            t = t == 0 ? L2 - 1 : t - 1;
            --j;
        }
        m_depth = depthTarget;
    } else {
        float k1 = 0.0f, k2 = 0.0f;
        unpack(m_pitch.load(relaxed), k1, k2);
        const long D = m_halfWindow;
        const float window = static_cast<float>(2 * D);
        const auto read = [&](long p, float f) { return loop[p] + (loop[p + 1] - loop[p]) * f; };
        for (long i = 0; i < n; ++i) {
            const float xL = inL[i];
            const float xR = inR[i];
            outL[i] = m_dry * xL;
            outR[i] = m_dry * xR;
            m_dry += dryStep;
            if (--j < 0) {
                j = L1 - 1;
                loop[L1] = loop[0];
                loop[L1 + 1] = loop[1];
            }
            loop[j] = (finiteOrZero(xL + xR) + feedbackRead()) * m_fade;
            m_fade += fadeStep;
            m_feedback += feedbackStep;
            m_u += uStep;
            m_phase += increment;
            if (m_phase >= 1.0f) {
                m_phase -= 1.0f;
                if (mode == kModSampleHold) {
                    m_previousRandom = m_nextRandom;
                    m_nextRandom = m_random.unipolarRandom();
                }
            }
            const float tau = m_phase > 0.5f ? 2.0f - 2.0f * m_phase : 2.0f * m_phase;
            float c = 0.0f;
            switch (mode) {
            case kModSquare:
                c = tau;
                break;
            case kModSampleHold:
                c = m_previousRandom + (m_nextRandom - m_previousRandom) * m_phase;
                break;
            case kModSaw:
                c = 4.0f * m_phase * m_phase - 4.0f * m_phase + 1.0f;
                break;
            default: // Sine and Pitch
                c = (3.0f - 2.0f * tau) * tau * tau;
                break;
            }
            float a = 0.0f;
            if (mode != kModPitch) {
                m_depth += depthStep;
                const float offset = std::clamp(c * m_depth, 0.0f, static_cast<float>(L1 - 1));
                const long whole = static_cast<long>(offset);
                long p = j + whole;
                if (p >= L1)
                    p -= L1;
                a = read(p, offset - static_cast<float>(whole));
            } else {
                m_x += static_cast<double>(k1 + k2 * c);
                if (m_x < 0.0)
                    m_x += static_cast<double>(window);
                if (m_x > static_cast<double>(window))
                    m_x -= static_cast<double>(window);
                m_x = std::clamp(m_x, 0.0, static_cast<double>(window));
                const float x = static_cast<float>(m_x);
                const long whole = std::min(static_cast<long>(x), 2 * D - 1);
                const float f = x - static_cast<float>(whole);
                long p1 = j + whole;
                if (p1 >= L1)
                    p1 -= L1;
                long p2 = whole < D ? p1 + D : p1 - D;
                if (p2 >= L1)
                    p2 -= L1;
                if (p2 < 0)
                    p2 += L1;
                const float s1 = read(p1, f);
                const float s2 = read(p2, f);
                const float g = std::fabs(x * 2.0f / window - 1.0f);
                a = s1 + (s2 - s1) * (3.0f - 2.0f * g) * g * g;
            }
            m_h += (a + DENORM - m_h) * kH;
            m_l += (m_h - m_l) * kL;
            main[t] = m_l - m_h + DENORM; // the stored sign is opposite to the unmodulated path
            t = t == 0 ? L2 - 1 : t - 1;
        }
    }
    m_t = t;
    m_j = j;
    if (!std::isfinite(m_h + m_l + m_feedback)) {
        // A non-finite input sample would hold the filters for good.
        m_h = m_l = 0.0f;
        m_feedback = m_feedbackTarget.load(relaxed);
        if (!std::isfinite(m_feedback))
            m_feedback = 0.0f;
    }
    for (int k = 0; k < kTaps; ++k)
        m_bands[k].render(main, start, L2, outL, outR, n, m_bandTarget[k], cutoffMultiplier, s);
}

void FilterTapDelay::Band::render(const float* line, long t, long length, float* outL, float* outR, long frames,
    const BandTarget& target, float cutoffMultiplier, float s) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    float amplitudeTarget = target.amplitude.load(relaxed);
    if (std::fabs(amplitude) + std::fabs(amplitudeTarget) < DENORM) {
        silent = true;
        return;
    }
    const int typeTarget = target.type.load(relaxed);
    const int delayTarget = static_cast<int>(std::clamp<long>(target.delay.load(relaxed), 0, length - frames));
    const float panTarget = target.pan.load(relaxed);
    bool pending = false;
    if (silent) {
        // Raised again: fade in from nothing with the settings as they are now.
        lp = bp = previous = 0.0f;
        amplitude = 0.0f;
        type = typeTarget;
        delay = oldDelay = delayTarget;
        crossfade = 1.0f;
        pan = panTarget;
        silent = false;
    } else if (typeTarget != type) {
        if (std::fabs(amplitude) < 0.01f) {
            type = typeTarget;
        } else {
            amplitudeTarget = 0.0f; // fade out first, switch in a later block
            pending = true;
        }
    }
    float coefficient = 0.0f, damping = 1.0f;
    unpack(target.design.load(relaxed), coefficient, damping);
    const float f = std::min(1.9f - 0.8f * damping, cutoffMultiplier * coefficient);
    if (type != kOff) {
        amplitudeTarget *= (0.8f * damping + 0.2f) * (type == kHighpass ? 1.0f - 0.2f * f * f : 0.5f);
        if (std::fabs(lp) < 1e-8f)
            lp = 0.0f;
        if (std::fabs(bp) < 1e-8f)
            bp = 0.0f;
    }
    delay = std::min(delay, static_cast<int>(length - frames));
    oldDelay = std::min(oldDelay, static_cast<int>(length - frames));
    if (delayTarget != delay && crossfade == 1.0f) {
        oldDelay = delay;
        delay = delayTarget;
        crossfade = 0.0f;
    }
    float amplitudeStep = 0.0f, panStep = 0.0f, crossfadeStep = 0.0f;
    if (amplitude != amplitudeTarget || pan != panTarget || crossfade != 1.0f || pending) {
        amplitudeStep = stepTowards(amplitudeTarget, amplitude, s, 1e-6f);
        panStep = stepTowards(panTarget, pan, s, 1e-6f);
        crossfadeStep = stepTowards(1.0f, crossfade, s, 1e-6f);
    }
    const auto at = [length](long i) { return i >= length ? i - length : (i < 0 ? i + length : i); };
    const bool fading = crossfade != 1.0f;
    for (long i = 0; i < frames; ++i) {
        float x = line[at(t + delay - i)];
        if (fading) {
            const float old = line[at(t + oldDelay - i)];
            x = old + (x - old) * crossfade;
        }
        float y = x;
        switch (type) {
        case kHighpass: {
            const float hp = x - lp - damping * bp;
            bp += f * hp;
            lp += f * bp;
            y = hp;
            break;
        }
        case kLowpass:
        case kBandpass: {
            const float e = previous + x - lp - damping * bp;
            bp += f * e;
            lp += f * bp;
            previous = x;
            y = type == kLowpass ? lp : bp;
            break;
        }
        default:
            break;
        }
        outL[i] += y * amplitude * (1.0f - pan);
        outR[i] += y * amplitude * pan;
        amplitude += amplitudeStep;
        pan += panStep;
        crossfade += crossfadeStep;
    }
    if (type == kOff || !std::isfinite(lp + bp + previous))
        lp = bp = previous = 0.0f;
}
