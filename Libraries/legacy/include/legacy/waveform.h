#pragma once
// The value types a drive track record carries beside its texts: the
// waveform overview (three bands and the full-band peak, 1024 points each),
// the beat list, the beat-grid anchors and the loop.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Legacy
{

class Waveform
{
public:
    static constexpr std::size_t kPoints = 1024;
    using Buffer = std::array<std::int8_t, kPoints>;
    using Buffers = std::array<Buffer, 4>;

    Buffers getData() const { return m_buffers; }
    void setData(const Buffers& buffers) { m_buffers = buffers; }
    const Buffers& buffers() const { return m_buffers; }

    // The number of points in each buffer.
    static std::size_t getNumberWaveformBuffers() { return kPoints; }

    // Point `point` of all four buffers from `count` samples, in chunks of 49.
    // Values above 127 saturate; a point past the end is ignored.
    void processWaveformBuffer(const float* samples, std::uint64_t point, std::uint64_t count);

    // Filters `count` samples and writes the peaks of the low, middle and high
    // band and of the full band, each divided by 128.
    static void calculateWaveformChunk(const float* samples, std::uint64_t out[4], std::uint64_t count);

    bool operator==(const Waveform& other) const { return m_buffers == other.m_buffers; }

private:
    Buffers m_buffers {};
};

class BeatPoints
{
public:
    void setAverageBPM(float bpm) { m_average = bpm; }
    float getAverageBPM() const { return m_average; }
    void addBeatPosition(unsigned position) { m_positions.push_back(position); }
    void addBeatBPM(unsigned tempo) { m_tempos.push_back(tempo); }
    void addBeat(unsigned position, unsigned tempo)
    {
        m_positions.push_back(position);
        m_tempos.push_back(tempo);
    }
    void clearBeats()
    {
        m_positions.clear();
        m_tempos.clear();
    }
    // The smaller of the two list lengths.
    std::size_t getCount() const { return std::min(m_positions.size(), m_tempos.size()); }
    // Entry i of its list, 0 past the end.
    unsigned getBeatPosition(std::uint64_t i) const { return i < m_positions.size() ? m_positions[i] : 0; }
    unsigned getBeatBPM(std::uint64_t i) const { return i < m_tempos.size() ? m_tempos[i] : 0; }

private:
    std::vector<unsigned> m_positions;
    std::vector<unsigned> m_tempos;
    float m_average = 0.0f;
};

class BeatPrime
{
public:
    using Anchor = std::pair<int, unsigned>;

    void addPrimeBeatPoint(int position, unsigned value) { m_anchors.emplace_back(position, value); }
    std::size_t getNumberBeats() const { return m_anchors.size(); }
    // Pair i, the last pair when i is past the end, none for an empty list.
    std::optional<Anchor> getPrimeBeat(std::uint64_t i) const
    {
        if (m_anchors.empty())
            return std::nullopt;
        return i < m_anchors.size() ? m_anchors[i] : m_anchors.back();
    }
    const std::vector<Anchor>& anchors() const { return m_anchors; }

private:
    std::vector<Anchor> m_anchors;
};

class Loop
{
public:
    unsigned getStart() const { return m_start; }
    unsigned getEnd() const { return m_end; }
    // Keep the low 32 bits.
    bool setStart(std::int64_t value)
    {
        m_start = static_cast<unsigned>(static_cast<std::uint64_t>(value));
        return true;
    }
    bool setEnd(std::int64_t value)
    {
        m_end = static_cast<unsigned>(static_cast<std::uint64_t>(value));
        return true;
    }

private:
    unsigned m_start = 0;
    unsigned m_end = 0;
};

} // namespace Legacy
