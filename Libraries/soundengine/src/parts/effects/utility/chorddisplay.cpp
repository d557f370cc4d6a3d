#include "soundengine/parts/effects/utility/chorddisplay.h"

#include "soundengine/dsp/analysis/fft.h"
#include "soundengine/framework/zqlog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const char* const kKeyNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

constexpr double kTwoPi = 6.283185307179586;

// Appends the decimal digits of a non-negative integer; false when it does not fit.
bool appendNumber(char* line, std::size_t& at, std::size_t size, long long value) noexcept
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 24);
    if (at + static_cast<std::size_t>(count) >= size)
        return false;
    while (count > 0)
        line[at++] = digits[--count];
    return true;
}

} // namespace

ChordDisplay::ChordDisplay(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect({}, parent, info)
    , m_window(kFrameSize)
{
    for (int i = 0; i < kFrameSize; ++i)
        m_window[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * i / kFrameSize));
    for (Frame& frame : m_frames)
        frame.values.assign(2 * kFrameSize, 0.0f);
    reset(info);
}

ChordDisplay::~ChordDisplay() = default;

int ChordDisplay::firstBin() const noexcept
{
    return static_cast<int>(143360.0f / m_analysisRate + 0.5f);
}

void ChordDisplay::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    m_decimation = std::max(1, static_cast<int>(rate / 8000.0f + 0.5f));
    m_countdown = m_decimation;
    m_analysisRate = rate / static_cast<float>(m_decimation);
    m_decimator.init();
    m_decimator.setFrequency(0.47f / static_cast<float>(m_decimation));
    m_frames[0].index = kFrameSize / 2;
    m_frames[1].index = 0;
    for (Frame& frame : m_frames) {
        frame.peak = 0.0f;
        std::fill(frame.values.begin(), frame.values.end(), 0.0f);
    }
}

void ChordDisplay::take(Frame& frame, float u) noexcept
{
    frame.peak = std::max(frame.peak, std::fabs(u));
    const auto at = static_cast<std::size_t>(frame.index);
    frame.values[2 * at] = m_window[at] * u;
    frame.values[2 * at + 1] = 0.0f;
    if (++frame.index < kFrameSize)
        return;
    if (frame.peak > kQuietPeak)
        calc(frame.values.data());
    frame.index = 0;
    frame.peak = 0.0f;
}

void ChordDisplay::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    (void)flags;
    for (int c = 0; c < 2; ++c) {
        if (in[c] != out[c])
            std::memcpy(out[c] + offset, in[c] + offset, static_cast<std::size_t>(frames) * sizeof(float));
    }
    const float* left = in[0] + offset;
    const float* right = in[1] + offset;
    for (long j = 0; j < frames; ++j) {
        const double m = (static_cast<double>(left[j]) + right[j] + 1e-8) * 0.5;
        const auto u = static_cast<float>(m_decimator.process(m));
        if (--m_countdown > 0)
            continue;
        m_countdown = m_decimation;
        take(m_frames[0], u);
        take(m_frames[1], u);
    }
}

void ChordDisplay::calc(float* frame) noexcept
{
    if (!FFT(frame, kFrameSize, false))
        return;
    for (int k = 0; k <= kLastBin; ++k)
        frame[k] = std::hypot(frame[2 * k], frame[2 * k + 1]);
    m_chroma.fromFFTwithHPS(frame, firstBin(), kLastBin, m_analysisRate / kFrameSize);
    bool minor = false;
    const int key = m_chroma.key(&minor);
    m_chroma.normalize();

    char line[kLineSize] = {};
    std::size_t at = 0;
    for (int i = 0; i < m_chroma.size(); ++i) {
        const float v = m_chroma[i];
        // As "%.0f" prints: to the nearest, ties to even.
        const double digit = v > 0.0f ? std::nearbyint(9.0 * std::sqrt(static_cast<double>(v))) : 0.0;
        if (!appendNumber(line, at, sizeof line, static_cast<long long>(digit)))
            break;
    }
    const char* name = kKeyNames[((key % 12) + 12) % 12];
    const std::size_t nameLength = std::strlen(name);
    if (at + 2 + nameLength < sizeof line) {
        line[at++] = ' ';
        std::memcpy(line + at, name, nameLength);
        at += nameLength;
        if (minor)
            line[at++] = 'm';
    }
    line[at] = '\0';
    post(line);
}

void ChordDisplay::post(const char* line) noexcept
{
    const std::uint32_t written = m_written.load(std::memory_order_relaxed);
    if (written - m_read.load(std::memory_order_acquire) >= kPendingLines) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::array<char, kLineSize>& slot = m_lines[written % kPendingLines];
    std::strncpy(slot.data(), line, kLineSize - 1);
    slot[kLineSize - 1] = '\0';
    m_written.store(written + 1, std::memory_order_release);
}

void ChordDisplay::idle()
{
    ZqEffect::idle();
    std::uint32_t read = m_read.load(std::memory_order_relaxed);
    const std::uint32_t written = m_written.load(std::memory_order_acquire);
    for (; read != written; ++read)
        ZqLOG(0, "%s", m_lines[read % kPendingLines].data());
    m_read.store(read, std::memory_order_release);
}
