#pragma once
// The programs our analysis is measured against: libqm-dsp's beat tracker
// (complex-domain onset detection and TempoTrackV2) and key mode, libebur128's
// loudness, and the command-line trackers of aubio-tools and bpm-tools.
// Used by analyzetool and the analysis benchmark only.

#include <QString>

#include <optional>
#include <string>
#include <vector>

class ulvoFileFormats;

namespace peers
{

struct Decoded {
    std::vector<float> mono;
    double sampleRate = 0.0;
};

// The whole file as mono floats through the program's readers; none when no
// reader opens it.
std::optional<Decoded> decode(const ulvoFileFormats& formats, const QString& path);

struct Beats {
    double bpm = 0.0; // from the median beat interval; 0 with fewer than two beats
    std::vector<double> beats; // seconds
};

Beats tempoFromBeats(std::vector<double> beats);

// qm-dsp: complex spectral difference at a 512-sample step, then TempoTrackV2.
Beats qmBeatTracker(const std::vector<float>& mono, double sampleRate);
// qm-dsp GetKeyMode over the whole track: the key held by most frames, as a
// name in the system's spelling ("C#m"), empty when none.
std::string qmKey(const std::vector<float>& mono, double sampleRate);
// libebur128: integrated loudness in LUFS.
double ebur128Loudness(const std::vector<float>& mono, double sampleRate);

// aubio's tempo tracker (`aubio beat FILE`): its beats; none when the program fails.
std::optional<Beats> aubioTempo(const QString& path);
// ffmpeg decodes to 44.1 kHz mono floats for `bpm -m MIN -x MAX`.
std::optional<double> bpmTools(const QString& path, int minimum, int maximum);

} // namespace peers
