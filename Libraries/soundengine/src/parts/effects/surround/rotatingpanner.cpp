#include "soundengine/parts/effects/surround/rotatingpanner.h"

#include "soundengine/framework/qkstreaminfo.h"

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

std::vector<qkParameterInfo> withSharedEntries(std::vector<qkParameterInfo> table)
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    const PanTypes& t = types();
    table.insert(table.end(),
        {
            entry("RearOrder", "Rear Channel Order", 0.0f, &t.rearOrder),
            entry("LFELevel", "LFE Level", 0.0f, &ZqEffect::P_dB_12()),
            entry("Rotate", "Rotate", 0.5f, &ZqEffect::P_Bipolar()),
            entry("Auto", "Auto", 0.0f, &t.autoRotation),
            entry("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
            entry("Rate", "Rate", 0.5f, &ZqEffect::P_LfoRate()),
        });
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

enum Shared : long { kRearOrder = 0, kLFELevel, kRotate, kAuto, kSync, kRate, kShared };

} // namespace

template <int Inputs>
RotatingPanner<Inputs>::RotatingPanner(
    std::vector<qkParameterInfo> ownEntries, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(withSharedEntries(ownEntries), parent, info)
    , m_rearOrder(static_cast<long>(ownEntries.size()))
{
    m_rateHz = *qkDSP::getParameterInfo(m_rearOrder + kRate);
    m_rateNotes = m_rateHz;
    m_rateNotes.type = &types().noteValues;
}

template <int Inputs> RotatingPanner<Inputs>::~RotatingPanner() = default;

template <int Inputs> void RotatingPanner<Inputs>::start() noexcept
{
    for (long i = 0; i < m_rearOrder + kShared; ++i)
        setParameter(i, getParameter(i));
    m_rotation.reset(sampleRate());
    calcGainMatrix(true);
}

template <int Inputs> const qkParameterInfo* RotatingPanner<Inputs>::getParameterInfo(long index)
{
    if (index == m_rearOrder + kRate)
        return m_sync.load(std::memory_order_relaxed) ? &m_rateNotes : &m_rateHz;
    return qkDSP::getParameterInfo(index);
}

template <int Inputs> void RotatingPanner<Inputs>::setParameter(long index, float value)
{
    if (index < 0 || index >= m_rearOrder + kShared)
        return;
    qkDSP::setParameter(index, value);
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    switch (index - m_rearOrder) {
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
    case kSync: {
        const long rate = m_rearOrder + kRate;
        m_sync.store(ZqEffect::P_OffOn().value2int(v) != 0, relaxed);
        m_rate.store(getParameter(rate), relaxed);
        // Editors re-read the Rate's record, which now has the other type.
        if (observer())
            notifyObservers(2, static_cast<int>(rate), getParameter(rate), nullptr, 0);
        break;
    }
    case kRate:
        m_rate.store(v, relaxed);
        break;
    default:
        takeParameter(index, v);
        break;
    }
}

template <int Inputs> float RotatingPanner<Inputs>::rotationOffset() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return m_rotation.offset(m_direction.load(relaxed), m_rotate.load(relaxed));
}

template <int Inputs> void RotatingPanner<Inputs>::calcGainMatrix(bool atOnce) noexcept
{
    const Matrix target = targetGains(rotationOffset());
    const float lfe = m_lfeTarget.load(std::memory_order_relaxed);
    const float inverse = m_rotation.inverseInterval();
    for (std::size_t k = 0; k < Inputs; ++k) {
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

template <int Inputs> void RotatingPanner<Inputs>::applyRate() noexcept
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

template <int Inputs> void RotatingPanner<Inputs>::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_rotation.reset(sampleRate());
    applyRate();
    m_recomputeOnResume = false;
    calcGainMatrix(true);
}

template <int Inputs> void RotatingPanner<Inputs>::resync(long flags, double tempo) noexcept
{
    ZqEffect::resync(flags, tempo);
    applyRate();
}

template <int Inputs>
void RotatingPanner<Inputs>::render(float** in, float** out, long frames, long& flags, long offset) noexcept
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
        for (std::size_t k = 0; k < Inputs; ++k) {
            for (std::size_t j = 0; j < 5; ++j)
                m_gain[k][j] += m_step[k][j];
        }
        m_lfeGain += m_lfeStep;
        // Read before anything is written: the buffers may be the same.
        float x[surround::kChannels];
        for (int c = 0; c < surround::kChannels; ++c)
            x[c] = src[c][i];
        for (std::size_t j = 0; j < 5; ++j) {
            const int buffer = kBufferOfOutput[j];
            float sum = buffer < Inputs ? 0.0f : x[buffer];
            for (std::size_t k = 0; k < Inputs; ++k)
                sum += m_gain[k][j] * x[k];
            dst[buffer][i] = sum;
        }
        dst[surround::kLfe][i] = x[surround::kLfe] + (x[surround::kLeft] + x[surround::kRight]) * m_lfeGain;
    }
}

template class RotatingPanner<2>;
template class RotatingPanner<5>;
