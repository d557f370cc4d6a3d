#pragma once
// Reads one output frame at a beat: the beat becomes a file position through
// the track's beat grid, one frame is read there and faded by the mute gain.
// It also answers the stages' questions about the track in beats. The
// empty-deck reader answers them with fixed values.
//
// Audio thread, apart from construction. No lock, no allocation per frame.

#include "playback/deck/position/positionfault.h"
#include "soundengine/stretch/stretchkit.h"

#include "trackdata/beatgrid/beatgrid.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

class ElastiqueFader;

namespace ElastiqueUtils
{
// A pre-buffer purpose code, passed on unchanged to the provider.
using PreBufferPurpose = int;
} // namespace ElastiqueUtils

// A deck's source of decoded audio, read one frame at a time.
class BeatAudioReaderSampleProvider
{
public:
    BeatAudioReaderSampleProvider() = default;
    BeatAudioReaderSampleProvider(const BeatAudioReaderSampleProvider&) = delete;
    BeatAudioReaderSampleProvider& operator=(const BeatAudioReaderSampleProvider&) = delete;
    virtual ~BeatAudioReaderSampleProvider() = default;

    virtual void createSpecialBufferAt(int samplePos, int purpose) = 0;
    virtual bool isMarkerReadyAndRequestIfNeeded(int samplePos, int purpose) = 0;
    virtual bool isPositionStreamed(int samplePos) = 0;
    // One frame at a fractional position, interpolated; silence outside the file.
    virtual void readOneSample(double const& samplePos, unsigned int channels, float* frame) = 0;
    virtual double lengthInSamples() const = 0;
    virtual double sampleRate() const = 0;
    virtual unsigned int numChannels() const = 0;
};

// A provider the time stretcher can read from (engine/deck/source).
class ElastiqueSampleProvider;
class BeatAudioReader;

class BeatAudioReaderBase
{
public:
    BeatAudioReaderBase() = default;
    BeatAudioReaderBase(const BeatAudioReaderBase&) = delete;
    BeatAudioReaderBase& operator=(const BeatAudioReaderBase&) = delete;
    virtual ~BeatAudioReaderBase() = default;

    virtual void audio(double const& beat, unsigned int channels, float* frame) = 0;
    // The track's reader, which a deck's frame loop calls without a virtual
    // dispatch per frame; null for others.
    virtual BeatAudioReader* asBeatAudioReader() noexcept { return nullptr; }
    // Whether audio() never writes the frame, at any beat (no track).
    virtual bool writesNothing() const noexcept { return false; }
    virtual void jumpTo(double const& beat) = 0;
    // Off the audio thread, before the reader is installed: builds the
    // stretcher for the rate.
    virtual void setSystemSampleRate(double const& rate) = 0;
    // Any thread, never rebuilding: a rate the stretcher was not built for
    // plays unstretched until the idle side swaps in one that was.
    virtual void adoptSystemSampleRate(double const& rate) noexcept = 0;
    virtual double systemSampleRate() const = 0;
    virtual double audioFileSampleRate() const = 0;
    virtual void setBeatGrid(ulvo::refptr<BeatGrid> grid) = 0;
    virtual ulvo::refptr<BeatGrid> beatGrid() = 0;
    virtual double lengthInBeats() const = 0;
    virtual double lengthInSamples() const = 0;
    // The file position read last: any thread. The same in beats of the
    // reader's grid: the rendering thread only, which replaces that grid.
    virtual double lastSamplePosition() const = 0;
    virtual double lastBeatPosition() const = 0;
    virtual bool isAtEnd() = 0;
    virtual double firstValidBeat() const = 0;
    virtual double lastValidBeat() const = 0;
    virtual bool isBeatAtStart(double const& beat) const = 0;
    virtual bool isBeatAtEnd(double const& beat) const = 0;
    virtual bool isBeatValid(double beat) const = 0;
    virtual void createSpecialBufferAt(double beat, ElastiqueUtils::PreBufferPurpose const& purpose) = 0;
    // The same at a frame of the file, for the idle thread: it reads no grid
    // (the audio thread swaps the reader's). Nothing without a source.
    virtual void createSpecialBufferAtFrame(int frame, ElastiqueUtils::PreBufferPurpose const& purpose)
    {
        (void)frame;
        (void)purpose;
    }
    virtual bool isMarkerReadyAndRequestIfNeeded(double beat, ElastiqueUtils::PreBufferPurpose const& purpose) = 0;
    virtual bool isPositionStreamed(double beat) = 0;
    virtual std::shared_ptr<ElastiqueFader> elastique() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual bool muted() = 0;
    virtual unsigned int muteFadeLengthSamples() const = 0;
    virtual void calculateBeatBoundaries() = 0;
    virtual std::pair<double, double> beatBoundaries() = 0;

    // The last refused file position, for the deck's render step.
    PositionFaultSlot& fault() noexcept { return m_fault; }

private:
    PositionFaultSlot m_fault;
};

class BeatAudioReader : public BeatAudioReaderBase
{
public:
    // With useElastique the provider must be an ElastiqueSampleProvider (a
    // fatal internal fault otherwise), and the reader reads through a stretch
    // fader over it at the provider's virtual positions. Give the reader its
    // output rate before it reaches the audio thread: a new rate rebuilds
    // the stretcher (a deck loaded while transposed sets the fader's pitch
    // first, so the stretcher is built at it). `kit` is the fader's stretch
    // kit (null: a Rubber Band kit of its own).
    BeatAudioReader(std::shared_ptr<BeatAudioReaderSampleProvider> const& provider, bool useElastique, int stretchMode,
        std::unique_ptr<StretchKit> kit = nullptr);
    ~BeatAudioReader() override;

    // Final: a caller that holds this type through asBeatAudioReader() calls
    // readFrame, which an override of audio() would not see.
    void audio(double const& beat, unsigned int channels, float* frame) final;
    // What audio() does, for a caller that holds this type. Not noexcept: the
    // fader's stretched read may throw, as audio() may.
    void readFrame(double beat, unsigned int channels, float* frame);
    // What readFrame gives for each of `count` beats in turn, as stereo
    // frames into two outputs: at full gain through a plain unstretched
    // stereo fader without a call per frame, otherwise frame by frame.
    void readStereoFrames(const double* beats, unsigned int count, float* left, float* right);
    BeatAudioReader* asBeatAudioReader() noexcept final { return this; }
    void jumpTo(double const& beat) override;
    void setSystemSampleRate(double const& rate) override;
    void adoptSystemSampleRate(double const& rate) noexcept override;
    double systemSampleRate() const override { return m_systemSampleRate; }
    double audioFileSampleRate() const override { return m_audioFileSampleRate; }
    // The audio thread (or the owner before the reader reaches it) sets the
    // grid; no allocation or free: the caller's event keeps the one
    // replaced. Any thread reads it (see m_shownGrid).
    void setBeatGrid(ulvo::refptr<BeatGrid> grid) override;
    ulvo::refptr<BeatGrid> beatGrid() override { return ulvo::refptr<BeatGrid>(&shownGrid()); }
    double lengthInBeats() const override;
    double lengthInSamples() const override;
    double lastSamplePosition() const override { return m_lastSamplePosition.load(std::memory_order_relaxed); }
    double lastBeatPosition() const override;
    bool isAtEnd() override;
    double firstValidBeat() const override { return m_firstValidBeat.load(std::memory_order_relaxed); }
    double lastValidBeat() const override { return m_lastValidBeat.load(std::memory_order_relaxed); }
    bool isBeatAtStart(double const& beat) const override;
    bool isBeatAtEnd(double const& beat) const override;
    bool isBeatValid(double beat) const override;
    void createSpecialBufferAt(double beat, ElastiqueUtils::PreBufferPurpose const& purpose) override;
    void createSpecialBufferAtFrame(int frame, ElastiqueUtils::PreBufferPurpose const& purpose) override;
    bool isMarkerReadyAndRequestIfNeeded(double beat, ElastiqueUtils::PreBufferPurpose const& purpose) override;
    bool isPositionStreamed(double beat) override;
    std::shared_ptr<ElastiqueFader> elastique() const override { return m_elastique; }
    void setMuted(bool muted) override { m_muted = muted; }
    bool muted() override { return m_muted; }
    unsigned int muteFadeLengthSamples() const override;
    void calculateBeatBoundaries() override;
    std::pair<double, double> beatBoundaries() override { return { firstValidBeat(), lastValidBeat() }; }

    // One fade step, then the position; a non-finite one is refused (the
    // fault slot gets it) and false returned.
    [[nodiscard]] bool setLastSamplePosition(double samplePos) noexcept
    {
        updateMuteFade();
        if (!std::isfinite(samplePos)) {
            fault().raise(PositionFault::Kind::LastSamplePosition, samplePos);
            return false;
        }
        m_lastSamplePosition.store(samplePos, std::memory_order_relaxed);
        return true;
    }
    void updateMuteFade() noexcept
    {
        if (m_muted) {
            const float next = m_muteGain - m_muteStep;
            m_muteGain = next > 0.0f ? next : 0.0f;
        } else {
            const float next = m_muteGain + m_muteStep;
            m_muteGain = next < 1.0f ? next : 1.0f;
        }
    }
    float muteGain() const noexcept { return m_muteGain; }
    float muteStep() const noexcept { return m_muteStep; }

private:
    // The grid now set, on any thread.
    BeatGrid& shownGrid() const noexcept { return *m_shownGrid.load(std::memory_order_acquire); }
    // The grid's file position of a finite beat.
    double samplesOf(double beat) const { return shownGrid().positionInBeatsToPositionInSamples(beat); }
    // The same, through the grid stretch of the previous frame: the same
    // arithmetic as the grid's, without its anchor search.
    double frameSamplesOf(double beat) noexcept
    {
        if (!(beat >= m_stretch.lo && beat < m_stretch.hi))
            findStretch(beat);
        return BeatDomainResolver::snap(
            m_stretch.samplesPerBeat * (beat - m_stretch.anchorBeat) + m_stretch.anchorSample);
    }
    void findStretch(double beat) noexcept;

    // The grid's stretch that holds the beats [lo, hi).
    struct Stretch {
        double lo = 1.0;
        double hi = 0.0; // empty until found
        double anchorBeat = 0.0;
        double anchorSample = 0.0;
        double samplesPerBeat = 0.0;
    };

    double m_audioFileSampleRate;
    double m_systemSampleRate = 0.0;
    // Written by the rendering thread, read by the idle side too (the time
    // display): a plain double there would race.
    std::atomic<double> m_lastSamplePosition { 0.0 };
    BeatAudioReaderSampleProvider* m_provider;
    std::shared_ptr<BeatAudioReaderSampleProvider> m_providerOwner;
    ElastiqueSampleProvider* m_elastiqueProvider = nullptr;
    std::shared_ptr<ElastiqueFader> m_elastique;
    // The reader's reference to its grid: set on the audio thread, never
    // read elsewhere.
    ulvo::refptr<BeatGrid> m_beatGrid;
    // The same grid for every reader, published as it is set. The idle
    // side's controls ask for it while the audio thread sets another: a grid
    // the reader lets go of is kept by the event that replaced it until the
    // idle thread deletes that event, so a grid loaded here on the idle
    // thread lives while that thread uses it.
    std::atomic<BeatGrid*> m_shownGrid { nullptr };
    float m_muteGain = 0.0f;
    float m_muteStep = 0.0f;
    bool m_muted = true;
    // Worked out on the audio thread, read by the deck's controls on theirs.
    std::atomic<double> m_firstValidBeat { 0.0 };
    std::atomic<double> m_lastValidBeat { 0.0 };
    Stretch m_stretch;
};

// The reader of an empty deck.
class DummyBeatAudioReader : public BeatAudioReaderBase
{
public:
    DummyBeatAudioReader();

    void audio(double const&, unsigned int, float*) override { }
    bool writesNothing() const noexcept override { return true; }
    void jumpTo(double const&) override { }
    void setSystemSampleRate(double const&) override { }
    void adoptSystemSampleRate(double const&) noexcept override { }
    double systemSampleRate() const override { return BeatGrid::kInitialSampleRate; }
    double audioFileSampleRate() const override { return BeatGrid::kInitialSampleRate; }
    void setBeatGrid(ulvo::refptr<BeatGrid>) override { }
    ulvo::refptr<BeatGrid> beatGrid() override { return {}; }
    double lengthInBeats() const override { return m_lengthInBeats; }
    double lengthInSamples() const override { return BeatGrid::kEmptyTrackLengthInSamples; }
    double lastSamplePosition() const override { return 0.0; }
    double lastBeatPosition() const override { return 0.0; }
    bool isAtEnd() override { return true; }
    double firstValidBeat() const override { return 0.0; }
    double lastValidBeat() const override { return 0.0; }
    bool isBeatAtStart(double const&) const override { return true; }
    bool isBeatAtEnd(double const&) const override { return true; }
    bool isBeatValid(double) const override { return true; }
    void createSpecialBufferAt(double, ElastiqueUtils::PreBufferPurpose const&) override { }
    bool isMarkerReadyAndRequestIfNeeded(double, ElastiqueUtils::PreBufferPurpose const&) override { return true; }
    bool isPositionStreamed(double) override { return false; }
    std::shared_ptr<ElastiqueFader> elastique() const override { return {}; }
    void setMuted(bool) override { }
    bool muted() override { return false; }
    unsigned int muteFadeLengthSamples() const override { return 0; }
    void calculateBeatBoundaries() override { }
    std::pair<double, double> beatBoundaries() override { return { 0.0, 0.0 }; }

private:
    const double m_lengthInBeats;
};

// Snaps beats to a grid of thirty-second notes (an eighth of a beat each).
class BeatQuantizer
{
public:
    BeatQuantizer() = default;
    BeatQuantizer(const BeatQuantizer&) = default;
    BeatQuantizer& operator=(const BeatQuantizer&) = default;
    virtual ~BeatQuantizer() = default;

    void setThirtysecondToQuantizeTo(int const& n) noexcept { m_thirtyseconds = n; }
    int sixteenthToQuantizeTo() const noexcept { return static_cast<int>(m_thirtyseconds); }
    double quantizeSizeInBeats() const noexcept { return m_thirtyseconds * 0.125; }
    void setAnalyzed(bool analyzed) noexcept { m_analyzed = analyzed; }
    bool analyzed() const noexcept { return m_analyzed; }

    // Unchanged input when the size is 0, the track is not analysed or the
    // input is not finite.
    double quantizeToNearest(double const& b) const noexcept { return quantizeToNearest(b, m_thirtyseconds); }
    double quantizeToNearest(double const& b, double const& thirtyseconds) const noexcept;
    double quantizeToNext(double const& b) const noexcept;
    double quantizeToPrevious(double const& b) const noexcept;

private:
    double m_thirtyseconds = 0.0;
    bool m_analyzed = false;
};
