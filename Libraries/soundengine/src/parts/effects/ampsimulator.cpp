#include "soundengine/parts/effects/ampsimulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

// The part's own parameter types, built once and shared read-only.
struct Types {
    qkParameterTypeString model { "D.I.|Brit|1x8\"|1x12\"|2x10\"|2x12\"|4x10\"|4x12\"|1x15\" Bass|4x10\" Bass|Radio",
        -1 };
    qkParameterTypeFloat drive { 0.0f, 11.0f, "%.1f", "" };
    qkParameterTypeFloat decibels { -12.0f, 12.0f, "%.1f", "dB" };
    qkParameterTypeExp midFreq { 250.0f, 4000.0f, "", "Hz" };
    qkParameterTypeString stereo { "Mono|Stereo", -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

constexpr long kZqzz = 0x5A717A7A; // 'Zqzz'
constexpr float kCubic = 0.083333f;

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    const qkParameterType* percent = &ZqEffect::P_Percent();
    std::vector<P> rows {
        P::withDisplay("Drive", "Drive", 0.0f, &t.drive),
        P::withDisplay("SoftClip", "Soft Clip", 0.0f, percent),
        P::withDisplay("TopBoost", "Top Boost", 0.0f, percent),
        P(0, "Bias", 0, 0.0f, "Edge", percent, "Adjust dc bias for assymetric clipping", 0),
        P::withDisplay("Feedback", "Feedback", 0.0f, percent),
        P::withDisplay("Bass", "Bass", 0.5f, &t.decibels),
        P::withDisplay("Mid", "Mid", 0.5f, &t.decibels),
        P::withDisplay("MidFreq", "Mid Freq", 0.5f, &t.midFreq),
        P::withDisplay("Treble", "Treble", 0.5f, &t.decibels),
        P::withDisplay("Output", "Output", 0.5f, &t.decibels),
        P::withDisplay("CabModel", "Cab Model", 0.1f, &t.model),
        P::withDisplay("Stereo", "Mode", 0.0f, &t.stereo),
        P::withDisplay("LowF", "Low Freq", 0.25f, percent),
        P::withDisplay("LowQ", "Low Q", 0.5f, percent),
        P::withDisplay("MidF", "Mid Freq", 0.5f, percent),
        P::withDisplay("MidQ", "Mid Q", 0.5f, percent),
        P::withDisplay("MidG", "Mid Gain", 0.5f, &t.decibels),
        P::withDisplay("MidShelf", "Mid Shelf", 0.5f, &t.decibels),
        P::withDisplay("Comb1", "Comb 1", 1.0f, percent),
        P::withDisplay("Comb2", "Comb 2", 1.0f, percent),
        P::withDisplay("CombMix", "Comb Mix", 0.5f, &t.decibels),
        P::withDisplay("HighF", "High Freq", 0.5f, percent),
        P::withDisplay("HighQ", "High Q", 0.5f, percent),
        P::withDisplay("Trim", "Trim", 0.5f, &t.decibels),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

// Limits to ±2 on the bit pattern: a magnitude of 2 or more (the top
// exponent bit set, infinities and NaN too) becomes exactly ±2.
float limit2(float a) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    if (bits & 0x40000000u) {
        bits = (bits & 0x80000000u) | 0x40000000u;
        std::memcpy(&a, &bits, sizeof a);
    }
    return a;
}

// A one-pole coefficient of a frequency given as a fraction of the rate,
// held at half the rate (beyond it the coefficient's polynomial leaves the
// stable range; at low rates the drive's low-pass asks for more).
float onePole(float f) noexcept
{
    return ZqEffect::onePoleCoeff(std::min(f, 0.5f));
}

// A state-variable filter coefficient held inside the filter's stable range
// (f^2 + 2 f q and f q below 4 and 2) for damping q.
float stableSvf(float f, float q) noexcept
{
    constexpr float kMargin = 3.98f;
    const float largest = std::min(std::sqrt(q * q + kMargin) - q, 1.99f / std::max(q, 1e-3f));
    return std::isfinite(f) ? std::clamp(f, 0.0f, largest) : 0.0f;
}

// A comb delay in samples: L rounded, never below 1.
int combDelay(float L) noexcept
{
    return L > 1.5f ? static_cast<int>(L + 0.5f) : 1;
}

} // namespace

// clang-format off
const float AmpSimulator::kModelRows[kModels][kVoicings] = {
    // LowF   LowQ   MidF   MidQ   MidG   Shelf  Comb1  Comb2  CMix   HighF  HighQ  Trim
    { 0.0f,   0.5f,  1.0f,  0.0f,  0.477f, 0.758f, 1.0f,  1.0f,  0.5f,  0.697f, 0.636f, 0.386f }, // D.I.
    { 0.152f, 0.47f, 0.455f, 0.106f, 0.492f, 0.515f, 0.303f, 0.886f, 0.621f, 0.394f, 0.4f, 0.5f }, // Brit
    { 0.235f, 0.886f, 0.318f, 0.409f, 0.0f, 0.477f, 0.735f, 0.705f, 0.697f, 0.477f, 0.697f, 0.55f }, // 1x8"
    { 0.212f, 0.818f, 0.477f, 0.348f, 0.076f, 0.53f, 0.614f, 0.258f, 0.333f, 0.402f, 0.652f, 0.5f }, // 1x12"
    { 0.242f, 0.886f, 0.591f, 0.894f, 0.439f, 0.5f, 0.848f, 0.818f, 0.833f, 0.5f, 0.303f, 0.5f }, // 2x10"
    { 0.205f, 0.689f, 0.455f, 0.0f, 0.379f, 0.561f, 0.697f, 0.598f, 0.697f, 0.5f, 0.303f, 0.5f }, // 2x12"
    { 0.167f, 0.886f, 0.227f, 0.545f, 0.515f, 0.47f, 0.629f, 0.826f, 0.379f, 0.5f, 0.879f, 0.5f }, // 4x10"
    { 0.333f, 0.886f, 0.477f, 0.455f, 0.371f, 0.515f, 0.735f, 0.75f, 0.735f, 0.402f, 0.78f, 0.5f }, // 4x12"
    { 0.212f, 0.6f,  0.045f, 0.523f, 0.53f, 0.386f, 0.659f, 0.326f, 0.53f, 0.417f, 0.182f, 1.0f }, // 1x15" Bass
    { 0.288f, 0.386f, 0.045f, 0.523f, 0.53f, 0.386f, 0.644f, 0.242f, 0.545f, 0.0f, 0.0f,  1.0f }, // 4x10" Bass
    { 0.947f, 0.545f, 0.318f, 0.409f, 0.485f, 0.477f, 0.682f, 0.652f, 0.402f, 0.5f, 0.553f, 0.5f }, // Radio
};
// clang-format on

// The values one block renders with (the coefficients change at once).
struct AmpSimulator::Block {
    float kD, k60, k5500, bassGain, kB, midGain, fM, fT;
    float fLow, qLow, fMid, qMid, gMid, gShelf, combMix, fHigh, qHigh;
    bool clip;
};

float AmpSimulator::svfFreq(float f, float q) noexcept
{
    const float k = 1.0f - std::cos(6.2831855f * f);
    const float h = 0.5f * k * q;
    return std::sqrt(h * h + 2.0f * k) - h;
}

AmpSimulator::AmpSimulator(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    initParams(qkDSP::getParameterInfo(0), kPublicParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        if (i != kCabModel)
            derive(i);
}

AmpSimulator::~AmpSimulator() = default;

int AmpSimulator::lineFloatsFor(float rate) const noexcept
{
    return static_cast<int>(0.05f * rate) + 1;
}

int AmpSimulator::combFloatsFor(float rate) const noexcept
{
    return static_cast<int>(0.01f * rate) + 1;
}

void AmpSimulator::prepare(float sampleRate)
{
    const auto line = static_cast<std::size_t>(lineFloatsFor(sampleRate));
    if (m_line.count() < line)
        m_line.reset(line, 1);
    const auto comb = static_cast<std::size_t>(combFloatsFor(sampleRate));
    for (FloatBuffer& c : m_comb)
        if (c.count() < comb)
            c.reset(comb);
}

long AmpSimulator::midi(const unsigned char*)
{
    return 0;
}

bool AmpSimulator::setData(long id, const void*, long)
{
    if (id != kZqzz)
        return false;
    m_feedbackGain.store(0.0f, std::memory_order_relaxed);
    return true;
}

void AmpSimulator::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    if (index == kCabModel) {
        // The model writes its whole voicing, stored and told like any change.
        const int model = std::clamp(types().model.value2int(getParameter(kCabModel)), 0, kModels - 1);
        for (int j = 0; j < kVoicings; ++j)
            setParameter(kPublicParameters + j, kModelRows[model][j]);
        m_jumpOutput.store(true, std::memory_order_relaxed);
    } else {
        derive(index);
    }
    m_changed.store(true, std::memory_order_relaxed);
}

void AmpSimulator::deriveDrive() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float drive = getParameter(kDrive);
    const float s = getParameter(kSoftClip);
    const float x = (2.0f * s - s * s) * drive;
    const float y = (1.0f - 0.5f * s) * drive;
    m_driveT.store(16.0f * x * x + 0.25f, relaxed);
    m_gain3T.store(8.0f * y * y + 0.5f, relaxed);
    m_curve3T.store(kCubic * y, relaxed);
    m_clipMask.store(y > 0.01f, relaxed);
    m_kD.store(onePole((18000.0f * (1.0f - x) * (1.0f - x) + 4000.0f) * samplePeriod()), relaxed);
}

void AmpSimulator::deriveCombs() noexcept
{
    const float c1 = 1.0f - getParameter(kComb1);
    const float L = 0.01f * sampleRate() * c1 * c1;
    // Never beyond the line (a rate whose hundredth rounds up would reach it).
    const int longest = std::max(1, combFloatsFor(sampleRate()) - 1);
    m_delay1.store(std::min(combDelay(L), longest), std::memory_order_relaxed);
    m_delay2.store(std::min(combDelay(L * (1.0f - getParameter(kComb2))), longest), std::memory_order_relaxed);
}

void AmpSimulator::deriveHighCut() noexcept
{
    const float v = getParameter(kHighF);
    const float q = 1.0f - 0.8f * getParameter(kHighQ);
    m_qHigh.store(q, std::memory_order_relaxed);
    m_fHigh.store(stableSvf(svfFreq((18000.0f * v * v + 2000.0f) * samplePeriod(), q), q), std::memory_order_relaxed);
}

void AmpSimulator::deriveOutput() noexcept
{
    const float gain = std::exp((getParameter(kOutput) - 0.5f) * 2.7726f) * getParameter(kTrim) * 0.087f;
    m_outGainT.store(gain, std::memory_order_relaxed);
}

void AmpSimulator::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    const float T = samplePeriod();
    switch (index) {
    case kDrive:
    case kSoftClip:
        deriveDrive();
        break;
    case kTopBoost:
        m_topBoostT.store(8.0f * v * v, relaxed);
        break;
    case kBias:
        m_biasT.store(0.9f * v + 0.1f, relaxed);
        break;
    case kFeedback:
        m_feedbackGain.store(0.01f * v * v * v, relaxed);
        break;
    case kBass: {
        const float hz = v > 0.5f ? 150.0f : 1000.0f * (0.5f - v) * (0.5f - v) + 20.0f;
        m_bassGain.store(v > 0.5f ? 4.0f * v * v - 1.0f : -1.0f, relaxed);
        m_kB.store(onePole(hz * T), relaxed);
        break;
    }
    case kMid:
        m_midGain.store(4.0f * v * v - 1.0f, relaxed);
        break;
    case kMidFreq:
        m_fM.store(stableSvf(svfFreq(types().midFreq.value2float(v) * T, 1.0f), 1.0f), relaxed);
        break;
    case kTreble:
        m_fT.store(stableSvf(svfFreq((5000.0f * v * v + 2000.0f) * T, 1.0f), 1.0f), relaxed);
        break;
    case kOutput:
    case kTrim:
        deriveOutput();
        break;
    case kStereo:
        m_stereo.store(types().stereo.value2int(v) != 0, relaxed);
        break;
    case kLowF:
    case kLowQ: {
        const float q = 2.0f - 1.8f * getParameter(kLowQ);
        const float f = getParameter(kLowF);
        m_qLow.store(q, relaxed);
        m_fLow.store(stableSvf(onePole((1000.0f * f * f + 20.0f) * T), q), relaxed);
        break;
    }
    case kMidF:
    case kMidQ: {
        const float q = 2.0f - 1.8f * getParameter(kMidQ);
        const float f = getParameter(kMidF);
        m_qMid.store(q, relaxed);
        m_fMid.store(stableSvf(onePole((6000.0f * f * f + 100.0f) * T), q), relaxed);
        break;
    }
    case kMidG:
        m_gMid.store(8.0f * v * v - 2.0f, relaxed);
        break;
    case kMidShelf:
        m_gShelf.store(8.0f * v * v - 2.0f, relaxed);
        break;
    case kComb1:
    case kComb2:
        deriveCombs();
        break;
    case kCombMix:
        m_combMix.store(v - 0.5f, relaxed);
        break;
    case kHighF:
    case kHighQ:
        deriveHighCut();
        break;
    default:
        break;
    }
}

void AmpSimulator::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    // On the owner's thread: the lines grow to what the rate needs (prepare did it already for the engine).
    prepare(rate);
    m_lineLength = std::min(lineFloatsFor(rate), static_cast<int>(m_line.count()));
    m_combLength = std::min(combFloatsFor(rate), static_cast<int>(m_comb[0].count()));
    m_line.clear();
    for (FloatBuffer& c : m_comb)
        c.clear();
    m_lineWrite = m_combWrite = 0;
    const float delay = std::min(rate / 220.0f, static_cast<float>(m_lineLength - 1));
    m_delayWhole = static_cast<int>(delay);
    m_delayFraction = delay - static_cast<float>(m_delayWhole);
    for (Chain& c : m_chains) {
        c = Chain();
        c.s1 = -0.97014f;
        c.s2 = -0.48958f;
    }
    m_k60 = onePole(60.0f * samplePeriod());
    m_k5500 = stableSvf(onePole(5500.0f * samplePeriod()), 1.0f);
    // Every derived value again for this rate; the stored voicing stands
    // (the model's row was written into it when the model was chosen).
    for (long i = 0; i < kParameters; ++i)
        if (i != kCabModel)
            derive(i);
    constexpr auto relaxed = std::memory_order_relaxed;
    m_drive = m_driveT.load(relaxed);
    m_bias = 0.1f;
    m_topBoost = m_topBoostT.load(relaxed);
    m_compensation = m_drive > 4.0f ? 1.0f : 16.0f / (m_drive * m_drive);
    m_gain3 = m_gain3T.load(relaxed);
    m_curve3 = m_curve3T.load(relaxed);
    m_outGain = m_outGainT.load(relaxed);
    m_jumpOutput.store(false, relaxed);
    m_changed.store(false, relaxed);
}

float AmpSimulator::runChain(Chain& c, float u, const Block& b, float* comb, int read1, int read2, int write) noexcept
{
    // Stage 1 with its servo and the drive's low-pass.
    float a = u * m_drive - m_bias * (c.s1 + 2.0f) + c.s1;
    float clipped = limit2(a);
    const float y1 = clipped - kCubic * clipped * clipped * clipped - c.s1;
    c.s1 += b.k60 * y1;
    c.lp1 += (y1 - c.lp1) * b.kD;
    // Presence, then stage 2.
    (void)c.presence.step(c.lp1, b.k5500, 1.0f);
    a = (c.presence.band * m_topBoost + c.lp1) * m_drive - 0.5f;
    clipped = limit2(a);
    const float y2 = clipped - kCubic * clipped * clipped * clipped - c.s2;
    c.s2 += b.k60 * y2;
    c.lp2 += (y2 - c.lp2) * b.kD;
    // Stage 3: clipped only when the drive asks for it.
    a = m_compensation * m_gain3 * c.lp2;
    clipped = b.clip ? limit2(a) : a;
    const float z = clipped - m_curve3 * clipped * clipped * clipped;
    c.dc += (z - c.dc) * b.k60;
    const float t = z - c.dc + DENORM;
    // Tone stack.
    c.bassLow += (t - c.bassLow) * b.kB;
    (void)c.toneMid.step(t, b.fM, 1.0f);
    (void)c.treble.step(t + b.bassGain * c.bassLow + b.midGain * c.toneMid.band, b.fT, 1.0f);
    const float o = c.treble.low;
    // Cabinet: mid filter, comb, high cut, low cut.
    const float h = c.cabMid.step(o, b.fMid, b.qMid);
    comb[write] = h;
    const float x = o + b.gMid * c.cabMid.band + b.gShelf * h + b.combMix * (comb[read1] + comb[read2]);
    (void)c.highCut.step(x + c.previousX, b.fHigh, b.qHigh);
    c.previousX = x;
    return c.lowCut.step(c.highCut.low, b.fLow, b.qLow);
}

void AmpSimulator::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (frames <= 0 || !in || !out || !m_line.data() || !m_comb[0].data() || !m_comb[1].data())
        return;
    bool changed = m_changed.load(relaxed);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        // A change still gliding is played out on the silent input.
        if (!changed)
            return;
    } else {
        flags &= ~kOutputSilent;
    }
    if (m_jumpOutput.exchange(false, relaxed))
        m_outGain = m_outGainT.load(relaxed);

    // Block glides of the drive group and the output gain.
    const float s = dezipStep();
    float dDrive = 0.0f, dTop = 0.0f, dGain3 = 0.0f, dCurve3 = 0.0f, dOut = 0.0f;
    if (changed) {
        m_changed.store(false, relaxed);
        bool gliding = false;
        const auto glide = [&](float target, float& current, float& step) {
            step = (target - current) * s;
            if (std::fabs(step) < 1e-6f) {
                current = target;
                step = 0.0f;
            } else {
                gliding = true;
            }
        };
        glide(m_driveT.load(relaxed), m_drive, dDrive);
        glide(m_topBoostT.load(relaxed), m_topBoost, dTop);
        glide(m_gain3T.load(relaxed), m_gain3, dGain3);
        glide(m_curve3T.load(relaxed), m_curve3, dCurve3);
        glide(m_outGainT.load(relaxed), m_outGain, dOut);
        if (gliding)
            m_changed.store(true, relaxed);
        else
            changed = false;
        m_compensation = m_drive > 4.0f ? 1.0f : 16.0f / (m_drive * m_drive);
    }
    const Block b { m_kD.load(relaxed), m_k60, m_k5500, m_bassGain.load(relaxed), m_kB.load(relaxed),
        m_midGain.load(relaxed), m_fM.load(relaxed), m_fT.load(relaxed), m_fLow.load(relaxed), m_qLow.load(relaxed),
        m_fMid.load(relaxed), m_qMid.load(relaxed), m_gMid.load(relaxed), m_gShelf.load(relaxed),
        m_combMix.load(relaxed), m_fHigh.load(relaxed), m_qHigh.load(relaxed), m_clipMask.load(relaxed) };
    const float biasTarget = m_biasT.load(relaxed);
    const float feedbackGain = m_feedbackGain.load(relaxed);
    const bool stereo = m_stereo.load(relaxed);

    float* line = m_line.data();
    const int lineMax = m_lineLength - 1;
    int read = m_lineWrite + m_delayWhole;
    if (read > lineMax)
        read -= m_lineLength;
    const int combMax = m_combLength - 1;
    const auto wrapComb = [&](int i) { return i > combMax ? i - m_combLength : i; };
    int read1 = wrapComb(m_combWrite + std::min(m_delay1.load(relaxed), combMax));
    int read2 = wrapComb(m_combWrite + std::min(m_delay2.load(relaxed), combMax));
    const auto down = [](int i, int max) { return i == 0 ? max : i - 1; };

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long n = 0; n < frames; ++n) {
        if (changed) {
            m_drive += dDrive;
            m_topBoost += dTop;
            m_gain3 += dGain3;
            m_curve3 += dCurve3;
            m_outGain += dOut;
            m_compensation = m_drive > 4.0f ? 1.0f : 16.0f / (m_drive * m_drive);
        }
        m_bias += (biasTarget - m_bias) * s * 0.1f;
        const float fb = (line[read] + (line[read + 1] - line[read]) * m_delayFraction) * feedbackGain;
        read = down(read, lineMax);
        m_combWrite = down(m_combWrite, combMax);
        read1 = down(read1, combMax);
        read2 = down(read2, combMax);
        const float l = inL[n], r = inR[n];
        float w = 0.0f;
        if (stereo) {
            const float wL = runChain(m_chains[0], 2.0f * l + fb, b, m_comb[0].data(), read1, read2, m_combWrite);
            const float wR = runChain(m_chains[1], 2.0f * r + fb, b, m_comb[1].data(), read1, read2, m_combWrite);
            outL[n] = m_outGain * wL;
            outR[n] = m_outGain * wR;
            w = 0.5f * (wL + wR);
        } else {
            w = runChain(m_chains[0], l + r + fb, b, m_comb[0].data(), read1, read2, m_combWrite);
            outL[n] = outR[n] = m_outGain * w;
        }
        line[m_lineWrite] = w;
        if (m_lineWrite == 0)
            line[m_lineLength] = w; // the guard repeats float 0
        m_lineWrite = down(m_lineWrite, lineMax);
    }
}
