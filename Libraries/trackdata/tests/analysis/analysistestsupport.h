#pragma once
// Signals and files for the analysis tests.

#include "trackdata/analysis/analysispreferences.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <cstdint>
#include <vector>

class QTemporaryDir;
class ulvoFileFormats;

namespace analysistest
{

// What the runner emits for one file, analysed as the library does.
struct RunnerOutput {
    bool finished = false;
    double bpm = -1.0;
    QByteArray grid; // the beat-data chunk
    QByteArray trackData; // the track-data chunk
};
// Clips written to a temporary folder of their own (mono WAV) and analysed
// as the library does.
class ClipAnalysis
{
public:
    ClipAnalysis();
    ~ClipAnalysis();
    RunnerOutput analyse(
        const std::vector<float>& signal, int rate, const AnalysisPreferences& preferences = AnalysisPreferences());
    // The same of a stereo clip (16-bit WAV), its channels of one length.
    RunnerOutput analyseStereo(const std::vector<float>& left, const std::vector<float>& right, int rate,
        const AnalysisPreferences& preferences = AnalysisPreferences());

private:
    RunnerOutput analyseFile(const QString& path, const AnalysisPreferences& preferences);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<const ulvoFileFormats> m_formats;
    int m_files = 0;
};

// A drum loop: a kick on every beat with a weak hat halfway between, or
// (`twoStep`) kick on 1, snare on 2 and 4, kick on the and of 3, hats on eighths.
std::vector<float> drums(double bpm, double seconds, int rate, bool twoStep = false, double start = 0.1);
// One drum of a one-bar pattern: its hits on sixteenth steps (fractional
// steps allowed) at one gain.
enum class Drum { Kick, Snare, Hat };
struct DrumPart {
    Drum drum;
    std::vector<double> steps;
    float gain;
};
// A pattern of one bar (sixteen steps of four beats, or twelve of three)
// repeated from `start` to the end.
std::vector<float> pattern(
    double bpm, double seconds, int rate, const std::vector<DrumPart>& parts, int stepsPerBar = 16, double start = 0.1);
// The loop of `drums` (kick on the beat, weak hat between) over `beats`
// beats whose tempo moves evenly from `fromBpm` to `toBpm`.
std::vector<float> drumsRamp(double fromBpm, double toBpm, int beats, int rate, double start = 0.1);
// The times of the beats of `drumsRamp`, and that of the beat after the last.
std::vector<double> rampBeats(double fromBpm, double toBpm, int beats, double start = 0.1);
// `signal` `down` dB quieter as a 16-bit file holds it: rounded to 16 bits
// over triangular dither (repeatably, as sox dithers; each `channel` of a
// file has its own).
std::vector<float> sixteenBitCopy(std::vector<float> signal, int down, unsigned channel = 0);
// Adds a plucked note (a decaying tone) at each of the times (seconds).
void addPlucks(std::vector<float>& signal, const std::vector<double>& seconds, int rate);
// Sustained sine tones (equal level) of the given MIDI notes.
std::vector<float> chord(const std::vector<int>& midiNotes, double seconds, int rate);

// Mono WAV of 16-bit PCM, or of 32-bit floats (which may hold NaN).
void writeWav(const QString& path, int rate, const std::vector<float>& samples, bool floats = false);
// Stereo WAV of 16-bit PCM, or of 32-bit floats.
void writeStereoWav(const QString& path, int rate, const std::vector<float>& left, const std::vector<float>& right,
    bool floats = false);

} // namespace analysistest
