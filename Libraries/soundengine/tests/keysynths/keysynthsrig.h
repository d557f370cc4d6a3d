#pragma once
// A part of the key synths alone at 44.1 kHz: note records in, blocks of 256
// out (left channel kept), as the patch would drive it.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"

#include <algorithm>
#include <cmath>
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

} // namespace keysynths
