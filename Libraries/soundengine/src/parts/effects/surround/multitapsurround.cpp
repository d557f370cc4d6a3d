#include "soundengine/parts/effects/surround/multitapsurround.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const qkParameterTypeString& presetType()
{
    static const qkParameterTypeString type("Init|One Tap|Ping-Pong|Shuffle|L-C-R|Four Taps", -1);
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    std::vector<qkParameterInfo> table = multitap::leadingEntries();
    table.push_back(entry("CentreOutput", "Center Output", 0.0f, &ZqEffect::P_Percent()));
    table.push_back(entry("Mix", "Mix", 0.25f, &ZqEffect::P_Percent()));
    static const char* const rears[5][2] = {
        { "Tap1Rear", "Tap 1 Rear" },
        { "Tap2Rear", "Tap 2 Rear" },
        { "Tap3Rear", "Tap 3 Rear" },
        { "Tap4Rear", "Tap 4 Rear" },
        { "Tap5Rear", "Tap 5 Rear" },
    };
    for (int k = 0; k < MultiTapSurround::kTaps; ++k) {
        multitap::appendTapEntries(table, k);
        table.push_back(entry(rears[k][0], rears[k][1], 0.0f, &ZqEffect::P_Percent()));
    }
    table.push_back(entry("Preset", "Preset", 0.0f, &presetType()));
    return table;
}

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
    : MultiTapEffect(parameterTable(), { kMix, kTap1, 5, kPreset, kLoopId, kFitsId, kFiveChannelLayout }, parent, info)
{
    static_assert(static_cast<int>(kHighCut) == static_cast<int>(kHighCutIndex) && kMix == kCentreOutput + 1);
    deriveAll();
}

MultiTapSurround::~MultiTapSurround() = default;

const char* MultiTapSurround::getData(long id, long& size)
{
    size = 0;
    if (id == kPresetRecordId) {
        const int choice = std::clamp(presetType().value2int(getParameter(kPreset)), 0, kPresets - 1);
        std::memcpy(m_record, preset[choice], sizeof m_record);
        size = static_cast<long>(sizeof m_record);
        return reinterpret_cast<const char*>(m_record);
    }
    return MultiTapEffect::getData(id, size);
}

void MultiTapSurround::setParameter(long index, float value)
{
    if (index == kPreset) {
        // Only remembered for the preset row a host asks for (id 34): no notice.
        storeParameter(index, value);
        return;
    }
    MultiTapEffect::setParameter(index, value);
}

void MultiTapSurround::spreadTap(long tapParameter, float left, float right, Gains& gains) const noexcept
{
    const float rear = getParameter(tapParameter + 4);
    gains = { left * (1.0f - rear), right * (1.0f - rear), left * rear, right * rear, 0.0f };
}

void MultiTapSurround::renderPiece(float** in, float** out, long at, long n, long flags) noexcept
{
    const float* ins[kOutputs];
    float* outs[kOutputs];
    for (int c = 0; c < kOutputs; ++c) {
        ins[c] = in[c] + at;
        outs[c] = out[c] + at;
    }
    // A narrower stream gets silence on the rear and centre before the taps add to them.
    const int dryChannels = (flags & kFiveChannelLayout) != 0 ? kOutputs : 2;
    renderLine(outs, n, [&](long i, float dry) {
        float a = DENORM;
        float x[kOutputs] {};
        for (int c = 0; c < dryChannels; ++c) {
            x[c] = ins[c][i];
            a += x[c];
        }
        for (int c = 0; c < kOutputs; ++c)
            outs[c][i] = dry * x[c];
        return a;
    });
}
