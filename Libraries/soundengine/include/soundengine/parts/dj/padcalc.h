#pragma once
// The plain arithmetic of a sampler pad: pitch and tempo mappings, root-key
// folding, the audio checksum that names a pad's analysis cache file, the
// region block's checks, the beat grids of play scheduling and the stretch
// factors sent to the time-stretch kit. No state, no allocation: callable
// from any thread, the audio thread included.

#include <cstdint>
#include <optional>
#include <string>

namespace DJPad
{

constexpr double kNoEvent = 9999999.0;
constexpr double kMaxSampleSeconds = 45.0;
constexpr double kMinLoopableSeconds = 0.3;
constexpr float kLnSemi = 0.057762265f; // natural log of one semitone
constexpr float kLnOct = 0.6931472f;
constexpr double kMinStretchFactor = 0.1;

// Semitones of the pitch knob: 96 · |v − 0.5| · (v − 0.5), ±24 at the ends.
float pitchSemitones(float value) noexcept;
// Root key folded into the range the pads play from (60 when unknown).
int foldRootKey(int key) noexcept;

// Length of a sample in beats at `bpm`, rounded to three decimals.
double loopBeatsAtTempo(int frames, float sampleRate, double bpm) noexcept;
// Tempo of a sample that lasts `loopBeats` beats.
double tempoOfLoop(double loopBeats, int frames, float sampleRate) noexcept;

// The checksum key of a sample's audio bytes (`format` 16 or 32 bits), or
// nothing when the data is too short to be keyed.
std::optional<std::uint64_t> audioCheckSum(const unsigned char* bytes, std::int64_t size, int format) noexcept;
// "$SampleMetaData/<key>.bin".
std::string cacheFilePath(std::uint64_t key);

// A region block's four fractions after the checks: NaN refused, each
// clamped to 0..1, start not after end.
struct Region {
    double start = 0.0;
    double end = 1.0;
    double loopLength = 0.0;
    double loopEnd = 1.0;
};
std::optional<Region> sanitizedRegion(double start, double end, double loopLength, double loopEnd) noexcept;

// Beat grid of starts (index 0..7, else 1 beat) and of stops (0..3, else 1).
double beatGrid(int index) noexcept;
double stopGrid(int index) noexcept;
// Frames from host beat `beat` to the next point of a `grid`-beat grid (0 on beat 0).
double framesToGrid(double beat, double grid, double framesPerBeat) noexcept;
// Frames to the next one-shot quantisation point; less than 0.01 beat past a point counts as on it.
double framesToQuantPoint(double beat, double grid, double framesPerBeat) noexcept;
// Soft-sync grid of a loop of `loopBeats` beats under alignment `grid`;
// nothing when the loop is no multiple of 1/32 beat (soft sync off).
std::optional<double> softSyncGrid(double loopBeats, double grid) noexcept;
// The synced start position in beats within a loop of `loopBeats`: the host beat
// on the grid, wrapped into the loop (the start form of the synced position).
double syncedStartBeat(double hostBeat, double grid, double loopBeats, bool fromStart) noexcept;

// Pitch factor sent to the kit: the ratio, raised to 0.2 × speed when lower.
double kitPitchFactor(double ratio, double effectiveSpeed) noexcept;
// Stretch scale of the beat correction for an error of `errorFrames`.
double correctionScale(double gain, double errorFrames, float sampleRate) noexcept;
// Frames of each kit output array at a sample rate.
int outputBufferSize(float sampleRate) noexcept;

} // namespace DJPad
