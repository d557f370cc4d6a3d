#pragma once
// The onsets of a track found at the track's own level, so that a quiet
// master, a broadcast-normalised file or an old rip reads as its loud copy
// does. The onset tests compare each band with envelopes held above fixed
// floors (dither and silence hold no onsets); on a track 24 dB down the
// floors swallowed every hit. So the band RMS windows are kept as they come,
// and once the track has ended every track is brought to one level (the
// level that kLevelShare of its windows lie below is brought to
// kReferenceLevel, up or down) and only then examined by the transient
// detection, the onset envelope and the quiet onsets: a master and its copy
// a decibel or thirty-six below it are examined alike, window for window,
// so the floors cannot take a soft hit from one and leave it to the other.
// The detectors see each band's power less the noise a 16-bit file's
// resolution puts there, raised with the track (resolutionfloor.h), so that
// a quiet copy's raised dither weighs less in its onsets. The windows reach the caller's
// consumer unchanged as they come. Memory: ten values a window, 630 windows
// a second (1.5 MB an audio minute), for at most kMostWindows windows: a
// longer track (a mix) has its gain fixed by its first ten minutes, those
// windows examined at it and let go, and every later window examined at it
// as it comes.

#include "trackdata/analysis/onsetenvelope.h"
#include "trackdata/analysis/quietonsets.h"
#include "trackdata/analysis/rmswindows.h"
#include "trackdata/analysis/transientdetection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class LevelledOnsets
{
public:
    // The track's level: the band-summed RMS that this share of its windows
    // lies below (its loudest 30 ms in 30 s: a click track's clicks, not
    // the silence between them, nor a lone bump).
    static constexpr double kLevelShare = 0.999;
    // The level every track is examined at: that of a loud master (masters
    // lie at 0.5 to 0.8, real recordings from 0.15 up), at which the onset
    // tests' floors were set.
    static constexpr float kReferenceLevel = 0.8f;
    // A track is raised by at most this (60 dB): quieter still is dither or
    // silence, which must not be raised into music (16-bit dither's loudest
    // windows, near -90 dB, stay under the onset tests' floors). A copy
    // 36 dB down of a recording whose loudest lies 24 dB under full scale
    // still reaches the reference level, as its loud copy does: held 12 dB
    // short (at 48 dB), its soft hits met the floors 12 dB higher up.
    // Full scale bounds how loud a track can be: none is turned down by more
    // than a few dB.
    static constexpr float kHighestGain = 1000.0f;
    // Below this level (about -120 dB) the track is silent and kept as it is.
    static constexpr float kSilentLevel = 1.0e-6f;
    // The transient detection's floor was tuned on windows a sixth of the
    // band RMS.
    static constexpr float kTransientScale = 1.0f / 6.0f;
    // The windows kept before the gain is fixed: ten minutes (15 MB).
    static constexpr std::size_t kMostWindows = 630 * 60 * 10;

    explicit LevelledOnsets(float sampleRate);
    ~LevelledOnsets();

    std::uint32_t windowSize() const { return m_windows.windowSize(); }
    // Feeds `count` samples; `position` is the number of samples fed before.
    void process(const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer);

    // The gain the windows so far are examined at.
    float gain() const;
    // The windows kept to be examined (none once the gain is fixed).
    std::size_t keptWindows() const;
    // What the windows so far hold, at the track's level.
    const UlvoTransientDetection& transients() const;
    const OnsetEnvelope& onsetEnvelope() const;
    const QuietOnsets& quietOnsets() const;

private:
    struct Detectors {
        std::unique_ptr<UlvoTransientDetection> transients;
        std::unique_ptr<OnsetEnvelope> onsets;
        std::unique_ptr<QuietOnsets> quiet;
    };
    class Log;
    class Examiner;

    // The detectors run over every window kept, at `gain`.
    std::unique_ptr<Examiner> replayed(float gain) const;
    // The gain fixed at that of the windows kept, which are examined at it
    // and let go.
    void fixGain();
    // The detectors run over every window kept, at the level's gain, when
    // windows came since they last did; once the gain is fixed, the
    // detectors fed as the windows come.
    const Detectors& examined() const;

    float m_sampleRate;
    RmsWindows m_windows;
    // The power taken out of each band's window at a gain of one
    // (resolutionfloor.h).
    std::array<float, RmsDetection::kBandCount> m_floors {};
    std::unique_ptr<Log> m_log;
    std::unique_ptr<Examiner> m_fixed;
    float m_fixedGain = 1.0f;
    mutable std::unique_ptr<Examiner> m_examined;
    mutable std::size_t m_examinedWindows = 0;
};
