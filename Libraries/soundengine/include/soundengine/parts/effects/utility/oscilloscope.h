#pragma once
// The oscilloscope part: keeps the last quarter second of the sum of its two
// inputs (each ring entry the sum of two neighbouring frames) and the place
// of the latest rising zero crossing. A request (setData id 0) fills the
// caller's array of n (minimum, maximum) pairs of 16-bit integers with the
// 20 ms (or n samples, when more) that end at that crossing, scaled up to
// 32760 or, for quiet signals, up to 34398 / 0.05. The part passes its audio
// unchanged (it writes nothing).
//
// Threads. render writes the ring on the audio thread; a request reads it
// from the control side. Each entry, the write index and the trigger are
// relaxed atomics, so a request during a block reads a display that may mix
// that block's samples in, never a torn value. reset and render allocate,
// lock and log nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Oscilloscope : public ZqEffect
{
public:
    // The data of setData id 0.
    struct Request {
        std::int32_t columns = 0;
        std::int16_t* pairs = nullptr; // 2 × columns values: minimum, maximum
    };
    // Requests for more columns are refused.
    static constexpr int kMaxColumns = 8192;
    static constexpr float kSeconds = 0.25f;

    Oscilloscope(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Oscilloscope() override;

    // Sizes the ring for a rate above the one it holds (control side).
    void prepare(float sampleRate) override;
    // Id 0 with a Request of its exact size (and an array for its columns)
    // fills the array (true); anything else is refused (false).
    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    int ringLength() const noexcept { return m_length.load(std::memory_order_relaxed); }
    float triggerPosition() const noexcept { return m_trigger.load(std::memory_order_relaxed); }
    // The samples the latest request walked.
    int lastRequestSamples() const noexcept { return m_walked; }

private:
    void fill(int columns, std::int16_t* pairs) noexcept;

    std::unique_ptr<std::atomic<float>[]> m_ring;
    int m_capacity = 0;
    std::atomic<int> m_length { 0 };
    std::atomic<int> m_write { 0 };
    std::atomic<float> m_trigger { 0.0f };
    float m_previous = 0.0f; // rendering thread only

    // Control side only.
    std::vector<float> m_minimum;
    std::vector<float> m_maximum;
    int m_walked = 0;
};
