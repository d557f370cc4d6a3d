#pragma once
// The audio-thread side of an RtAudio stream: turns RtAudio's non-interleaved
// blocks (channel c at base + c * frames) into the per-channel pointer arrays
// of ulvoDeviceCallback::audio. Everything it uses is sized by prepare() on
// the main thread when a stream opens; process() allocates, locks and logs
// nothing (what goes wrong becomes a flag of its AudioThreadFaults).
//
// A block longer than the capacity prepared for is clamped to it (the rest of
// the outputs is silent); a stream without outputs never calls the callback.

#include "devices/linux/audiothreadfaults.h"

#include "devices/linux/realtimetally.h"
#include "ulvo/realtimescope.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ulvoAudioDevice;
class ulvoDeviceCallback;

namespace ulvoAudio
{

class RtAudioCallbackAdapter
{
public:
    // Main thread, while no stream runs. `realtimePriority`: the first block
    // asks for SCHED_FIFO (not for a JACK client, whose server schedules it).
    void prepare(
        ulvoAudioDevice* owner, int inputChannels, int outputChannels, unsigned capacityFrames, bool realtimePriority);

    // Any thread; a running stream uses it from its next block.
    void setCallback(ulvoDeviceCallback* callback) noexcept { m_callback.store(callback, std::memory_order_release); }
    ulvoDeviceCallback* callback() const noexcept { return m_callback.load(std::memory_order_acquire); }

    // One block on the audio thread: `output` and `input` are RtAudio's
    // buffers (either may be null), `frames` its block length.
    void process(void* output, void* input, unsigned frames, bool inputOverflow, bool outputUnderflow) noexcept;

    AudioThreadFaults& faults() noexcept { return m_faults; }
    std::uint64_t blocks() const noexcept { return m_blocks.load(std::memory_order_relaxed); }
    // What the blocks did that an audio thread must not, summed.
    ulvo::RealtimeScope::Counts realtimeCounts() const;

private:
    ulvoAudioDevice* m_owner = nullptr;
    int m_inputChannels = 0;
    int m_outputChannels = 0;
    unsigned m_capacity = 0;
    bool m_wantsPriority = false;
    bool m_priorityAsked = false; // audio thread only
    std::vector<float*> m_inputs;
    std::vector<float*> m_outputs;
    std::atomic<ulvoDeviceCallback*> m_callback { nullptr };
    std::atomic<std::uint64_t> m_blocks { 0 };
    RealtimeTally m_realtime;
    AudioThreadFaults m_faults;
};

} // namespace ulvoAudio
