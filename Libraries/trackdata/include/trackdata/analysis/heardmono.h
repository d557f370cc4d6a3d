#pragma once
// The one channel the analysis hears of a track: the mean of its channels,
// or, where the two channels of a stereo track cancel in it (one the
// other's inverse: a master wired out of phase, a tracker's surround),
// half their difference, which holds what a listener hears. The mean of
// such a pair holds only its rounding, some 70 dB down: its tempo, key,
// loudness and waveform came from that residue, and its quieter copies,
// whose dither is louder than the residue, read no tempo at all. Chosen
// read by read: a read whose difference is kCancelled times as strong as
// its mean is heard by the difference, one whose mean is as strong as its
// difference by the mean, and one in between as the read before it.
// Music whose two channels differ by a wide stereo image stays by its mean.

#include "trackdata/readers/audioformatreader.h"

#include <cstddef>
#include <vector>

class HeardMono
{
public:
    // The difference's energy against the mean's (10 dB) from which the
    // channels count as cancelling.
    static constexpr double kCancelled = 10.0;

    // Reads `count` frames from `startFrame` into `out`: the frames read, as
    // the reader's getFramesAsMono counts them.
    std::size_t read(ulvoAudioFormatReader& reader, float* out, std::size_t startFrame, std::size_t count);
    // Whether the last read was heard by the channels' difference.
    bool byDifference() const { return m_difference; }

private:
    std::vector<float> m_left;
    std::vector<float> m_right;
    bool m_difference = false;
};
