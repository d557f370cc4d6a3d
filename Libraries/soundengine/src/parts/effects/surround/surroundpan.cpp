#include "soundengine/parts/effects/surround/surroundpan.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <vector>

namespace
{

struct PanTypes {
    qkParameterTypeString noteValues { "8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1 };
    qkParameterTypeString rearOrder { "LR|RL", -1 };
    qkParameterTypeString autoRotation { "Off|Left|Right", -1 };
};

const PanTypes& types()
{
    static const PanTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const PanTypes& t = types();
    std::vector<qkParameterInfo> table {
        entry("LRCmix", "LRC Mix", 1.0f, &ZqEffect::P_Percent()),
        entry("FrontDivergence", "Front Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("RearDivergence", "Rear Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("FrontRearDivergence", "Front-Rear Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("Center", "Center Level", 1.0f, &ZqEffect::P_Percent()),
        entry("MasterDivergence", "Master Divergence", 1.0f, &ZqEffect::P_Percent()),
        entry("RearOrder", "Rear Channel Order", 0.0f, &t.rearOrder),
        entry("LFELevel", "LFE Level", 0.0f, &ZqEffect::P_dB_12()),
        entry("Rotate", "Rotate", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Auto", "Auto", 0.0f, &t.autoRotation),
        entry("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        entry("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

// Ring slots of the five outputs (Ls 0, L 1, C 2, R 3, Rs 4), by Output.
constexpr int kSlotOfOutput[5] = { 1, 3, 2, 0, 4 };

} // namespace

SurroundPan::Matrix SurroundPan::gainMatrix(const Settings& s, float offset) noexcept
{
    using surround::ringGain;
    const float x = 1.0f - s.lrcMix;
    const float g1 = ringGain(x);
    const float g2 = ringGain(1.0f - 0.333332f * x);
    const std::array<float, 5> pan = surround::pan5(offset, 1.0f);
    const surround::CentreLaw law = surround::CentreLaw::of(s.centre / 100.0f);
    const float fd = s.frontDivergence, rd = s.rearDivergence, frd = s.frontRearDivergence;
    const float md = s.masterDivergence;
    Matrix m {};
    for (int k = 0; k < 5; ++k) {
        // A unit signal on input buffer k alone (L, R, Ls, Rs, C).
        float in[5] = {};
        in[k] = 1.0f;
        const float l = in[0], r = in[1], ls = in[2], rs = in[3], c = in[4];
        const float l1 = g1 * l, r1 = g1 * r, c1 = g2 * (l + r) + c;
        const float f = (l1 + r1 + c1) * (1.0f - fd) * 0.33333334f;
        const float l2 = f + fd * l1, r2 = f + fd * r1, c2 = f + fd * c1;
        const float sr = (ls + rs) * (1.0f - rd) * 0.5f;
        const float ls2 = sr + rd * ls, rs2 = sr + rd * rs;
        const float sideL = (l2 + ls2) * (1.0f - frd) * 0.5f;
        const float sideR = (r2 + rs2) * (1.0f - frd) * 0.5f;
        // The virtual sources, by Output.
        const float source[5] = { sideL + frd * l2, sideR + frd * r2, c2, sideL + frd * ls2, sideR + frd * rs2 };
        float o[5] = {};
        for (int speaker = 0; speaker < 5; ++speaker) {
            for (int v = 0; v < 5; ++v)
                o[speaker] += source[v] * pan[static_cast<size_t>((kSlotOfOutput[speaker] - kSlotOfOutput[v] + 5) % 5)];
        }
        o[kOutL] += law.sides * o[kOutC];
        o[kOutR] += law.sides * o[kOutC];
        o[kOutC] *= law.centre;
        for (float& g : o)
            g = g * md + (1.0f - md) * 0.2f;
        if (s.rearSwapped)
            std::swap(o[kOutLs], o[kOutRs]);
        for (int j = 0; j < 5; ++j)
            m[static_cast<size_t>(k)][static_cast<size_t>(j)] = o[j];
    }
    return m;
}

SurroundPan::SurroundPan(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    m_rateHz = *qkDSP::getParameterInfo(kRate);
    m_rateNotes = m_rateHz;
    m_rateNotes.type = &types().noteValues;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_rotation.reset(sampleRate());
    calcGainMatrix(true);
}

SurroundPan::~SurroundPan() = default;

const qkParameterInfo* SurroundPan::getParameterInfo(long index)
{
    if (index == kRate)
        return m_sync.load(std::memory_order_relaxed) ? &m_rateNotes : &m_rateHz;
    return qkDSP::getParameterInfo(index);
}

void SurroundPan::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    switch (index) {
    case kLRCmix:
        m_lrcMix.store(v, relaxed);
        break;
    case kFrontDivergence:
        m_frontDivergence.store(v, relaxed);
        break;
    case kRearDivergence:
        m_rearDivergence.store(v, relaxed);
        break;
    case kFrontRearDivergence:
        m_frontRearDivergence.store(v, relaxed);
        break;
    case kCenter:
        m_centre.store(v * 100.0f, relaxed);
        break;
    case kMasterDivergence:
        m_masterDivergence.store(v, relaxed);
        break;
    case kRearOrder:
        m_rearSwapped.store(types().rearOrder.value2int(v) == 1, relaxed);
        break;
    case kLFELevel:
        m_lfeTarget.store(2.0f * v * v, relaxed);
        break;
    case kRotate:
        m_rotate.store((v - 0.5f) * 200.0f, relaxed);
        break;
    case kAuto: {
        const int choice = types().autoRotation.value2int(v);
        m_direction.store(choice == 1 ? -0.5f : (choice == 2 ? 0.5f : 0.0f), relaxed);
        break;
    }
    case kSync:
        m_sync.store(ZqEffect::P_OffOn().value2int(v) != 0, relaxed);
        m_rate.store(getParameter(kRate), relaxed);
        // Editors re-read the Rate's record, which now has the other type.
        if (observer())
            notifyObservers(2, kRate, getParameter(kRate), nullptr, 0);
        break;
    case kRate:
        m_rate.store(v, relaxed);
        break;
    default:
        break;
    }
}

SurroundPan::Settings SurroundPan::settings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    Settings s;
    s.lrcMix = m_lrcMix.load(relaxed);
    s.frontDivergence = m_frontDivergence.load(relaxed);
    s.rearDivergence = m_rearDivergence.load(relaxed);
    s.frontRearDivergence = m_frontRearDivergence.load(relaxed);
    s.masterDivergence = m_masterDivergence.load(relaxed);
    s.centre = m_centre.load(relaxed);
    s.rearSwapped = m_rearSwapped.load(relaxed);
    return s;
}

float SurroundPan::rotationOffset() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return m_rotation.offset(m_direction.load(relaxed), m_rotate.load(relaxed));
}

void SurroundPan::calcGainMatrix(bool atOnce) noexcept
{
    const Matrix target = gainMatrix(settings(), rotationOffset());
    const float lfe = m_lfeTarget.load(std::memory_order_relaxed);
    const float inverse = m_rotation.inverseInterval();
    for (std::size_t k = 0; k < 5; ++k) {
        for (std::size_t j = 0; j < 5; ++j) {
            if (atOnce) {
                m_gain[k][j] = target[k][j];
                m_step[k][j] = 0.0f;
            } else {
                m_step[k][j] = (target[k][j] - m_gain[k][j]) * inverse;
            }
        }
    }
    if (atOnce) {
        m_lfeGain = lfe;
        m_lfeStep = 0.0f;
    } else {
        m_lfeStep = (lfe - m_lfeGain) * inverse;
    }
}

void SurroundPan::applyRate() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = m_rate.load(relaxed);
    if (m_sync.load(relaxed)) {
        const qkStreamInfo* stream = streamInfo();
        m_rotation.runSynced(types().noteValues.value2int(rate), stream ? stream->getBeatsPerFrame() : 0.0);
    } else {
        m_rotation.runFree(ZqEffect::P_LfoRate().value2float(rate), sampleRate());
    }
}

void SurroundPan::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_rotation.reset(sampleRate());
    applyRate();
    m_recomputeOnResume = false;
    calcGainMatrix(true);
}

void SurroundPan::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    applyRate();
}

void SurroundPan::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    // Sync, Rate and the tempo may have moved since the last block.
    applyRate();
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_rotation.skip(frames);
        m_recomputeOnResume = true;
        return;
    }
    flags &= ~kOutputSilent;
    if (m_rotation.synced()) {
        const qkStreamInfo* stream = streamInfo();
        if (stream)
            m_rotation.followSong(stream->getCurrentBeat() - stream->getReferenceBeat());
    }
    if (m_recomputeOnResume) {
        m_recomputeOnResume = false;
        calcGainMatrix(true);
        m_rotation.restartInterval();
    }
    flags |= surround::kSixChannelLayout;
    const float* src[surround::kChannels];
    float* dst[surround::kChannels];
    for (int c = 0; c < surround::kChannels; ++c) {
        src[c] = in[c] + offset;
        dst[c] = out[c] + offset;
    }
    // Output buffer of each matrix column (L, R, C, Ls, Rs).
    constexpr int kBufferOfOutput[5]
        = { surround::kLeft, surround::kRight, surround::kCentre, surround::kLeftSurround, surround::kRightSurround };
    for (long i = 0; i < frames; ++i) {
        if (m_rotation.tick())
            calcGainMatrix(false);
        for (std::size_t k = 0; k < 5; ++k) {
            for (std::size_t j = 0; j < 5; ++j)
                m_gain[k][j] += m_step[k][j];
        }
        m_lfeGain += m_lfeStep;
        float x[surround::kChannels];
        for (int c = 0; c < surround::kChannels; ++c)
            x[c] = src[c][i];
        for (std::size_t j = 0; j < 5; ++j) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < 5; ++k)
                sum += m_gain[k][j] * x[k];
            dst[kBufferOfOutput[j]][i] = sum;
        }
        dst[surround::kLfe][i] = x[surround::kLfe] + (x[surround::kLeft] + x[surround::kRight]) * m_lfeGain;
    }
}
