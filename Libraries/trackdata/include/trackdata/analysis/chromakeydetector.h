#pragma once
// Our key detector: the mono signal is low-passed and decimated to about
// 5.5 kHz, cut into Hann-windowed frames of about 0.37 s (half overlapping),
// and each frame's spectrum between 82 Hz and 2 kHz is folded into twelve
// pitch classes (A = 440 Hz). The chroma of the whole track, divided by
// what white noise would give each pitch class (the classes own different
// numbers of bins), is matched against the 24 rotations of the major and
// minor key profiles (a minor key in its harmonic and its natural form).
// The profile tells the scale, but a key shares its scale with its relative
// minor or major, and nearly with the keys a fifth either side: what tells
// the tonic is where the music starts and ends. The chord that opens the
// music and the one it closes on are matched against each key's tonic
// triad, and the sum names the key. Neither end outweighs the profile: a
// track may close on any chord (a loop cut off, a fade, a half cadence on
// the dominant, the subdominant), as it may open on any. Ends on one chord
// confirm each other. Ends on two chords are told apart by the profile:
// the end whose chord's key has the scale the whole track fits better
// keeps its weight, the other weighs the less the further it sounds from
// it. A minor key and its relative major share a scale: ends on their two
// tonics fit alike, and both weigh by their likeness. The ends choose only
// among the keys of the scales the whole track fits about as well as its
// best: they tell the tonic of a scale, not the scale. A harmonic chroma
// that hardly departs from that of noise holds no tonal content and names no
// key: noise, dither and unpitched drums measure against their own floor
// (a spread of about 0.04 for white noise, 0.1 for pink, below 0.25 for most
// drum kits alone), drum-heavy full productions about 0.33 and more, chords
// alone far more. Under loud, busy drums that share keeps part of the drums'
// broadband power in every bin, which flattens the chords' chroma towards
// that of the drums alone; the power that stands above the spectrum's floor
// is the tones' alone. Where that spreads as far as chords under drums do
// and fits a key's scale as chords do (drum partials and noise fit hardly),
// the track holds tonal content too. Drums tuned to a note (a pitched 808,
// tuned toms) hold a pitch and may still name a key.

#include "trackdata/analysis/keydetection.h"

#include <array>
#include <cstdint>
#include <vector>

class ChromaKeyDetector : public KeyDetectionKit
{
public:
    static constexpr int kLowestRate = 1000;
    static constexpr int kHighestRate = 768000;
    // The least spread of the harmonic pitch classes (standard deviation
    // over mean) of tonal content: noise stays near 0.1 or below, chords under
    // loud drums lie above 0.3, chords alone far above.
    static constexpr double kLeastTonalContrast = 0.25;
    // The least spread of the tones' chroma (the power above the spectrum's
    // floor), beside its least correlation with the best key's profile, for
    // chords under loud drums: noise spreads 0.13 at most there, busy drums
    // alone fit a scale at about 0.3-0.6, chords 0.64 and more.
    static constexpr double kLeastToneContrast = 0.3;
    static constexpr double kLeastToneFit = 0.6;
    // The harmonic part of a frame: what lasts across this many frames
    // (about 1.7 s) against the spectrum's floor across this many bins
    // (about 45 Hz) around each bin.
    static constexpr std::size_t kHarmonicFrames = 9;
    static constexpr std::size_t kFloorBins = 17;
    static constexpr std::size_t kFloorStride = 8;
    // How long the opening and the closing chord are heard (seconds): the
    // first and the last sounding frames, a chord and its ringing out.
    static constexpr double kEndSeconds = 1.5;
    // What the opening and the closing chord weigh at most beside the profile
    // of the whole track (whose correlation lies within [-1, 1], as theirs
    // do): together as much as the profile.
    static constexpr double kClosingWeight = 0.5;
    static constexpr double kOpeningWeight = 0.5;
    // How much worse than the best a scale may fit the whole track (profile
    // correlation) and still have its keys chosen by the ends.
    static constexpr double kScaleFitMargin = 0.1;
    // Frames far quieter than the track's typical frame (its median) are
    // silence, dither or a tail fading away: they are not heard as a chord.
    static constexpr double kSoundingLevel = 0.02;

    explicit ChromaKeyDetector(int sampleRate);
    ~ChromaKeyDetector() override;
    ChromaKeyDetector(const ChromaKeyDetector&) = delete;
    ChromaKeyDetector& operator=(const ChromaKeyDetector&) = delete;

    void process(const float* const* channels, std::size_t frames) override;
    int getKey(char* buffer, std::size_t size) override;

    // The summed chroma of the frames folded so far (C first); the last few
    // frames are folded when the key is asked for.
    const std::array<double, 12>& chroma() const { return m_chroma; }
    // The chroma relative to that of white noise.
    std::array<double, 12> tonalChroma() const;
    // The spread of the tonal chroma: 0 for noise.
    double tonalContrast() const;
    // The chroma of the tones alone (the power above the spectrum's floor),
    // relative to that of white noise, its spread, and how well it fits the
    // profile of its best key (correlation, -1 to 1).
    std::array<double, 12> toneChroma() const;
    double toneContrast() const;
    double toneFit() const;
    // Whether the chroma holds tonal content: the harmonic chroma spreads far
    // enough, or the tones' chroma spreads and fits a key's scale.
    bool tonal() const;
    // The best key as an index (major C..B 0..11, minor C..B 12..23), or -1
    // when the chroma holds no tonal content.
    int bestKey() const;
    // The tonal chroma of the opening and of the closing chord (all zero
    // without sounding frames).
    std::array<double, 12> openingChroma() const { return endChroma(true); }
    std::array<double, 12> closingChroma() const { return endChroma(false); }
    // How far the two end chords sound alike, from 0 (no likeness or less,
    // or a flat chroma) to 1 (the same chord): the share of its weight the
    // less central end carries.
    static double endAgreement(const std::array<double, 12>& opening, const std::array<double, 12>& closing);

private:
    void decimate(const float* samples, std::size_t frames);
    void analyseFrame();
    // Folds the harmonic part of the frame `index` into the chroma: once the
    // frames after it are heard, or at the end.
    void keepHarmonicPart(std::size_t index);
    void finish();
    std::array<double, 12> relativeToNoise(const std::array<double, 12>& chroma) const;
    std::array<double, 12> endChroma(bool opening) const;

    int m_factor; // input samples per decimated sample
    std::vector<float> m_taps; // the decimation filter, 2 * factor - 1 taps
    std::vector<float> m_history; // input samples not yet fully used by the filter
    std::size_t m_frameSize;
    std::size_t m_hop;
    std::vector<float> m_frame; // decimated samples of the frame being filled
    std::vector<float> m_window;
    std::vector<std::int8_t> m_pitchClass; // per bin, -1 when outside the range
    std::vector<float> m_binWeight;
    // The bins whose magnitudes are kept, [first, end): those that fold into
    // pitch classes and, beside them, those their floor is taken from.
    std::size_t m_firstBin = SIZE_MAX;
    std::size_t m_endBin = 0;
    // The magnitudes of the last frames heard (frame n in slot n % size).
    std::array<std::vector<float>, kHarmonicFrames> m_recent;
    std::size_t m_heard = 0; // frames analysed
    // The frame being kept: its median across time per bin, its floors.
    std::vector<float> m_lasting;
    std::vector<float> m_floors;
    float* m_fftIn = nullptr;
    void* m_fftOut = nullptr;
    void* m_plan = nullptr;
    double m_hopSeconds = 0.0;
    std::array<double, 12> m_chroma {};
    std::array<double, 12> m_toneChroma {};
    // Every frame's chroma, in order.
    std::vector<std::array<float, 12>> m_frames;
    std::array<double, 12> m_noiseResponse {};
};
