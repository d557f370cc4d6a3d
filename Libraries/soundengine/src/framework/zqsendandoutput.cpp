#include "soundengine/framework/zqsendandoutput.h"

#include "soundengine/framework/zqstreammanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr float kPanFactor = 1.4142137f;
constexpr float kSnap = 0.0001f;

const char* const kOutputs = "Out 1|Out 2|Out 3|Out 4|Out 5|Out 6|Out 7|Out 8|Out 9|Out 10|Out 11|Out 12|Out 13|"
                             "Out 14|Out 15|Out 16|Out 17|Out 18|Out 19|Out 20|Out 21|Out 22|Out 23|Out 24|Out 25|"
                             "Out 26|Out 27|Out 28|Out 29|Out 30|Out 31|Out 32";

// Slots by the gain they take: left side, centre and LFE, right side.
constexpr int kLeftSlots[] = { 0, 2, 6 };
constexpr int kCentreSlots[] = { 4, 5 };
constexpr int kRightSlots[] = { 1, 3, 7 };

float reached(float last, float target, float step, long frames) noexcept
{
    const float end = last + static_cast<float>(frames) * step;
    return std::fabs(end - target) < kSnap ? target : end;
}

} // namespace

qkParameterTypeLin_dB::qkParameterTypeLin_dB(
    float maxdB, std::string format, std::string offText, float mindB, std::string units)
    : qkParameterTypedB(maxdB, std::move(format), std::move(offText), mindB, std::move(units))
    , m_maxdB(maxdB)
    , m_mindB(mindB)
{
}

float qkParameterTypeLin_dB::value2float(float value) const
{
    if (!(value >= 1e-20f))
        return -200.0f;
    return 20.0f * std::log10(value) + m_maxdB;
}

float qkParameterTypeLin_dB::float2value(float f) const
{
    if (!(f >= m_mindB))
        return 0.0f;
    return std::pow(10.0f, (std::min(f, m_maxdB) - m_maxdB) * 0.05f);
}

float qkParameterTypeLin_dB::string2value(const char* text, float current) const
{
    float db = value2float(current);
    if (text)
        (void)std::sscanf(text, "%f", &db);
    return float2value(db);
}

const qkParameterTypeString& ZqSendAndOutput::P_PatchOutputBusses()
{
    static const std::string list = std::string("None|") + kOutputs;
    static const qkParameterTypeString type(list.c_str(), -1);
    return type;
}

const qkParameterTypeString& ZqSendAndOutput::P_PartOutputBusses()
{
    static const std::string list = std::string("Patch|") + kOutputs;
    static const qkParameterTypeString type(list.c_str(), -1);
    return type;
}

const qkParameterTypeLin_dB& ZqSendAndOutput::P_SendLevel()
{
    static const qkParameterTypeLin_dB type(0.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}

ZqSendAndOutput::ZqSendAndOutput()
{
    recalcLevel();
}

void ZqSendAndOutput::reset(ZqStreamManager* manager, float rampRate, bool* outputActive) noexcept
{
    m_streamManager = manager;
    m_rampRate = rampRate;
    m_outputActive = outputActive;
    m_noMasterInserts = !(manager && manager->masterInsertsExist());
    recalcLevel();
    m_last = { gainLeft(), gainCentre(), gainRight() };
    for (int s = 0; s < kSends; ++s)
        m_lastSend[s] = sendGain(s);
}

void ZqSendAndOutput::setParameter(long index, float value) noexcept
{
    const bool on = value >= 0.5f;
    auto relaxed = std::memory_order_relaxed;
    if (index >= 3 && index <= 14) {
        const int send = static_cast<int>((index - 3) / 3);
        switch ((index - 3) % 3) {
        case 0:
            m_sendOn[send].store(on, relaxed);
            break;
        case 1:
            m_sendPre[send].store(on, relaxed);
            break;
        default:
            m_sendLevel[send].store(value, relaxed);
            break;
        }
        recalcSendLevel(send);
        return;
    }
    switch (index) {
    case 0:
        m_level.store(value, relaxed);
        break;
    case 1:
        m_pan.store(value, relaxed);
        break;
    case 2:
        if (outputBus() == kPastMasterInserts)
            return;
        m_outputBus.store(P_PartOutputBusses().value2int(value), relaxed);
        recalcLevel();
        // A new destination starts at its gains, without a ramp.
        m_last = { gainLeft(), gainCentre(), gainRight() };
        return;
    case 15:
        m_sendsEnabled.store(on, relaxed);
        for (int s = 0; s < kSends; ++s)
            recalcSendLevel(s);
        return;
    case 16:
        m_outputsEnabled.store(on, relaxed);
        break;
    case 17:
        m_patchGain.store(value, relaxed);
        break;
    case 18:
        m_masterGain.store(value, relaxed);
        break;
    default:
        return;
    }
    recalcLevel();
}

void ZqSendAndOutput::recalcSendLevel(int send) noexcept
{
    if (send < 0 || send >= kSends)
        return;
    auto relaxed = std::memory_order_relaxed;
    float g = m_sendLevel[send].load(relaxed);
    if (!m_sendPre[send].load(relaxed)) {
        g *= m_level.load(relaxed);
        if (partLevel())
            g *= m_patchGain.load(relaxed);
    }
    m_sendGain[send].store(m_sendOn[send].load(relaxed) && m_sendsEnabled.load(relaxed) ? g : 0.0f, relaxed);
}

void ZqSendAndOutput::recalcLevel() noexcept
{
    auto relaxed = std::memory_order_relaxed;
    if (!m_outputsEnabled.load(relaxed)) {
        m_gainLeft.store(0.0f, relaxed);
        m_gainCentre.store(0.0f, relaxed);
        m_gainRight.store(0.0f, relaxed);
        return;
    }
    const float level = m_level.load(relaxed);
    const float patch = m_patchGain.load(relaxed);
    const float master = m_masterGain.load(relaxed);
    const int bus = outputBus();
    float g = level * patch * master;
    if (bus == 0)
        g = level;
    else if (bus == 1)
        g = partLevel() ? level * patch : (m_noMasterInserts ? level * patch * master : level);
    const float p = m_pan.load(relaxed);
    const float d = 0.8284f * (p - p * p);
    m_gainLeft.store(kPanFactor * g * (1.0f - p + d), relaxed);
    m_gainRight.store(kPanFactor * g * (p + d), relaxed);
    m_gainCentre.store(g, relaxed);
    for (int s = 0; s < kSends; ++s) {
        if (!m_sendPre[s].load(relaxed))
            recalcSendLevel(s);
    }
}

void ZqSendAndOutput::approxPeakLevel(const float* samples, int count, float& peak) noexcept
{
    if (count < 3)
        return;
    for (int i = 2; i < count; i *= 2)
        peak = std::max(peak, std::fabs(samples[i]));
}

float ZqSendAndOutput::mix(float* const* from, float* const* to, const int* channels, int count, float last,
    float target, long frames, long offset, long toOffset) const noexcept
{
    const float step = last == target ? 0.0f : (target - last) * m_rampRate;
    for (int k = 0; k < count; ++k) {
        const int c = channels[k];
        // A bus not yet given its buffers (before the stream's first block) takes nothing.
        if (!from[c] || !to[c])
            continue;
        const float* in = from[c] + offset;
        float* out = to[c] + toOffset;
        if (step == 0.0f) {
            for (long i = 0; i < frames; ++i)
                out[i] += in[i] * target;
        } else {
            for (long i = 0; i < frames; ++i)
                out[i] += in[i] * (last + static_cast<float>(i) * step);
        }
    }
    return step == 0.0f ? target : reached(last, target, step, frames);
}

void ZqSendAndOutput::render(float** buffers, long frames, long offset, int numChannels, float** outputs,
    bool busesOpen, long busOffset) noexcept
{
    if (busOffset < 0)
        busOffset = offset;
    const float targets[3] = { gainLeft(), gainCentre(), gainRight() };
    if (numChannels <= 0) {
        m_last = { targets[0], targets[1], targets[2] };
        for (int s = 0; s < kSends; ++s)
            m_lastSend[s] = sendGain(s);
        return;
    }
    const bool fits = numChannels <= ZqStreamManager::kSlots;
    int all[ZqStreamManager::kSlots];
    for (int c = 0; c < ZqStreamManager::kSlots; ++c)
        all[c] = c;
    for (int s = 0; s < kSends; ++s) {
        const float target = sendGain(s);
        if (target == 0.0f && m_lastSend[s] == 0.0f)
            continue;
        float** bus = fits && busesOpen && m_streamManager ? m_streamManager->getSendBuffers(s, numChannels) : nullptr;
        if (!bus) {
            m_lastSend[s] = target;
            continue;
        }
        m_lastSend[s] = mix(buffers, bus, all, numChannels, m_lastSend[s], target, frames, offset, busOffset);
    }
    float** destination = nullptr;
    long destinationOffset = offset;
    const int bus = outputBus();
    if (bus != 0) {
        destination = m_streamManager && busesOpen ? m_streamManager->getOutputBuffers(bus - 1, numChannels) : nullptr;
        destinationOffset = busOffset;
        if (m_outputActive)
            *m_outputActive = true;
    } else if (m_outputActive) {
        *m_outputActive = true;
        destination = outputs
            ? outputs
            : (m_streamManager && busesOpen ? m_streamManager->getTempBuffers(ZqStreamManager::PatchMix) : nullptr);
        if (!outputs)
            destinationOffset = busOffset;
    } else {
        return;
    }
    const bool constant = targets[0] == m_last[0] && targets[1] == m_last[1] && targets[2] == m_last[2];
    if (constant && targets[0] + targets[2] == 0.0f)
        return;
    // Channels of the block per gain, limited to those the block has.
    auto present = [numChannels](const int* busSlots, int count, int* out) {
        int n = 0;
        for (int k = 0; k < count; ++k) {
            if (busSlots[k] < numChannels)
                out[n++] = busSlots[k];
        }
        return n;
    };
    int left[3], centre[2], right[3];
    const int nl = present(kLeftSlots, 3, left);
    const int nc = present(kCentreSlots, 2, centre);
    const int nr = present(kRightSlots, 3, right);
    if (!fits || !destination) {
        for (int g = 0; g < 3; ++g) {
            const float step = (targets[g] - m_last[g]) * m_rampRate;
            m_last[g] = targets[g] == m_last[g] ? targets[g] : reached(m_last[g], targets[g], step, frames);
        }
        return;
    }
    m_last[0] = mix(buffers, destination, left, nl, m_last[0], targets[0], frames, offset, destinationOffset);
    m_last[1] = mix(buffers, destination, centre, nc, m_last[1], targets[1], frames, offset, destinationOffset);
    m_last[2] = mix(buffers, destination, right, nr, m_last[2], targets[2], frames, offset, destinationOffset);
}
