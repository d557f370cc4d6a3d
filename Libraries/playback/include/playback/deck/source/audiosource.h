#pragma once
// A reference-counted source of decoded frames, read block-wise.

#include "ulvo/refcounted.h"

#include <cstdint>

class AudioSource : public ulvo::refcounted
{
public:
    // Fills `channelCount` planar arrays with up to `count` frames from
    // `start`; returns the frames written.
    virtual std::int32_t readFrames(std::int32_t start, std::int32_t count, unsigned int channelCount, float** channels)
        = 0;
    virtual std::int64_t totalFrames() = 0;
    // False when no read of `channelCount` channels can give anything (the
    // source's layout has no such read), so callers need not try.
    virtual bool readsChannels(unsigned int /*channelCount*/) const { return true; }
    // Ends decoding; the source is not read afterwards.
    virtual void close() = 0;
    // Makes what the calling thread needs for its reads ahead of the first
    // one, as a loader thread starts (so no block waits on it).
    virtual void prepareThreadReader() { }
    // Drops what the calling thread holds for its reads, as it ends.
    virtual void releaseThreadReader() { }
};
