#pragma once
// A reference-counted source of decoded frames, read block-wise.

#include "ulvo/refcounted.h"

#include <cstdint>

class AudioSource : public ulvo::refcounted
{
public:
    // Fills `channelCount` planar arrays with `count` frames from `start`;
    // returns the count asked for.
    virtual std::int32_t readFrames(std::int32_t start, std::int32_t count, unsigned int channelCount, float** channels)
        = 0;
    virtual std::int64_t totalFrames() = 0;
    // Ends decoding; the source is not read afterwards.
    virtual void close() = 0;
};
