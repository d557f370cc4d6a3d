#pragma once
// The chord display part: passes its audio unchanged and estimates the pitch
// classes and the key of the signal, one line of text per analysed frame:
// twelve digits (9 √ of each normalised class, C first) and the key's name,
// "m" after a minor one ("000900090000 C"). The mono sum is decimated to
// about 8 kHz and cut into two half-overlapped Hann frames of 2048; a frame
// whose peak stays at or below 0.001 is skipped.
//
// Threads. render analyses and formats the line into a ring of its own; idle
// writes the waiting lines to the engine log. reset and render allocate, lock
// and log nothing; lines that find the ring full are counted and dropped.

#include "soundengine/dsp/analysis/chromagram.h"
#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class ChordDisplay : public ZqEffect
{
public:
    static constexpr int kFrameSize = 2048;
    // Bins up to 819 (about 2.9 kHz at 7350 Hz) are analysed.
    static constexpr int kLastBin = 819;
    static constexpr float kQuietPeak = 0.001f;
    static constexpr int kPendingLines = 8;
    static constexpr int kLineSize = 64;

    ChordDisplay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~ChordDisplay() override;

    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    // Idle thread: writes the lines render made to the engine log (level 0).
    void idle() override;

    // Analyses one full frame of 2048 complex values (overwritten).
    void calc(float* frame) noexcept;

    int decimation() const noexcept { return m_decimation; }
    float analysisRate() const noexcept { return m_analysisRate; }
    // The bin of 70 Hz, where the chroma starts.
    int firstBin() const noexcept;
    // Lines lost because idle had not taken the earlier ones.
    std::int64_t droppedLines() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

private:
    struct Frame {
        std::vector<float> values; // 2 × kFrameSize, real and imaginary interleaved
        int index = 0;
        float peak = 0.0f;
    };
    void take(Frame& frame, float u) noexcept;
    void post(const char* line) noexcept;

    WarpedLowpass5pole m_decimator;
    std::vector<float> m_window;
    std::array<Frame, 2> m_frames;
    Chromagram m_chroma;
    int m_decimation = 6;
    int m_countdown = 6;
    float m_analysisRate = 7350.0f;

    // Lines from render to idle: one writer, one reader.
    std::array<std::array<char, kLineSize>, kPendingLines> m_lines {};
    std::atomic<std::uint32_t> m_written { 0 };
    std::atomic<std::uint32_t> m_read { 0 };
    std::atomic<std::int64_t> m_dropped { 0 };
};
