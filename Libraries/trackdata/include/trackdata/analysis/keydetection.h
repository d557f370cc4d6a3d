#pragma once
// The key-detection kit of the per-track analysis: one instance per track,
// created for the sample rate and one channel, fed every block of mono
// samples; after the last block it writes the key as short text: a root
// (a letter with an optional "#") and "MAJ" or "MIN", separated by ":".
// No tonal content gives an empty text.

#include <cstddef>
#include <memory>

class KeyDetectionKit
{
public:
    virtual ~KeyDetectionKit();

    // One block: `channels` holds one pointer per channel.
    virtual void process(const float* const* channels, std::size_t frames) = 0;
    // Writes the zero-terminated key text into `buffer` (at most `size`
    // bytes); 0 on success.
    virtual int getKey(char* buffer, std::size_t size) = 0;
};

// Creates our detector (chroma over FFTW3 matched against major and minor
// key profiles). Answers 0 and sets `instance`, or another value for a rate
// or channel count it cannot serve; the last two arguments are unused (0.0
// and false).
int createKeyDetectionKit(std::unique_ptr<KeyDetectionKit>& instance, int sampleRate, int channels, double, bool);
