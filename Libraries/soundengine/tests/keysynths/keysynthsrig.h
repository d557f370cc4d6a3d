#pragma once
// A part of the key synths alone at 44.1 kHz: note records in, blocks of 256
// out (left channel kept), as the patch would drive it.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace keysynths
{

template <class Part> struct Rig {
    qkStreamInfo stream;
    Part part { nullptr, &stream };

    std::vector<float> render(long frames, long block = 256)
    {
        std::vector<float> out;
        std::vector<float> l(static_cast<std::size_t>(block)), r(static_cast<std::size_t>(block));
        float* buffers[2] = { l.data(), r.data() };
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            long flags = 0;
            part.render(buffers, buffers, n, flags, 0);
            out.insert(out.end(), l.begin(), l.begin() + n);
        }
        return out;
    }
    long noteOn(int note, int velocity = 100, float gain = 1.0f)
    {
        ZqNoteOn record = ZqNoteOn::fromMidi(note, velocity);
        record.gain = gain;
        return part.midi(record.bytes());
    }
    long send(unsigned char status, int a, int b)
    {
        const unsigned char message[4] = { status, static_cast<unsigned char>(a), static_cast<unsigned char>(b), 0 };
        return part.midi(message);
    }
};

inline float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

inline bool allFinite(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Plays the part on an audio thread under a RealtimeScope, a block of 256 at a
// time, while this thread sets each parameter below `parameters` in turn
// 10000 times. `before(i)` sends block i's messages before it renders,
// `after(i)` those after it; `clearRight` also zeroes the right buffer. The
// left channel must stay finite, and the audio thread must never allocate,
// wait on a lock or log.
template <class Part, class Before, class After>
void expectSafeWhileHostMovesParameters(Rig<Part>& rig, long parameters, bool clearRight, Before before, After after)
{
    std::atomic<bool> done { false };
    ulvo::RealtimeScope::Counts counts;
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        float* out[2] = { l.data(), r.data() };
        ulvo::RealtimeScope scope;
        int i = 0;
        while (!done.load(std::memory_order_acquire)) {
            before(i);
            std::fill(l.begin(), l.end(), 0.0f);
            if (clearRight)
                std::fill(r.begin(), r.end(), 0.0f);
            long flags = 0;
            rig.part.render(out, out, 256, flags, 0);
            finite = finite && allFinite(l);
            after(i);
            ++i;
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i)
        rig.part.setParameter(i % parameters, static_cast<float>((i * 37) % 101) / 100.0f);
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}

} // namespace keysynths
