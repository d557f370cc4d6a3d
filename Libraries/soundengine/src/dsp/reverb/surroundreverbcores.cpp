#include "soundengine/dsp/reverb/surroundreverbcores.h"

#include <algorithm>
#include <cmath>

namespace
{

using RoomTable = ReverbEarlyKit::RoomTable;
constexpr int kRooms = ReverbEarlyKit::kRooms;
constexpr int kChannels = ReverbERdelayW5::kChannels;

constexpr float kShortestTap = 0.007833f;
constexpr float kLongestTap = 0.109771f;
constexpr float kLowestGain = -0.753963f;
constexpr float kHighestGain = 1.3879f;

constexpr std::array<RoomTable, kChannels> kType1 { {
    { { 0.008271f, 0.011667f, 0.012104f, 0.014188f, 0.016604f, 0.022958f, 0.024542f, 0.029354f },
        { 0.9392786f, 0.51379454f, 0.42834356f, 0.27213824f, 0.2733938f, 0.25780448f, -0.31753454f, -0.2097882f } },
    { { 0.007833f, 0.010333f, 0.010604f, 0.012792f, 0.013875f, 0.017479f, 0.020604f, 0.034708f },
        { 0.34577385f, 0.42588323f, 0.45686594f, 0.36668298f, 0.28759694f, 0.18083763f, 0.33867595f, -0.2628993f } },
    { { 0.009458f, 0.011771f, 0.012917f, 0.013813f, 0.014604f, 0.017458f, 0.024771f, 0.030542f },
        { 0.46819583f, 0.47090232f, 0.26694864f, 0.30113998f, 0.25967088f, 0.19095048f, -0.23519161f, 0.15202656f } },
    { { 0.008452f, 0.0105f, 0.012375f, 0.012583f, 0.015542f, 0.020313f, 0.023438f, 0.032167f },
        { 0.927745f, 0.62434274f, -0.36510992f, 0.49650604f, 0.41154584f, 0.23169708f, -0.19094928f, -0.19880062f } },
    { { 0.008333f, 0.009875f, 0.010417f, 0.012313f, 0.012646f, 0.0135f, 0.019792f, 0.032354f },
        { 0.31183097f, 0.9963819f, -0.38363948f, 0.47252104f, 0.2644987f, 0.26879066f, 0.21848504f, 0.21326232f } },
} };

// Room types 2 to 15 are our own, derived from the stereo rooms: channels 0
// and 1 take the stereo left and right tap times (exactly, as types 4 and 11
// must), channels 2 to 4 the same rooms a little larger (3 % and 6 %), the
// five-tap vintage rooms (14, 15) at 55 % and with three more taps after
// their last; gains are the stereo gains, 0.9 for the front pair and 0.75
// behind. Times and gains are kept within the measured rooms' bounds.
std::array<RoomTable, kRooms * kChannels> ourRooms() noexcept
{
    std::array<RoomTable, kRooms * kChannels> rooms {};
    for (int type = 1; type <= kRooms; ++type) {
        for (int c = 0; c < kChannels; ++c) {
            RoomTable& room = rooms[static_cast<std::size_t>((type - 1) * kChannels + c)];
            if (type == 1) {
                room = kType1[static_cast<std::size_t>(c)];
                continue;
            }
            const RoomTable& stereo = ReverbERdelayW2::room(type, c % 2);
            const bool vintage = type >= 14;
            const float scale = (vintage ? 0.55f : 1.0f) * (1.0f + 0.03f * static_cast<float>(c / 2));
            for (std::size_t k = 0; k < 8; ++k) {
                const bool extra = vintage && k >= 5;
                const std::size_t from = extra ? k - 5 : k;
                float time = stereo.time[from] * scale * (extra ? 1.9f : 1.0f);
                if (!vintage && c < 2)
                    time = stereo.time[k];
                room.time[k] = std::clamp(time, kShortestTap, kLongestTap);
                const float gain = stereo.gain[from] * (c < 2 ? 0.9f : 0.75f) * (extra ? 0.6f : 1.0f);
                room.gain[k] = std::clamp(gain, kLowestGain, kHighestGain);
            }
        }
    }
    return rooms;
}

const std::array<RoomTable, kRooms* kChannels> kRoomTables = ourRooms();

constexpr ReverbLateLines<5>::Delays kBaseDelay { {
    { 479, 719, 1061, 1567, 2309, 3407 },
    { 503, 761, 1123, 1657, 2447, 3607 },
    { 659, 971, 1433, 2113, 3119, 4603 },
    { 739, 1093, 1613, 2381, 3511, 5179 },
    { 751, 1103, 1627, 2399, 3541, 5227 },
} };

} // namespace

// --- early reflections -------------------------------------------------------------

const RoomTable& ReverbERdelayW5::room(int type, int channel) noexcept
{
    const int t = std::clamp(type, 1, kRooms);
    return kRoomTables[static_cast<std::size_t>((t - 1) * kChannels + std::clamp(channel, 0, kChannels - 1))];
}

ReverbERdelayW5::ReverbERdelayW5()
    : ReverbEarlyStage(&ReverbERdelayW5::room)
{
}

void ReverbERdelayW5::render(float* c0, float* c1, float* c2, float* c3, float* c4, float* er0, float* er1, float* er2,
    float* er3, float* er4, long frames) noexcept
{
    float* const channels[kChannels] = { c0, c1, c2, c3, c4 };
    float* const reflections[kChannels] = { er0, er1, er2, er3, er4 };
    ReverbEarlyStage::render(channels, reflections, frames);
}

// --- late reverb -------------------------------------------------------------------

ReverbAlgoW5eco::ReverbAlgoW5eco()
    : ReverbLateLines(kBaseLength, kBaseDelay)
{
}

void ReverbAlgoW5eco::render(float* c0, float* c1, float* c2, float* c3, float* c4, long frames) noexcept
{
    takeBlockTargets();
    float* const channels[kLines] = { c0, c1, c2, c3, c4 };
    std::array<float, kLines>& y = m_previous;
    for (long i = 0; i < frames; ++i) {
        const float gain = m_dezip.running ? m_dezip.step() : 1.0f;
        // Line 4's own output is never fed back.
        std::array<float, kLines> s { y[0] - y[1], y[2] - y[3], -y[2] - y[3], y[0] + y[1], -y[0] - y[1] };
        std::array<float, kLines> out {};
        for (std::size_t c = 0; c < kLines; ++c) {
            out[c] = m_lines[c].process(shape(c, s[c]) + channels[c][i], gain);
            channels[c][i] = m_tapWeight * m_lines[c].tap + m_lineWeight * y[c];
        }
        y = out;
    }
    endOfBlock();
}
