#include "soundengine/parts/dj/padcalc.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace DJPad
{

float pitchSemitones(float value) noexcept
{
    const float d = value - 0.5f;
    return 96.0f * std::fabs(d) * d;
}

int foldRootKey(int key) noexcept
{
    if (key <= 0)
        key = 60;
    if (key >= 68)
        return 56 + (key - 56) % 12;
    if (key <= 51)
        return key + 12 * ((64 - key) / 12);
    return key;
}

double loopBeatsAtTempo(int frames, float sampleRate, double bpm) noexcept
{
    if (sampleRate <= 0.0f)
        return 0.0;
    const double beats = frames * (bpm / 60.0) / sampleRate;
    return std::trunc(beats * 1000.0 + 0.5) / 1000.0;
}

double tempoOfLoop(double loopBeats, int frames, float sampleRate) noexcept
{
    if (frames <= 0)
        return 0.0;
    return loopBeats * sampleRate * 60.0 / frames;
}

std::optional<std::uint64_t> audioCheckSum(const unsigned char* bytes, std::int64_t size, int format) noexcept
{
    const std::int64_t n = size;
    const std::int64_t b = std::max(0, format / 8);
    const std::int64_t e = std::min<std::int64_t>(n, 1000);
    if (bytes == nullptr || n - b - e <= 0)
        return std::nullopt;
    std::int64_t s = 0;
    if (b >= 1) {
        for (std::int64_t o = 0;; o += b) {
            if (o + b >= n - b - e) {
                s = o;
                break;
            }
            if (std::all_of(bytes + o, bytes + o + b, [](unsigned char c) { return c != 0; })) {
                s = o;
                break;
            }
        }
    }
    std::uint64_t h = 0xF2345678ull;
    for (std::int64_t i = 0; i < e; ++i) {
        const unsigned c = bytes[s + i];
        const auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) << (c % 32));
        const std::uint64_t t = h + static_cast<std::uint64_t>(static_cast<std::int64_t>(shifted));
        h = t + (t << 56);
    }
    return h + static_cast<std::uint64_t>(n);
}

std::string cacheFilePath(std::uint64_t key)
{
    return "$SampleMetaData/" + std::to_string(key) + ".bin";
}

std::optional<Region> sanitizedRegion(double start, double end, double loopLength, double loopEnd) noexcept
{
    if (std::isnan(start) || std::isnan(end) || std::isnan(loopLength) || std::isnan(loopEnd))
        return std::nullopt;
    Region r;
    r.start = std::clamp(start, 0.0, 1.0);
    r.end = std::clamp(end, 0.0, 1.0);
    if (r.start > r.end)
        std::swap(r.start, r.end);
    r.loopLength = std::clamp(loopLength, 0.0, 1.0);
    r.loopEnd = std::clamp(loopEnd, 0.0, 1.0);
    return r;
}

double beatGrid(int index) noexcept
{
    static constexpr std::array<double, 8> grid { 0.25, 0.5, 1.0, 4.0, 8.0, 16.0, 32.0, 64.0 };
    return index >= 0 && index < 8 ? grid[static_cast<std::size_t>(index)] : 1.0;
}

double stopGrid(int index) noexcept
{
    static constexpr std::array<double, 4> grid { 0.25, 0.5, 1.0, 4.0 };
    return index >= 0 && index < 4 ? grid[static_cast<std::size_t>(index)] : 1.0;
}

namespace
{
double floatMod(double x, double m) noexcept
{
    return std::fmod(x, m);
}
} // namespace

double framesToGrid(double beat, double grid, double framesPerBeat) noexcept
{
    const auto b = static_cast<float>(beat);
    if (b == 0.0f)
        return 0.0;
    return std::trunc((grid - floatMod(b, grid)) * framesPerBeat);
}

double framesToQuantPoint(double beat, double grid, double framesPerBeat) noexcept
{
    const auto b = static_cast<float>(beat);
    double r = grid - floatMod(b, grid);
    if (r > grid - 0.01)
        r = 0.0;
    return std::trunc(r * framesPerBeat);
}

std::optional<double> softSyncGrid(double L, double q) noexcept
{
    double e = q;
    const auto mod = [L](double m) { return std::fmod(L, m); };
    if (mod(4.0) > 0.01 && mod(4.0) < 3.99)
        e = 1.0;
    if (mod(1.0) > 0.01 && mod(1.0) < 0.99)
        e = 0.25;
    if (mod(0.25) > 0.01 && mod(0.25) < 0.24)
        e = 0.125;
    if (mod(0.125) > 0.01 && mod(0.125) < 0.124)
        e = 0.0625;
    if (mod(0.0625) > 0.01 && mod(0.0625) < 0.0624)
        e = 0.03125;
    if (mod(0.03125) > 0.01 && mod(0.03125) < 0.03124)
        return std::nullopt;
    return std::min(e, q);
}

double syncedStartBeat(double hostBeat, double g, double L, bool fromStart) noexcept
{
    if (L <= 0.0 || g <= 0.0)
        return 0.0;
    double h = std::fmod(hostBeat, g);
    if (fromStart && ((h > g - 0.0001 && h < g) || (h >= g && h < 0.0001)))
        h = 0.0;
    if (h < 0.0)
        h += L;
    double m = h > L ? h - L : h;
    if (m > L || m < 0.0)
        m = 0.0;
    return std::fabs(m) < 0.005 ? 0.0 : m;
}

double kitPitchFactor(double ratio, double effectiveSpeed) noexcept
{
    if (effectiveSpeed > 0.0 && ratio / effectiveSpeed < 0.2)
        return 0.2 * effectiveSpeed;
    return ratio;
}

double correctionScale(double gain, double errorFrames, float sampleRate) noexcept
{
    const double u = 0.01 * sampleRate;
    return std::clamp((gain * errorFrames + u) / u, 0.5, 2.0);
}

int outputBufferSize(float sampleRate) noexcept
{
    const auto rate = static_cast<long>(sampleRate);
    const int frameSize = rate < 32000 ? 1024
        : rate < 64000                 ? 2048
        : rate < 128000                ? 4096
        : rate < 256000                ? 8192
                                       : 16384;
    return static_cast<int>(frameSize / 0.1 + 100);
}

} // namespace DJPad
