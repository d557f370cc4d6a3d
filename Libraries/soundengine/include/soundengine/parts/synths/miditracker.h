#pragma once
// A listening part: it counts the frames rendered through it and hands every
// note, controller and pitch-bend message of MIDI channel 1 to a callback with
// the count of frames rendered before the block the message arrived in, so a
// host can record a patch's MIDI with sample positions. It makes no sound and
// leaves the buffers alone.
//
// Threads. The callback runs inside midi, on the audio thread: it must be
// real-time safe (no allocation, lock, sleep or log). setCallback is for the
// control side before rendering starts, or between renders.

#include "soundengine/framework/qkdsp.h"

#include <cstdint>

class MIDITracker : public qkDSP
{
public:
    using Callback = void (*)(void* data, const unsigned char* message, int frame);
    static const qkParameterInfo PI[1];

    MIDITracker(qkDSP_Parent* parent, qkStreamInfo* info);

    // Replaces any earlier pair; a null callback passes nothing.
    void setCallback(Callback callback, void* data) noexcept;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::midi;
    // 1 when the message went to the callback.
    long midi(const unsigned char* message) override;

    // Frames rendered so far (wraps at 32 bits).
    std::int32_t frameCount() const noexcept { return static_cast<std::int32_t>(m_frames); }

private:
    std::uint32_t m_frames = 0;
    Callback m_callback = nullptr;
    void* m_data = nullptr;
};
