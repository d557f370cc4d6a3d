#pragma once
// A loop player that cuts a loaded loop into beat-aligned slices and plays
// one slice a note (note 48 the first): each voice reads its slice at a
// pitch-derived rate (pitch and speed change together), forward, reversed to
// end on its beat, or lengthened by playing back from a turnaround point,
// through a resonant multimode filter with its own envelope and an amplitude
// envelope. A preview steps through the slices at the stream's tempo or the
// loop's own.
//
// Threads. setData (loading, slice edits), getData and setParameter run on
// the host side; render and midi on the audio thread. The slice list is
// never changed in place: an edit publishes a new list with a higher epoch,
// render acknowledges the epoch it reads, and a retired list is freed (on the
// host side) only once render has acknowledged a later one. Voices copy what
// they need of a slice at note-on, so they never hold a list. Render and midi
// allocate, lock and log nothing.

#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/dsp/samplestretcher.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/resonantfilter.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Sample;
class WriteSMF;
struct ZqNoteOn;

class SlicePlayer : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kParameters = 36;
    static constexpr long kPublicParameters = 29;
    enum Parameter : int {
        kPitch = 0,
        kFine = 1,
        kBendRange = 2,
        kPitchEnvDepth = 3,
        kPolyphony = 4,
        kStart = 5,
        kExtension = 6,
        kFiltOn = 7,
        kFiltMode = 8,
        kCutoff = 9,
        kReso = 10,
        kFiltAttack = 11,
        kFiltHold = 12,
        kFiltDecay = 13,
        kFiltSustain = 14,
        kFiltRelease = 15,
        kFiltEnvDepth = 16,
        kFiltEnvVel = 17,
        kAttack = 18,
        kHold = 19,
        kDecay = 20,
        kSustain = 21,
        kRelease = 22,
        kLevel = 23,
        kVelSens = 24,
        kLow = 25,
        kMid = 26,
        kHigh = 27,
        kSnap = 28,
        kContentInfo = 29,
        kContent = 30,
        kSliceInfo = 31,
        kOriginalTempo = 32,
        kPreviewInSync = 33,
        kPreviewLooped = 34,
        kUseRootNote = 35,
    };
    // Data ids besides the text parameters.
    enum DataId : long {
        kLoopLength = 37,
        kPlayOnce = 38,
        kPreview = 39,
        kSliceView = 44,
        kOverview = 40,
        kExport = 41,
        kExportAll = 42,
        kApplyOriginalTempo = 43,
        kSplit = 45,
        kRecomputeTail = 47,
        kRemoveBoundary = 48,
        kReplaceSlice = 49,
        kSendReset = 50,
        kReload = 51,
        kCrop = 52,
    };
    // Slice texts: versions and slice counts read, and the bytes at most.
    static constexpr int kFirstTextVersion = 30, kLastTextVersion = 39;
    static constexpr int kMostTextSlices = 1000;
    static constexpr long kMostTextBytes = 1L << 20;
    // The MIDI export's buffer: an export that does not fit fails.
    static constexpr int kExportBytes = 2048;
    static constexpr int kPreviewNote = '.';
    static constexpr int kReverseNote = '/';
    static constexpr int kFirstSliceNote = 48;
    static constexpr int kActivityLevels = 14;

    // One slice: the layout is the payload of data id 49 and the element of
    // the list the slice view points to.
    struct Slice {
        float uBeat = 0.0f;
        std::int32_t cue = 0;
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::int32_t rev = 0;
        float tail = 0.0f;
        std::int32_t tag = 1;
        std::uint8_t mute = 0;
        std::uint8_t reserved = 0;
        std::uint8_t padding[2] = {};
        float pitch = 0.5f;
        float cutoff = 1.0f;
        float resonance = 0.0f;
        float decay = 1.0f;
        float lev = 0.5f;
        float pan = 0.5f;
        Sample* sample = nullptr;
    };
    static_assert(sizeof(Slice) == 64, "the slice record is 64 bytes");

    // count + 1 slices (the closing one holds the total beats) and the epoch
    // it was published with.
    struct SliceList {
        std::vector<Slice> slices;
        int count = 0;
        std::uint64_t epoch = 0;
        std::uint64_t retiredAt = 0;
    };

    // What a voice needs of the part, copied per voice at note-on or read per block.
    struct Voice {
        int note = 0;
        int state = 4;
        SlicePlayer* part = nullptr;
        const Sample* sample = nullptr;
        SampleStretcher stretcher;
        int holdCountdown = 0;
        bool chokable = false;
        bool choke = false;
        int seenChanges = 0;
        float baseRate = 1.0f;
        float rate = 1.0f;
        float cutoffOffset = 0.0f;
        float resonance = 0.0f;
        int controlCountdown = 0;
        ResonantFilter filter;
        float stepGainDivisor = 1.0f;
        float dc[2] = {};
        float dcCoefficient = 0.0f;
        Envelope filterEnvelope;
        Envelope ampEnvelope;
        float voiceGain = 1.0f;
        float gainLevel = 1.0f;
        float pan = 0.5f;
        float leftGain = 0.0f, rightGain = 0.0f, leftStep = 0.0f, rightStep = 0.0f;
        int crossfade = 0;
        int lengthening = 0;
        int preDelay = 0;
        bool reverse = false;
        bool ended = false;

        void noteOn(const unsigned char* record, const Slice& slice, SlicePlayer& owner) noexcept;
        void noteOff(bool kill) noexcept;
        // Adds into the outputs; false once the voice has ended.
        bool render(float* left, float* right, long frames) noexcept;
        // The turnaround or the final fade when the stretcher stops early; false at the end.
        bool extendSlice() noexcept;
        bool usingContent(const ZqContentItem* item) const noexcept;

    private:
        void controlStep() noexcept;
    };

    // Without a patch (tools, tests) `manager` and `content` stand in for the patch's.
    SlicePlayer(
        qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr, ZqContent* content = nullptr);
    ~SlicePlayer() override;
    SlicePlayer(const SlicePlayer&) = delete;
    SlicePlayer& operator=(const SlicePlayer&) = delete;
    static int voiceBytes() noexcept;

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    using qkDSP::midi;
    void setParameter(long index, float value) override;
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    void recalcPitchPlusBend() noexcept;
    // Host side: loads then read only a file's preview length from the content cache.
    void setPreviewLoad(bool on) noexcept { m_previewLoad = on; }
    // Host side: publishes `slices` (count + 1 records) as the new list.
    void setNewSliceList(std::vector<Slice> slices, int count);
    void triggerPreviewSlice(bool play) noexcept;

    // Host side: the current list (valid until the next list change but one).
    const SliceList* sliceList() const noexcept { return m_list.load(std::memory_order_acquire); }
    int sliceCount() const noexcept;
    const Sample* sample() const noexcept { return m_sample; }
    // Lists retired and not yet freed (host side).
    std::size_t retiredLists() const noexcept { return m_retired.size(); }
    std::uint64_t acknowledgedEpoch() const noexcept { return m_acknowledged.load(std::memory_order_acquire); }
    bool previewRunning() const noexcept { return m_previewCountdown >= 0; }
    int lastStartedSlice() const noexcept { return m_view.lastStarted.load(std::memory_order_relaxed); }
    // The rate factor UseRootNote gives a sample of root key `key` (semitones).
    static int rootNoteShift(int key) noexcept;
    // Clamps an outside slice into the sample: false for one that is not a number.
    static bool sanitize(Slice& slice, int frames) noexcept;

    // Slice editing (host side): each change publishes a new list.
    const char* sliceText(long& length);
    bool readSliceText(const char* text, long length);
    // Reads a slice text into count + 1 slices of `sample` (its frames bound
    // them; none: 0). False, and `slices` untouched, for a text it refuses.
    static bool parseSliceText(const std::string& text, Sample* sample, std::vector<Slice>& slices, int& count);
    void applyOriginalTempo();
    void recomputeTail(int index);
    bool split(double x);
    bool removeBoundary(double x);
    bool crop(double a, double b);
    // Min/max columns of the slices in the view [start, start + length) (fractions of the total beats).
    void renderWaveformOverview(double start, double length, int mode, int points, WaveformOverview::MinMax* out);
    // The list as a standard MIDI file (id 41 stops at note 127); null without slices or when it does not fit.
    const char* exportMidi(bool stopAtLastNote, long& length);
    float loopTempo() const noexcept { return m_loopTempo; }
    float loopLength() const noexcept { return m_loopLength; }

private:
    bool loadContent(const char* path);
    void clearContent();
    bool relocate(const ZqContent::SampleToRelocate& record, bool deleted);
    const char* sampleList(const std::string& path, long& length) const;
    void retireList(const std::vector<Slice>& slices, int count);
    void freeAcknowledgedLists();
    void startSlice(const unsigned char* record);
    void feedActivity(int index, int count, int velocity) noexcept;
    void stepActivity() noexcept;
    void releaseVoices(int note, bool kill) noexcept;
    static Voice* recordOf(ZqVoice* voice) noexcept;

    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    bool m_recordFits = false;
    ZqContent* m_content = nullptr;
    Sample* m_sample = nullptr;
    std::string m_infoText;
    std::string m_missingPath;
    std::string m_textReply;
    std::string m_sliceText; // the last answer of getData(31)
    std::string m_pendingSliceText; // a slice text that waits for missing content
    std::unique_ptr<WriteSMF> m_export; // the last MIDI export
    ContentUnloadQueue m_unload;

    std::atomic<SliceList*> m_list { nullptr };
    std::vector<std::unique_ptr<SliceList>> m_retired;
    std::unique_ptr<SliceList> m_current;
    std::uint64_t m_nextEpoch = 1;
    std::atomic<std::uint64_t> m_acknowledged { 0 };

    // The slice-view record as the part's own fields (88 bytes).
    struct SliceView {
        const Slice* list = nullptr;
        std::int32_t count = 0;
        std::atomic<std::int32_t> lastStarted { -1 };
        std::int32_t reserved0 = -1;
        double viewStart = 0.0;
        double viewLength = 1.0;
        std::int32_t overviewPoints = 0;
        std::int32_t overviewMode = 0;
        std::int32_t changes = 0;
        std::uint8_t reserved1 = 0;
        std::int32_t reserved2 = 0;
        double startFraction = 0.0;
        double endFraction = 1.0;
        std::int32_t reserved3 = 0;
    } m_view;

    float m_loopTempo = 120.0f;
    // Written by loading, read by note-ons.
    std::atomic<double> m_loopFramesPerBeat { 22050.0 };
    std::atomic<int> m_crossfade { 0 };
    float m_loopLength = 32.0f;

    std::atomic<std::int32_t> m_activity[kActivityLevels] = {};
    std::int32_t m_activityReply[kActivityLevels] = {};
    std::int32_t m_keyCount = 0;

    float m_inverseRate = 1.0f / 44100.0f;
    float m_sampleRate = 44100.0f;
    // Derived state: written on the host side, read on the audio thread.
    std::atomic<float> m_pitch { 0.0f };
    std::atomic<float> m_bendRange { 12.0f };
    std::atomic<float> m_bend { 0.0f };
    std::atomic<float> m_pitchOffset { 0.0f };
    std::atomic<float> m_pitchRatio { 1.0f };
    std::atomic<float> m_pitchEnvDepth { 0.0f };
    ResonantFilterControls m_filter;
    std::atomic<float> m_levelGain { 0.5f };
    std::atomic<bool> m_useRootNote { false };
    std::atomic<float> m_start { 0.0f };
    std::atomic<bool> m_tagOn[3] = { { true }, { true }, { true } };
    bool m_previewLoad = false;
    std::atomic<bool> m_previewInSync { true };
    std::atomic<bool> m_previewLooped { true };
    std::atomic<int> m_changes { 0 };
    // The voice limit, applied by render (the voice list is the audio thread's).
    std::atomic<int> m_polyphony { 8 };
    EnvelopeParams m_filterParams;
    EnvelopeParams m_ampParams;

    // Preview and one-shot state (audio thread; requests from the host side).
    int m_previewNext = -1;
    long m_previewCountdown = -1;
    int m_previewVelocity = 100;
    std::atomic<int> m_pendingOneShot { 0 };
    std::atomic<int> m_pendingPreview { 0 };
    bool m_reverseLatch = false;
};
