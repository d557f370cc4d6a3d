#include "soundengine/parts/effects/surround/stereosurroundpan.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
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
        entry("InputWidth", "Input Width", 0.5f, &ZqEffect::P_Percent()),
        entry("LeftRight", "Left to Right Position", 0.5f, &ZqEffect::P_Bipolar()),
        entry("FrontRear", "Front to Rear Position", 0.5f, &ZqEffect::P_Bipolar()),
        entry("Center", "Center Level", 1.0f, &ZqEffect::P_Percent()),
        entry("Divergence", "Divergence", 1.0f, &ZqEffect::P_Percent()),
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

// The level compensation's curve of 501^t.
float compensation(double t) noexcept
{
    const double z = std::exp(t * 6.2166061);
    return static_cast<float>(((z - 1.0) * 0.002 + 1.0) * 0.5);
}

} // namespace

StereoSurroundPan::Matrix StereoSurroundPan::gainMatrix(const Settings& s, float offset) noexcept
{
    using surround::ringGain;
    const float w = s.width, lr = s.leftRight;
    const float a = std::max(lr, 0.0f), d = std::max(-lr, 0.0f);
    const float e = 50.0f * std::fabs(std::min(w + std::fabs(lr), 100.0f) * 0.01f - 1.0f);
    const float f = std::min(a + e, 100.0f), e2 = std::min(d + e, 100.0f);
    const float u = compensation(std::max(1.0f - 0.01f * (f + e2), 0.0f));
    const float m = compensation((std::min(std::max(f + e2, 50.0f), 100.0f) - 50.0f) * -0.02f + 1.0f);
    const float q = compensation(w * 0.01f);
    const float v = std::clamp((m * q + u) * 0.5f, 0.5f, 1.0f);
    const float o = s.frontRear * 0.005f + 0.5f;
    const float front = v * ringGain(1.0f - o);
    const float rear = ringGain(o) * u;
    // Left source on the ring L 0, C 1, R 2, Rs 3, Ls 4; right on R 0, Rs 1, Ls 2, L 3, C 4.
    const std::array<float, 5> p1 = surround::pan5(offset + 0.004f * f, front);
    const std::array<float, 5> p2 = surround::pan5(offset - 0.002f * f, rear);
    const std::array<float, 5> p3 = surround::pan5(offset - 0.004f * e2, front);
    const std::array<float, 5> p4 = surround::pan5(offset + 0.002f * e2, rear);
    float s1[5], s2[5];
    for (std::size_t k = 0; k < 5; ++k) {
        s1[k] = p1[k] + p2[(k + 1) % 5];
        s2[k] = p3[k] + p4[(k + 4) % 5];
    }
    const surround::CentreLaw law = surround::CentreLaw::of(s.centre / 100.0f);
    Matrix mx { { { s1[0] + law.sides * s1[1], s1[2] + law.sides * s1[1], law.centre * s1[1], s1[4], s1[3] },
        { s2[3] + law.sides * s2[4], s2[0] + law.sides * s2[4], law.centre * s2[4], s2[2], s2[1] } } };
    for (auto& row : mx) {
        if (s.rearSwapped)
            std::swap(row[kOutLs], row[kOutRs]);
        for (float& g : row)
            g = g * s.divergence + (1.0f - s.divergence) * 0.5f;
    }
    return mx;
}

StereoSurroundPan::StereoSurroundPan(qkDSP_Parent* parent, qkStreamInfo* info)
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

StereoSurroundPan::~StereoSurroundPan() = default;

const qkParameterInfo* StereoSurroundPan::getParameterInfo(long index)
{
    if (index == kRate)
        return m_sync.load(std::memory_order_relaxed) ? &m_rateNotes : &m_rateHz;
    return qkDSP::getParameterInfo(index);
}

void StereoSurroundPan::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    switch (index) {
    case kInputWidth:
        m_width.store(v * 100.0f, relaxed);
        break;
    case kLeftRight:
        m_leftRight.store((v - 0.5f) * 200.0f, relaxed);
        break;
    case kFrontRear:
        m_frontRear.store((v - 0.5f) * 200.0f, relaxed);
        break;
    case kCenter:
        m_centre.store(v * 100.0f, relaxed);
        break;
    case kDivergence:
        m_divergence.store(v, relaxed);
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

StereoSurroundPan::Settings StereoSurroundPan::settings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    Settings s;
    s.width = m_width.load(relaxed);
    s.leftRight = m_leftRight.load(relaxed);
    s.frontRear = m_frontRear.load(relaxed);
    s.divergence = m_divergence.load(relaxed);
    s.centre = m_centre.load(relaxed);
    s.rearSwapped = m_rearSwapped.load(relaxed);
    return s;
}

float StereoSurroundPan::rotationOffset() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return m_rotation.offset(m_direction.load(relaxed), m_rotate.load(relaxed));
}

void StereoSurroundPan::calcGainMatrix(bool atOnce) noexcept
{
    const Matrix target = gainMatrix(settings(), rotationOffset());
    const float lfe = m_lfeTarget.load(std::memory_order_relaxed);
    const float inverse = m_rotation.inverseInterval();
    for (std::size_t k = 0; k < 2; ++k) {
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

void StereoSurroundPan::applyRate() noexcept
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

void StereoSurroundPan::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_rotation.reset(sampleRate());
    applyRate();
    m_recomputeOnResume = false;
    calcGainMatrix(true);
}

void StereoSurroundPan::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    applyRate();
}

void StereoSurroundPan::render(float** in, float** out, long frames, long& flags, long offset) noexcept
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
        for (std::size_t k = 0; k < 2; ++k) {
            for (std::size_t j = 0; j < 5; ++j)
                m_gain[k][j] += m_step[k][j];
        }
        m_lfeGain += m_lfeStep;
        const float left = src[surround::kLeft][i], right = src[surround::kRight][i];
        const float added[surround::kChannels] = { 0.0f, 0.0f, src[surround::kLeftSurround][i],
            src[surround::kRightSurround][i], src[surround::kCentre][i], src[surround::kLfe][i] };
        for (std::size_t j = 0; j < 5; ++j)
            dst[kBufferOfOutput[j]][i] = added[kBufferOfOutput[j]] + m_gain[0][j] * left + m_gain[1][j] * right;
        dst[surround::kLfe][i] = added[surround::kLfe] + (left + right) * m_lfeGain;
    }
}
