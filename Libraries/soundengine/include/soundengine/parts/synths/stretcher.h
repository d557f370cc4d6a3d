#pragma once
// A time-stretching sample player: one loaded file played from a start
// point while notes set the pitch; playback speed (Tempo Sync: the stream's
// tempo against the file's) and pitch are independent. Mono modes hold one
// voice that glides to new notes; Varispeed plays up to eight voices whose
// speed and pitch change together. Each voice runs the slice player's
// resonant multimode filter with key tracking, a two-stage DC blocker and
// the filter and amplitude envelopes.
//
// Each voice places its grains on a SampleStretcher by mode: pitch-synchronous
// overlap-add on the file's pitch periods (Monophonic, Vocoder), fixed grains
// (Cyclic), one endless window (Varispeed), or period-aligned grains fitted
// to the file's transients (Polyphonic). A mode whose analysis the file lacks
// plays as Cyclic. The level and pan curves (ids 39, 40) over the file's
// frames shape the voices. Id 47 is the file's waveform overview (made on
// the first ask). The parent's groove ('grve', a sequencer that holds the
// part) is fetched on every tenth idle pass; playback does not shift by it.
//
// Threads. setData, getData, setParameter and resync run on the host side,
// render and midi on the audio thread, idle on the idle thread. The idle
// call builds the file's missing beat and pitch analyses, pushes them onto
// the sample's metadata list and publishes them to the voices with a
// release store; a voice start reads them with acquire. Render and midi
// allocate, lock and log nothing.

#include "soundengine/dsp/grooveoffset.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/samplestretcher.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/dsp/voice/resonantfilter.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/notestacks.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class PitchAnalysis;
class Sample;

class Stretcher : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kParameters = 44;
    static constexpr long kPublicParameters = 36;
    enum Parameter : int {
        kPitch = 0,
        kFine = 1,
        kBendRange = 2,
        kPolyphony = 3,
        kMode = 4,
        kTempoSync = 5,
        kSelfSync = 6,
        kGrooveDepth = 7,
        kSpeed = 8,
        kWindow = 9,
        kTransients = 10,
        kRandom = 11,
        kFormant = 12,
        kKeyFormant = 13,
        kStart = 14,
        kFiltOn = 15,
        kFiltMode = 16,
        kCutoff = 17,
        kReso = 18,
        kFiltAttack = 19,
        kFiltHold = 20,
        kFiltDecay = 21,
        kFiltSustain = 22,
        kFiltRelease = 23,
        kFiltEnvDepth = 24,
        kFiltEnvVel = 25,
        kFiltKey = 26,
        kAttack = 27,
        kHold = 28,
        kDecay = 29,
        kSustain = 30,
        kRelease = 31,
        kLevel = 32,
        kVelSens = 33,
        kKeyPan = 34,
        kTest = 35,
        kContentInfo = 36,
        kContent = 37,
        kViewData = 38,
        kLevelCurve = 39,
        kPanCurve = 40,
        kLoopMode = 41,
        kUserMode = 42,
        kTempo = 43,
    };
    enum Mode : int { kPolyphonic = 0, kMonophonic = 1, kVocoder = 2, kCyclic = 3, kVarispeed = 4 };
    enum DataId : long { kLoopBeats = 45, kLoopBeatsTimesFour = 46, kOverview = 47, kResetView = 48 };
    // What the part asks its parent for every kGrooveIdles idle passes: its groove ('grve', 16 floats).
    static constexpr long kGrooveRequest = qkFourCC("grve");
    static constexpr int kGrooveIdles = 10;

    // The view record: the part's own fields, handed out by getData(38) (104 bytes).
    struct ViewRecord {
        double marker = 1.0;
        double rangeStart = 0.0;
        double rangeEnd = 1.0;
        double loopLength = 0.0;
        double loopEnd = 1.0;
        double viewStart = 0.0;
        double viewEnd = 1.0;
        double position = -1.0;
        std::int32_t frames = 0;
        const void* levelCurve = nullptr;
        const void* panCurve = nullptr;
        std::int32_t changes = 0;
        std::uint8_t reserved = 0;
        std::int64_t reserved2 = 0;
    };

    struct Voice {
        int note = 0;
        int state = 4;
        Stretcher* part = nullptr;
        const Sample* sample = nullptr;
        SampleStretcher stretcher;
        int mode = kCyclic;
        // The file's analyses as the voice started (none: that mode plays as Cyclic).
        const PitchAnalysis* pitches = nullptr;
        const BeatAnalysis::Slice* slices = nullptr;
        int sliceCount = 0;
        int sliceCursor = 0;
        double currentTransient = 0.0;
        // Polyphonic: the next grain starts on this transient (when holdTransient).
        double heldStart = 0.0;
        bool holdTransient = false;
        double position = 0.0; // playback position, source frames
        double grainPosition = 0.0; // the pitch-period chain's point, source frames
        double advance = 1.0; // source frames per output frame
        int endFrame = 0;
        int loopLength = 0;
        float transpose = 0.0f;
        float baseRate = 1.0f;
        float retuneOffset = 0.0f;
        float startSnapshot = 0.0f;
        float readRate = 1.0f;
        float formant = 0.0f; // smoothed toward the part's
        // The loop fractions the loop was built from (followed by liveLoopUpdate).
        double loopLengthFraction = 0.0;
        double loopEndFraction = 1.0;
        bool looped = false;
        int controlCountdown = 0;
        bool chokable = false;
        bool choke = false;
        bool syncStarted = false;
        bool ended = false;
        int seenChanges = -1;
        ResonantFilter filter;
        float dcA[2] = {}, dcB[2] = {};
        float dcCoefficient = 0.0f;
        Envelope filterEnvelope;
        Envelope ampEnvelope;
        float recordGain = 1.0f;
        float gain = 0.0f, gainStep = 0.0f;
        float pan = 0.5f, keyPan = 0.0f;
        float cutoffOffset = 0.0f;
        // The part's level and pan curves over the file, in source frames.
        MultiPointCurveReader levelReader;
        MultiPointCurveReader panReader;

        void noteOn(const unsigned char* record, double startFrame, bool sync, Stretcher& owner) noexcept;
        void noteOnLegato(int newNote) noexcept;
        void noteOff(bool kill) noexcept;
        void retune(float semitones) noexcept;
        bool render(float* left, float* right, long frames) noexcept;
        double playbackPosition() const noexcept;
        // The cue frame of the slice after the one holding `frame` (the file's
        // frames after the last); keeps that slice's cue as currentTransient.
        double nextTransient(double frame) noexcept;
        void liveLoopUpdate() noexcept;
        bool usingContent(const ZqContentItem* item) const noexcept;

    private:
        void buildLoop(double rangeStart, double range) noexcept;
        // Fills `frames` (≤ kScratchFrames) of the part's scratch buffers from
        // the stretcher, placing grains as half windows end.
        void produce(float* left, float* right, int frames) noexcept;
        void controlStep(double curvePosition) noexcept;
        void nextGrain() noexcept;
        void placePitchSynchronous() noexcept;
        void placeTransientAware(double p0, float& step, double& start) noexcept;
        float periodAt(double frame) const noexcept;
    };
    // The voices' scratch buffers: a render is done in pieces of this many frames.
    static constexpr int kScratchFrames = 1024;

    // Without a patch (tools, tests) `manager` and `content` stand in for the patch's.
    Stretcher(
        qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr, ZqContent* content = nullptr);
    ~Stretcher() override;
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;
    static int voiceBytes() noexcept;

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double beat) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    using qkDSP::midi;
    void idle() override;
    void setParameter(long index, float value) override;
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    void recalcPitchPlusBend() noexcept;
    void updateSpeed() noexcept;
    // How loads ask the content cache (host side): preview loads read only a
    // file's preview length; unshared ones keep their own copy.
    void setPreviewLoad(bool on) noexcept { m_previewLoad = on; }
    void setSharedLoad(bool on) noexcept { m_sharedLoad = on; }

    float speed() const noexcept { return m_speed.load(std::memory_order_relaxed); }
    float tempoFactor() const noexcept { return m_tempoFactor.load(std::memory_order_relaxed); }
    int mode() const noexcept { return m_mode.load(std::memory_order_relaxed); }
    int playMode() const noexcept { return m_playMode.load(std::memory_order_relaxed); }
    const Sample* sample() const noexcept { return m_sample.load(std::memory_order_acquire); }
    const ViewRecord& view() const noexcept { return m_view; }
    // The analyses voices read (published by loading and idle).
    const BeatAnalysis* beatAnalysis() const noexcept { return m_beats.load(std::memory_order_acquire); }
    const PitchAnalysis* pitchAnalysis() const noexcept { return m_pitches.load(std::memory_order_acquire); }
    int foldedRootKey() const noexcept { return m_rootKey.load(std::memory_order_relaxed); }
    // Idle side: the groove last fetched from the parent, and the offset it
    // gives the stream frame `frame` at GrooveDepth, in frames (playback does
    // not apply it).
    const GrooveOffset& groove() const noexcept { return m_groove; }
    double grooveOffsetFrames(long frame) const noexcept;
    // The root key that plays a sample at its own pitch, folded into 52..67 by octaves.
    static int foldRootKey(int key) noexcept;

private:
    bool loadContent(const char* path);
    bool relocate(const ZqContent::SampleToRelocate& record, bool deleted);
    const char* sampleList(const std::string& path, long& length) const;
    void buildMissingAnalyses(Sample& sample, bool pitch);
    void publishAnalyses(const Sample* sample) noexcept;
    void askParent(long index, float value);
    // 1, or 0 for a sync start at or past the end of the file.
    long startNote(const unsigned char* message);
    void noteOff(int note, bool kill);
    static Voice* recordOf(ZqVoice* voice) noexcept;

    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    bool m_recordFits = false;
    ZqContent* m_content = nullptr;
    std::atomic<Sample*> m_sample { nullptr };
    std::atomic<const BeatAnalysis*> m_beats { nullptr };
    std::atomic<const PitchAnalysis*> m_pitches { nullptr };
    std::string m_infoText;
    std::string m_missingPath;
    std::string m_textReply;
    ContentUnloadQueue m_unload;
    ViewRecord m_view;
    // Range and loop fractions the voices read (the view record's copies are the host's).
    std::atomic<double> m_rangeStart { 0.0 }, m_rangeEnd { 1.0 }, m_loopLength { 0.0 }, m_loopEnd { 1.0 };
    std::atomic<double> m_position { -1.0 };

    float m_loopBeats = 4.0f;
    float m_loopBeatsTimesFour = 16.0f;
    GrooveOffset m_groove; // idle thread
    int m_grooveCountdown = 0; // the first idle pass with a sample fetches it
    void fetchGroove();
    float m_sampleRate = 44100.0f;
    float m_inverseRate = 1.0f / 44100.0f;
    std::atomic<float> m_tempoFactor { 1.0f };
    std::atomic<float> m_speed { 1.0f };
    std::atomic<float> m_pitch { 0.0f };
    std::atomic<float> m_bendRange { 12.0f };
    std::atomic<float> m_bend { 0.0f };
    std::atomic<float> m_pitchOffset { 0.0f };
    std::atomic<float> m_totalPitch { 0.0f };
    std::atomic<float> m_grainStep { 0.001f };
    std::atomic<float> m_randomDepth { 0.0f };
    std::atomic<float> m_formant { 0.0f };
    std::atomic<float> m_formantKeyscale { 0.0f };
    std::atomic<float> m_transientFactor { 0.0f };
    std::atomic<float> m_start { 0.0f };
    std::atomic<int> m_mode { kPolyphonic };
    std::atomic<bool> m_mono { true };
    std::atomic<int> m_polyphony { 1 };
    std::atomic<bool> m_tempoSync { true };
    std::atomic<bool> m_selfSync { false };
    std::atomic<int> m_playMode { 0 };
    std::atomic<int> m_keyPan { 0 };
    float m_alternatingPan = 0.5f;
    std::uint32_t m_random = 0x2545F491u;
    ResonantFilterControls m_filter;
    std::atomic<float> m_keyTracking { 0.0f };
    std::atomic<float> m_levelGain { 1.0f };
    std::atomic<int> m_rootKey { 60 };
    std::atomic<int> m_changes { 0 };
    std::atomic<bool> m_analysisPending { false };
    EnvelopeParams m_filterParams;
    EnvelopeParams m_ampParams;
    MultiPointCurve m_levelCurve;
    MultiPointCurve m_panCurve;
    MonoNotes m_notes;
    bool m_previewLoad = false;
    bool m_sharedLoad = true;
    std::unique_ptr<float[]> m_scratch; // 2 × kScratchFrames, built with the part
    bool m_sustain = false;
    std::int32_t m_activity = 0;
};
