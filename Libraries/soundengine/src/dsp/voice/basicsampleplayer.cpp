#include "soundengine/dsp/voice/basicsampleplayer.h"

#include <algorithm>
#include <cmath>

namespace
{

// Faster than 256 source frames per output sample is no pitch but a loop of
// the read step; the increment stops there.
constexpr float kMaxIncrement = 256.0f;

} // namespace

bool BasicSamplePlayer::start(const SampleFrames* frames, float semitones, float rate)
{
    sample = frames;
    position = -1;
    fraction = 1.0f;
    increment = 0.0f;
    if (!frames || !frames->data || frames->frames <= 0 || frames->channels <= 0
        || (frames->format != 16 && frames->format != 32))
        return false;
    // A loop must lie inside the sample and end after it starts.
    const bool loops = frames->loopLength > 0 && frames->loopEnd > 0 && frames->loopEnd <= frames->frames
        && frames->loopLength <= frames->loopEnd;
    end = loops ? frames->loopEnd : frames->frames;
    loopLength = loops ? frames->loopLength : 0;
    const float step = std::exp(semitones * LNSEMI) * frames->sampleRate * rate;
    increment = std::isfinite(step) ? std::clamp(step, 0.0f, kMaxIncrement) : 0.0f;
    stereo = frames->channels >= 2;
    position = 0;
    readFrame();
    position = -1;
    previousLeft = currentLeft;
    if (stereo)
        previousRight = currentRight;
    return true;
}

bool BasicSamplePlayer::loop()
{
    if (loopLength > 0) {
        position -= loopLength;
        return true;
    }
    position = 0;
    fraction = 0.0f;
    increment = 0.0f;
    previousLeft = currentLeft = previousRight = currentRight = 0.0f;
    return false;
}

void BasicSamplePlayer::readFrame()
{
    const int channels = sample->channels;
    const long at = static_cast<long>(position) * channels;
    if (sample->format == 16) {
        const auto* data = static_cast<const std::int16_t*>(sample->data);
        currentLeft = data[at] * SCALE16;
        if (stereo)
            currentRight = data[at + 1] * SCALE16;
    } else {
        const auto* data = static_cast<const float*>(sample->data);
        currentLeft = data[at];
        if (stereo)
            currentRight = data[at + 1];
    }
}
