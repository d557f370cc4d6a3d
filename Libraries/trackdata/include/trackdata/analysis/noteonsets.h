#pragma once
// The onsets of notes: how far the spectrum rises from one frame to the
// next, a semitone band at a time, 50 values a second. The onset
// envelope sees what rises across an octave band, as a drum hit does; a
// melody, an arpeggio or a bass line played by one instrument at an even
// level rises in no octave band, but every new note rises in its own
// semitones. A rise is taken against the louder of a band and its two
// neighbours a frame (20 ms) earlier, so that a vibrato or a chorus (a partial
// moving between neighbouring bands) counts nothing, and in log units over
// a floor kFloorBelowPeak under the loudest band so far, so that a copy 1
// or 36 dB down rises alike; each bin's power is taken less the noise a
// 16-bit file's resolution puts there (resolutionfloor.h), which a copy 36 dB
// down holds 36 dB nearer its music, and each band's level less what that
// noise leaves of its bins on average (a wide band high up sums the residue
// of many), rising from no lower than a few times that residue's spread; a
// frame that holds no more than that noise (a quieter copy's dither where
// its master is silent) rises by nothing, as the master does. The notes
// struck are the frames whose rise stands far above that around them and
// where one band at least rises by kLeastNoteRise within two frames (from no
// lower than that noise's own level in the band): a new
// note's partials rise from nothing that fast, a swell or a tremolo rises by
// a few decibels a frame.

#include "trackdata/analysis/rmsevent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class NoteOnsets
{
public:
    // About -80 dB under the loudest band so far: quieter bands rise from it.
    static constexpr float kFloorBelowPeak = 1.0e-4f;
    // Frames a second, and how far back a band's rise is measured (frames).
    static constexpr double kFramesPerSecond = 50.0;
    static constexpr std::size_t kRiseFrames = 1;
    // A note is struck where the rise is the largest within kStrikeReach
    // frames either side (as hits lie 100 ms apart at least) and this many
    // times the mean rise over kMeanReach frames either side (a second).
    static constexpr std::size_t kStrikeReach = 5;
    static constexpr std::size_t kMeanReach = 25;
    static constexpr float kStrikeOverMean = 4.0f;
    // A note played legato, joined to the last over a bowed or blown
    // attack, rises from its tail over several frames: its largest rise
    // stands 1.5 to 3 times the mean around it. Asked only where nothing
    // else strikes a beat.
    static constexpr float kJoinedStrikeOverMean = 2.0f;
    // 12 dB, in log units.
    static constexpr float kLeastNoteRise = 1.386f;

    explicit NoteOnsets(float sampleRate);
    ~NoteOnsets();
    NoteOnsets(const NoteOnsets&) = delete;
    NoteOnsets& operator=(const NoteOnsets&) = delete;

    void process(const float* samples, std::uint64_t count);

    // Frame k is centred on sample k * samplesPerFrame().
    const std::vector<float>& strength() const { return m_strength; }
    double samplesPerFrame() const { return static_cast<double>(m_hop); }
    double framesPerSecond() const { return m_sampleRate / static_cast<double>(m_hop); }
    // The notes struck, as hits: at the frame's centre, in the octave band
    // (of the onset envelope's nine) where most rose, weighed by the rise;
    // a rise counts where it stands `strikeOverMean` times the mean.
    RmsEventCollection hits(float strikeOverMean = kStrikeOverMean) const;

private:
    struct Band {
        std::size_t firstBin = 0;
        std::vector<float> weights; // a triangle over the bins from firstBin on
        // What a 16-bit file's noise leaves in the band on average, once
        // taken out of each bin, which the band's level is taken less:
        // summed over many bins, it stood 36 dB down far above the floor a
        // quiet copy's notes rise from.
        float noise = 0.0f;
        // The least level the band rises from: kNoiseSpreads times the
        // spread of that residue about its mean.
        float least = 0.0f;
        // That noise's own level in the band (the mean magnitude of its
        // bins, summed as the band sums them). How far a band rises for a
        // note's attack (kLeastNoteRise) is measured from no lower: under
        // it the band cannot be told from the noise, and taking the noise
        // out of each bin left the level before a note lower there than the
        // loud copy's faint sound, so that a quiet copy's faint partials
        // rose a few decibels further and struck notes its loud copy has not.
        float noiseLevel = 0.0f;
    };

    void analyseFrame(const float* frame);

    double m_sampleRate;
    std::size_t m_frameSize = 2048;
    std::size_t m_hop = 441;
    std::vector<float> m_window;
    std::vector<Band> m_bands;
    std::vector<float> m_pending; // samples not yet past the last frame
    std::size_t m_next = 0; // where the next frame starts in m_pending
    // The log band levels of the last kRiseFrames frames, oldest first.
    std::vector<std::vector<float>> m_recent;
    // The same over the noise's own level, which a note's attack is judged on.
    std::vector<std::vector<float>> m_recentAttack;
    std::vector<float> m_attackLevels;
    std::vector<float> m_magnitudes; // of the bins the bands cover
    // The power taken out of every bin (resolutionfloor.h): the notes are
    // heard at the file's own level, so never raised.
    float m_binFloor = 0.0f;
    // That noise's own power in a bin.
    double m_binNoise = 0.0;
    std::vector<float> m_levels;
    float m_peak = 0.0f;
    float* m_fftIn = nullptr;
    void* m_fftOut = nullptr;
    void* m_plan = nullptr;
    std::vector<float> m_strength;
    std::vector<float> m_steepest; // per frame, the most one band rose
    std::vector<std::uint8_t> m_risingBand; // per frame, the octave band that rose most
    std::vector<std::uint8_t> m_octaveOf; // per semitone band
};
