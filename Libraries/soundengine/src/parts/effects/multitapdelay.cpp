#include "soundengine/parts/effects/multitapdelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr const char* kPresetNames = "Init|One Tap|Ping Pong|Shuffle|L-C-R|Four Taps|Four-And Pan|Four Swing Pan|"
                                     "Four Autopan|Five Fade|Checkin' It Out|House Pattern|Gallop Cloud|Three Fast|"
                                     "Three Slow|Three Early|Three Swung";

const qkParameterTypeString& presetType()
{
    static const qkParameterTypeString type(kPresetNames, -1);
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    std::vector<qkParameterInfo> table = multitap::leadingEntries();
    table.push_back(qkParameterInfo::withDisplay("Mix", "Mix", 0.25f, &ZqEffect::P_Percent()));
    for (int k = 0; k < MultiTapDelay::kTaps; ++k)
        multitap::appendTapEntries(table, k);
    table.push_back(qkParameterInfo::withDisplay("Preset", "Preset", 0.0f, &presetType()));
    return table;
}

} // namespace

const float MultiTapDelay::preset[kPresets][20] = {
    { 1, 0.25f, 1, 0.5f, 1, 0.375f, 1, 0.5f, 1, 0.625f, 1, 0, 1, 0.75f, 1, 1, 1, 1, 1, 0.5f },
    { 1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f },
    { 1, 0.5f, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f },
    { 1, 0.667f, 1, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f },
    { 1, 0.333f, 1, 0, 1, 0.667f, 1, 0.5f, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f },
    { 1, 0.25f, 1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.75f, 1, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f },
    { 1, 0.25f, 0.7f, 0.5f, 1, 0.5f, 1, 0, 1, 0.75f, 1, 0.3f, 1, 0.875f, 1, 0.7f, 1, 1, 1, 1 },
    { 1, 0.313f, 0.7f, 0.5f, 1, 0.5f, 1, 0, 1, 0.666f, 1, 0.3f, 1, 0.813f, 0.7f, 0.7f, 1, 1, 1, 1 },
    { 1, 0.25f, 1, 0, 1, 0.5f, 1, 0.5f, 1, 0.75f, 1, 1, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f },
    { 1, 0.125f, 1, 1, 1, 0.25f, 1, 1, 1, 0.375f, 0.7f, 0.7f, 1, 0.5f, 0.7f, 0.3f, 1, 1, 1, 0.5f },
    { 1, 0.125f, 0.7f, 1, 1, 0.25f, 0.7f, 1, 1, 0.375f, 1, 0.5f, 1, 0.75f, 0.7f, 1, 1, 1, 0.7f, 0 },
    { 1, 0.25f, 0.7f, 0.5f, 1, 0.5f, 1, 0.7f, 1, 0.625f, 0.7f, 0.5f, 1, 0.875f, 1, 0.3f, 1, 1, 1, 1 },
    { 1, 0.438f, 0.7f, 0.5f, 1, 0.6f, 1, 0.7f, 1, 0.775f, 1, 0, 1, 0.888f, 0.7f, 1, 1, 1, 1, 0.2f },
    { 1, 0.125f, 1, 1, 1, 0.25f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f },
    { 1, 0.25f, 1, 1, 1, 0.5f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f },
    { 1, 0.25f, 1, 1, 1, 0.75f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f },
    { 1, 0.313f, 1, 1, 1, 0.813f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f },
};

MultiTapDelay::MultiTapDelay(qkDSP_Parent* parent, qkStreamInfo* info)
    : MultiTapEffect(parameterTable(), { kMix, kTap1, 4, kPreset, kLoopId, kHalvedId, 0 }, parent, info)
{
    static_assert(static_cast<int>(kHighCut) == static_cast<int>(kHighCutIndex) && kMix == kHighCut + 1);
    deriveAll();
}

MultiTapDelay::~MultiTapDelay() = default;

const char* MultiTapDelay::getData(long id, long& size)
{
    size = 0;
    if (id == kPresetRecordId) {
        const int choice = std::clamp(static_cast<int>(std::lround(getParameter(kPreset) * 16.0f)), 0, kPresets - 1);
        std::memcpy(m_record, preset[choice], sizeof m_record);
        size = static_cast<long>(sizeof m_record);
        return reinterpret_cast<const char*>(m_record);
    }
    return MultiTapEffect::getData(id, size);
}

void MultiTapDelay::spreadTap(long, float left, float right, Gains& gains) const noexcept
{
    gains = { left, right };
}

void MultiTapDelay::renderPiece(float** in, float** out, long at, long n, long) noexcept
{
    const float* inL = in[0] + at;
    const float* inR = in[1] + at;
    float* const outs[2] = { out[0] + at, out[1] + at };
    renderLine(outs, n, [&](long i, float dry) {
        const float xL = inL[i];
        const float xR = inR[i];
        outs[0][i] = dry * xL;
        outs[1][i] = dry * xR;
        return xL + xR + DENORM;
    });
}
