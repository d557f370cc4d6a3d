#pragma once
// A region list rendered into one float sample: the text (first byte 0x01,
// the rate, the render's name, then lines "position start end<TAB>path")
// places stretches of mono files on a common timeline, on the left or right
// channel (".L.", ".R.", ".Ls.", ".Rs." before a three-character suffix) or
// in mono. The content cache saves the render as a WAV file in the session
// folder and serves it under that file's path.
//
// The text comes from outside: the rate is capped at 384 kHz, lines whose end
// is not after their start are skipped, the render is at most 1000 seconds,
// and the render's name is made one path component.

#include "soundengine/framework/sample.h"

#include <string>

class DorvathRegion : public Sample
{
public:
    static constexpr int kMinRate = 40000;
    static constexpr int kMaxRate = 384000;
    static constexpr int kMaxSeconds = 1000;

    // Parses and renders; `frames` is 0 when nothing could be rendered.
    explicit DorvathRegion(const char* text);

    // The render's name as one path component ("Render" when it has none).
    const std::string& renderName() const noexcept { return m_renderName; }

    // Adds frames [start, end) of the file at `path` into every `stride`-th
    // float of `out` (which holds at least (end − start) × stride floats).
    // False when the file gives nothing; a file shorter than asked is read
    // as far as it goes, with a message on standard error.
    static bool renderToBuffer(const char* path, int start, int end, float* out, int stride);

private:
    std::string m_renderName;
};
