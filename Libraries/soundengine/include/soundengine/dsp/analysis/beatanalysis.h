#pragma once
// The offline analysis of a loaded sample for tempo, slices and drum-like
// slice classes. A 1/2-octave-spaced half-band bank gives per-block band
// energies; an attack curve from their envelope chooses between the simple
// slicer (attack peaks) and the transient slicer (the transient and tempo
// detector); the slices are classed as kick, snare and hats and grouped into
// twelve voices. The sample keeps it as its 'B3ta' record: the slice table,
// stored and restored as it is. Runs on the caller's thread (a part's idle
// or data thread), never on the audio thread; immutable once built.

#include "soundengine/dsp/analysis/analysisrecord.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class BeatAnalysis
{
public:
    // One slice record as it is stored: 60 bytes, native byte order. The
    // table ends with a terminal record (total beats, the length twice,
    // the last slice's bands and peak, the tempo in `peak`).
    struct Slice {
        // Beat position from the sample's transient markers; −1 when found by analysis.
        float beat = -1.0f;
        std::int32_t attackFrame = 0;
        // The attack frame moved back to a zero crossing.
        std::int32_t startFrame = 0;
        // Band energies 1 to 9 summed over the slice's blocks (lowest first).
        float bands[9] = {};
        // The largest block peak of the slice (the terminal record: the tempo).
        float peak = 0.0f;
        // Voice 0 to 11 (0 kick, 1 snare, 2 closed hat, 3 open hat).
        std::int32_t voice = 0;
        std::int32_t flags = 0;
    };
    static_assert(sizeof(Slice) == 60, "the stored slice record is 60 bytes");

    // Slice class flags (0: silent).
    enum ClassFlag : std::int32_t { Low = 1, Mid = 2, High = 4, Long = 8 };
    enum Voice { Kick = 0, Snare = 1, ClosedHat = 2, OpenHat = 3 };
    static constexpr int kVoices = 12;

    // A transient marker of the sample's file: its frame and beat position.
    struct Marker {
        std::int32_t frame = 0;
        float beat = 0.0f;
    };
    // What a loaded sample tells the analysis about itself.
    struct SampleFacts {
        int frames = 0;
        float sampleRate = 44100.0f;
        // Frames of its nominal duration beyond the data.
        int extraFrames = 0;
        // The file's tempo in BPM; 0 when unknown.
        float tempo = 0.0f;
        // markerCount + 1 entries (the last: the frame count and the total
        // beats); none when markerCount is 0.
        const Marker* markers = nullptr;
        int markerCount = 0;
    };
    // The slicer the analysis takes: chosen from the attack curve, or forced
    // (the offline tools compare both).
    enum class Slicer { Automatic, Simple, Transient };

    // The frames a stored record may hold at most (bounds a restore).
    static constexpr int kMaxStoredSlices = 1 << 16;

    // Analyses plain mono data (no length tempo, no markers). A diagnostic
    // file (not owned; none in the program's own use) gets the block and
    // slice values as comma-separated tables.
    BeatAnalysis(const float* mono, int frames, float sampleRate, Slicer slicer = Slicer::Automatic,
        std::FILE* diagnosticFile = nullptr);
    // Analyses a loaded sample's down-mixed data; `fitTempoToLength` snaps
    // the tempo to a multiple of the one-bar length tempo (the pad stretcher).
    BeatAnalysis(const float* mono, const SampleFacts& sample, bool fitTempoToLength, Slicer slicer = Slicer::Automatic,
        std::FILE* diagnosticFile = nullptr);
    // Restores the stored form of a sample of `frames` frames. Refused (no
    // slice table, ok() false, a warning logged) unless the length is a
    // multiple of 60 above 60 with slice frames inside 0..frames and
    // ascending. `swap` is ignored: the bytes are taken as they are.
    BeatAnalysis(const char* data, int length, bool swap, int frames);

    BeatAnalysis(const BeatAnalysis&) = delete;
    BeatAnalysis& operator=(const BeatAnalysis&) = delete;

    // A new array of `frames` mono floats: float data (bits 32) summed over
    // the channels, else 16-bit integers summed and scaled by 2^−15.
    static std::vector<float> downmixToMonoFloat(const void* data, int bits, int channels, int frames);
    // Moves `end` to the seamless tail point of the slice [start, end) and
    // answers a fade rate; 0 (and `end` kept) when the slice is shorter than
    // three windows or there is no data.
    static float niceTail(const float* mono, int frames, float sampleRate, int start, int& end, int window);

    // Tempo strictly between 10 and 1000 BPM and at least one slice.
    [[nodiscard]] bool ok() const noexcept;
    // The slice table (the terminal record follows the last slice); null when none.
    const Slice* getSlices(int& count) const noexcept;
    float tempo() const noexcept { return m_tempo; }
    // How sure the transient detector was of the tempo it found (0 to 1);
    // 0 when the tempo came from elsewhere (file, length, a restore).
    float tempoConfidence() const noexcept { return m_tempoConfidence; }
    // The tempo of the sample as one bar of four beats, folded into 60..150.
    float lengthTempo() const noexcept { return m_lengthTempo; }
    // The stored form: kind 'B3ta', count · 60 + 60 bytes; null when no table.
    const char* serialize(std::int32_t& kind, int& length) const noexcept;

    // At least 41 blocks and an attack from block 20 to blocks − 21 above
    // max(0.1 · largest attack, 3).
    bool slicesPossible() const noexcept;
    // Voice list: 12 slice indexes (−1 empty); kick, snare, closed and open hat first.
    const std::int32_t* voices() const noexcept { return m_voices; }
    // The drum candidates' slice indexes (kick, snare, closed hat, open hat).
    std::int32_t candidate(Voice voice) const noexcept { return m_candidates[voice]; }

    // Analysis geometry: 2^(⌊log2 rate⌋ − 8) frames per block.
    int blockSize() const noexcept { return m_blockSize; }
    int blockCount() const noexcept { return m_blockCount; }
    int frames() const noexcept { return m_frames; }
    // One block record: 0 peak, 1..9 bands, 10 envelope, 11 attack, 12 slice start (as int32).
    static constexpr int kBlockFields = 13;
    const float* block(int index) const noexcept;
    // The block size for a sample rate.
    static int blockSizeFor(float sampleRate) noexcept;
    // The length tempo: rate · 240 / length, doubled below 60, halved above 150.
    static float lengthTempoFor(float sampleRate, long long lengthFrames) noexcept;
    // The tempo snapped to the first of L, 2L, L/2, 4L, L/4, 3L, L/3 within
    // 0.1 BPM of `tempo`; L when none is (or the tempo is not above 0).
    static float fitTempoToLengthTempo(float tempo, float lengthTempo) noexcept;
    // Up to this a found tempo whose off-beats sound like its beats is doubled.
    static constexpr float kDoublingUpTo = 80.0f;

private:
    void analyse(const float* mono, int frames, float sampleRate, const SampleFacts* sample, bool fit, Slicer slicer);
    void writeDiagnosticTable() const;
    void bandEnergies(const float* mono);
    void attackCurve();
    void simpleSlicer(const float* mono);
    void transientSlicer(const float* mono);
    void slicesFromMarkers(const SampleFacts& sample);
    // The detector's tempo, or twice it when up to kDoublingUpTo its off-beats sound as beats.
    float doubledWhenTheOffBeatsAreBeats(const float* mono, float tempo) const noexcept;
    void classify();
    float blockField(int block, int field) const noexcept;
    float& blockField(int block, int field) noexcept;
    std::int32_t blockSliceStart(int block) const noexcept;
    void setBlockSliceStart(int block, std::int32_t frame) noexcept;

    std::int32_t m_candidates[4] = { 0, 0, -1, -1 };
    std::int32_t m_voices[kVoices];
    std::vector<float> m_blocks;
    float m_peak = 0.0f;
    float m_largestAttack = 0.0f;
    int m_blockCount = 0;
    int m_frames = 0;
    int m_blockSize = 128;
    float m_sampleRate = 44100.0f;
    // count + 1 records, or empty (restore refused).
    std::vector<Slice> m_slices;
    float m_tempo = 0.0f;
    float m_tempoConfidence = 0.0f;
    float m_lengthTempo = 0.0f;
    std::FILE* m_diagnosticFile = nullptr;
};
