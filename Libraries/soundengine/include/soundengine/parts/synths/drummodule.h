#pragma once
// The drum deck's synth part: 16 pads (pad n answers note BaseKey + n,
// 48 + n by default), each playing two sample layers (A and B) through a
// voice of two oscillators: a slice of the layer's sample forwards or
// backwards, a state-variable filter, three envelope curves, a hold and an
// exponential release. Each pad's voices sum into a scratch buffer that runs
// through the pad's three effect slots, its two sends and its output (the
// part's own, or one of eight stream outputs) for half a second after the
// last voice ended.
//
// Messages: a record of status 0x10, 0x60 or 0x90 with a velocity above 0
// names a pad (another note is not handled) and becomes the last hit pad;
// a muted pad, or one outside a non-empty solo, plays nothing. Otherwise
// the hit counters are set, the pad's voices beyond its Poly and the other
// pads of its choke group are killed (they fall by 60 dB in 10 ms), and a
// voice starts. A 0x60 record whose float at byte 44 is negative is not
// handled; a positive one plays reversed. A note-off ends the hold; one of
// velocity 128 kills, as do controllers 120 and 123; a 0x30 record
// transposes by its two floats (±12 semitones plus the offset).
//
// Data: the layers' samples (by path through the patch's content cache),
// slices ('View' records), names, texts and curves by entry index; 'Zqls'
// and 'Zqms' list the loaded and the missing samples; 'Zqsd'/'Zqsr' relink;
// 9 auditions, 13 resets the kit, 26 stops a pad, 1543 makes a kit of a loop.
//
// Threads. midi and render run on the audio thread and allocate, lock and
// log nothing. setParameter derives into atomics and change counters; the
// effect slots take their values at the next block; requests acting on
// voices (kill all, stop pad, audition) are counters or flags the next
// block serves. A replaced sample goes to a ContentUnloadQueue that render
// empties only once no voice plays the item; the cache frees it on idle.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/pervoicefx.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqvoice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DrumModuleRandomizer;
class Sample;
class ZqStreamManager;

class DrumModule : public qkDSP, public ZqVoiceUser
{
public:
    // How long a killed or choked voice takes to fall by 60 dB.
    static constexpr float kKillSeconds = 0.01f;
    static constexpr int kPads = 16;
    // The note of pad 1 at the default base key.
    static constexpr int kFirstNote = 48;
    // The parameter table: globals 0..4, 81 rows a pad from 5 (pad rows, then
    // layers A and B from 43 and 62), 15 data entries a pad from 1301, then
    // DeGlitch, LengthOn and MAKE_KIT_FROM_LOOP at 1541..1543.
    static constexpr int kPadRows = 81;
    static constexpr int kLayerARows = 43;
    static constexpr int kLayerBRows = 62;
    static constexpr long kPublicParameters = 1301;
    static constexpr long kFirstDataEntry = 1301;
    static constexpr int kPadDataEntries = 15;
    static constexpr long kDeGlitch = 1541;
    static constexpr long kLengthOn = 1542;
    static constexpr long kMakeKitFromLoop = 1543;
    static constexpr long kParameterCount = 1544;
    enum Global : long { kBaseKey = 0, kPadSolo, kPitch, kCutoff, kDecay };
    // Pad-relative places d of the data entries (index 1301 + 15p + d).
    enum DataEntry : int {
        kWaveInfo = 0,
        kWave = 1,
        kView = 2,
        kName = 3,
        kPitchCurve = 4,
        kFilterCurve = 5,
        kAmpCurve = 6,
        kLayerEntries = 7,
        kLastPreset = 14
    };
    static const std::vector<qkParameterInfo>& parameterTable();
    // Folds a pad row or data entry to pad 1's index (5..85, 1301..1315) and
    // returns its pad; the globals and the trailing entries give pad 0 and
    // keep their index.
    static int padIndex(long& index) noexcept;
    // The entry index of a pad's layer data (layer 0 = A, 1 = B).
    static constexpr long dataEntry(int pad, int layer, int d) noexcept
    {
        return kFirstDataEntry + static_cast<long>(kPadDataEntries) * pad + kLayerEntries * layer + d;
    }
    static constexpr int kVoices = 32;
    // A pad's sample by path (layer A): data id kPadSamplePath + pad, a
    // zero-terminated UTF-8 path read through the sample loader.
    static constexpr long kPadSamplePath = 0x200;
    static constexpr long kStopAll = qkFourCC("Zqzz");
    // getData: the last hit pad (int32) once, then −1 until the next hit.
    static constexpr long kLastHitPad = 17;
    // getData: the display layout (five int32) and the hit counters (16 int32
    // each, counted down by one on every read); setData('PADs') zeroes them.
    static constexpr long kDisplayInfo = qkFourCC("CADi");
    static constexpr long kDisplayHits = qkFourCC("CADs");
    static constexpr long kPadHits = qkFourCC("PADs");
    // setData ids of the kit side.
    static constexpr long kAudition = 9; // 8-byte note record
    static constexpr long kEqCurve = 10; // {int32 pad, int32 slot, float* points, int32 count}
    static constexpr long kResetKit = 13;
    static constexpr long kSelectPad = 18; // int32; getData 22 gives its play positions
    static constexpr long kPlayPositions = 22;
    static constexpr long kIgnoreLoops = 23;
    static constexpr long kKeepNoPath = 24;
    static constexpr long kMaxSampleSeconds = 25; // float32
    static constexpr long kStopPad = 26; // int32 pad
    static constexpr long kLoadedSamples = qkFourCC("Zqls");
    static constexpr long kMissingSamples = qkFourCC("Zqms");
    static constexpr long kPatchSettings = qkFourCC("Zqps");
    static constexpr long kContentDeleted = qkFourCC("Zqsd");
    static constexpr long kContentRelocated = qkFourCC("Zqsr");
    // getData: the randomizer (a DrumModuleRandomizer*; the length is its size).
    static constexpr long kRandomizer = qkFourCC("rand");
    // The View record: slice start and end (float64 fractions), marker 1; the
    // 64-byte display record getData gives begins with them.
    static constexpr long kViewMinBytes = 20;
    static constexpr long kViewBytes = 64;
    // Paths and texts longer than this are refused.
    static constexpr long kMaxTextBytes = 4096;

    // One pad's sample: interleaved floats.
    struct PadSample {
        std::vector<float> data;
        int channels = 1;
        long frames = 0;
        float sampleRate = 44100.0f;
        // A loop: its last frame and its length in frames (0: none).
        int loopEnd = 0;
        int loopLength = 0;
    };
    // Loads a sample file for a path when the patch has no content cache
    // (tools, tests); null when the file cannot be read.
    using SampleLoader = std::unique_ptr<PadSample> (*)(const char* path);

    // Voices come from the patch's voice pool; without a patch from `manager`,
    // or without one from a pool of the module's own.
    DrumModule(qkDSP_Parent* parent, qkStreamInfo* streamInfo, ZqVoiceManager* manager = nullptr);
    ~DrumModule() override;

    // Control side: puts the sample on the pad's layer (0 = A, 1 = B) with
    // the whole slice (null clears it); false for a pad or layer out of range.
    bool setPadSample(int pad, std::unique_ptr<PadSample> sample, int layer = 0);
    // The reader of paths when the patch has no content cache.
    void setSampleLoader(SampleLoader loader) noexcept { m_loader = loader; }
    // The send and output buses without a patch (rigs, tools); a patch hands its own.
    void setStreamManager(ZqStreamManager* streams) noexcept { m_streams = streams; }
    DrumModuleRandomizer* randomizer() const noexcept { return m_randomizer.get(); }
    // Random start's generator (tests seed it).
    void seedRandom(std::uint32_t seed) noexcept { m_random.setSeed(seed); }
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    // Indices outside the table are ignored.
    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* streamInfo) override;
    // The note pad 1 answers (BaseKey); pad p answers this + p.
    int baseKey() const noexcept { return m_baseKey.load(std::memory_order_relaxed); }
    // What setParameter derived from a pad row (0..42) or a layer row (0..18
    // of layer 0 = A, 1 = B): gains, pitch terms (natural log), integers as
    // floats; 0 for a row outside the table.
    float padValue(int pad, int row) const noexcept;
    float layerValue(int pad, int layer, int row) const noexcept;
    // The global pitch and cut-off offsets (natural log) and decay scale.
    float globalValue(long row) const noexcept;
    // The pitch-bend transposition of the last 0x30 record (natural log).
    float transposition() const noexcept { return m_transposition; }
    std::uint32_t muteMask() const noexcept { return m_muteMask.load(std::memory_order_relaxed); }
    std::uint32_t soloMask() const noexcept { return m_soloMask.load(std::memory_order_relaxed); }
    // The pad the last note record named (even a muted one); -1 before any.
    int lastHitPad() const noexcept { return m_lastHitPad.load(std::memory_order_relaxed); }
    // A layer's slice (fractions of its sample).
    double sliceStart(int pad, int layer) const noexcept;
    double sliceEnd(int pad, int layer) const noexcept;
    // Changes of a wave, a view or the kit so far.
    int dataChanges() const noexcept { return m_dataChanges.load(std::memory_order_relaxed); }

    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    void idle() override;

    // Voices sounding now (audio thread or while nothing renders).
    int activeVoices() const noexcept { return numVoices(); }
    // A killed voice fades out (5 % every 32 frames) rather than going at once.
    void killVoice(ZqVoice* voice, float* report) noexcept override;
    // Whether a voice record fits the pool's blocks; when not, the module plays nothing.
    bool voicesFit() const noexcept { return m_recordFits; }

    // Kit side (control thread).
    void makeKitFromLoop(const char* path, int length);
    // Retargets a pad preset text: every "<X" and "</X" with X in A..Q becomes pad's letter.
    static void setDestPadInPresetData(char* text, int length, int pad) noexcept;
    static char* getWaveCopyBuffer() noexcept;
    static void setWaveCopyBuffer(const char* path) noexcept;

    // One sample oscillator of a voice (a layer). Plain data: it lives in the voice record.
    struct Osc {
        int countdown = 0;
        int layer = 0;
        const Sample* sample = nullptr;
        const float* floats = nullptr; // the frames, one of the two
        const std::int16_t* shorts = nullptr;
        bool playing = false; // false: silent
        bool ended = false; // past the sample's end: reading zeros
        bool reverse = false;
        bool filterOn = true;
        int mode = 0;
        int channels = 1;
        int frames = 0;
        int index = 0;
        int endIndex = 0;
        int step = 1;
        int loopLength = 0;
        float phase = 0.0f;
        float increment = 0.0f;
        float logPitchBase = 0.0f;
        float pitchEnvVel = 1.0f;
        float previous[2] = {};
        float smoothedCutoff = 0.0f;
        float cutoffOffset = 0.0f;
        float filterEnvVel = 1.0f;
        float smoother[2] = {};
        float smootherCoef = 1.0f;
        float band[2] = {};
        float low[2] = {};
        float input[2] = {};
        float fc = 1.0f;
        float damping = 1.0f;
        float hpMix = 0.0f;
        float fadeIn = 1.0f;
        float fadeStep = 0.0f;
        float amplitude = 0.0f;
        float decay = 1.0f;
        float gain[2] = {};
        float gainStep[2] = {};
        float pan = 0.5f;
        double envTime = 0.0;
        double envStep = 0.0;
        MultiPointCurveReader curves[3];
    };
    // One sounding hit of a pad: two oscillators, a hold and the decay; it
    // lives in a block of the voice pool (trivially destructible).
    struct Voice {
        bool active = false;
        bool killed = false;
        int note = 0;
        int pad = 0;
        int group = 0;
        std::uint32_t seenChange = 0;
        int hold = 0;
        float velocityFactor = 1.0f;
        std::uint64_t started = 0; // start order: higher is newer
        Osc osc[2];
    };

private:
    static constexpr int kPadOwnRows = 43;
    static constexpr int kLayerRows = 19;
    static constexpr int kSlots = 3;

    // A layer's data side: what the host set, read by note-ons on the audio thread.
    struct Layer {
        std::atomic<Sample*> sample { nullptr };
        std::atomic<double> sliceStart { 0.0 };
        std::atomic<double> sliceEnd { 1.0 };
        std::string path; // a stored path (a sample that failed to load)
        std::string info;
        std::string name;
        MultiPointCurve curves[3]; // pitch, filter, amplitude
    };
    struct Slot {
        PerVoiceFxParams params;
        PerVoiceFX fx;
        std::array<float, PerVoiceFxParams::kValues> values {};
        bool active = false;
    };
    // The audio side of a pad: effect slots, tail and ramped gains.
    struct PadMix {
        std::array<Slot, kSlots> effects;
        std::uint32_t seenFxChange = ~0u;
        long tail = 0;
        float level = 0.0f;
        float sends[2] = {};
    };

    std::unique_ptr<PadSample> loadWithLoader(const char* path) const;
    // The cache's item of the path, or one read through the loader; null when it cannot be read.
    Sample* loadSample(const char* path);
    bool setWave(int pad, int layer, const char* path, long size, long id);
    void installSample(int pad, int layer, Sample* sample);
    bool setView(int pad, int layer, const void* data, long size);
    const char* viewRecord(int pad, int layer, long& size);
    bool relink(const char* oldPath, const char* newPath);
    void resetKit();
    const char* sampleList(bool missing, long& size);
    bool setLayerText(std::string& text, const void* data, long size);
    const char* textOf(const std::string& text, long& size) const noexcept;
    void notifyData(long id);

    void startVoice(int pad, const unsigned char* record, int length) noexcept;
    void killNote(int note) noexcept; // −1: every voice
    void killVoice(Voice& voice) noexcept;
    void cutForPolyAndGroup(int pad, int note) noexcept;
    void oscNoteOn(Osc& osc, int pad, int layer, const unsigned char* record, bool slice, float vel) noexcept;
    void oscUpdate(Osc& osc, int pad) noexcept;
    float oscRender(Osc& osc, int pad, float* buffer, int frames) noexcept;
    float decayMultiplier(const Voice& voice) const noexcept;
    // The voice's level after the block (its two oscillators' amplitudes); 0 once it has ended.
    float renderVoice(Voice& voice, float* buffer, int frames) noexcept;
    void mixPad(int pad, float** outputs, long frames, long& flags, long offset) noexcept;
    void applyEffectValues(int pad) noexcept;
    ZqContent* content() const noexcept { return m_content; }

    void derivePadRow(int pad, int row, float v, int integer) noexcept;
    void deriveLayerRow(int pad, int layer, int row, float v, int integer) noexcept;
    // Counts the hits down on a read and copies them for the caller.
    const char* readHits(std::array<std::atomic<std::int32_t>, kPads>& hits, long& size) noexcept;

    std::atomic<int> m_baseKey { kFirstNote };
    std::atomic<std::uint32_t> m_muteMask { 0 };
    std::atomic<std::uint32_t> m_soloMask { 0 };
    std::atomic<int> m_lastHitPad { -1 };
    std::atomic<int> m_lastHitReport { -1 };
    std::array<std::atomic<std::int32_t>, kPads> m_padHits {};
    std::array<std::atomic<std::int32_t>, kPads> m_displayHits {};
    std::array<std::int32_t, kPads> m_hitsRead {};
    std::int32_t m_intRead = 0;
    float m_floatRead[2] = {};
    std::uint64_t m_voiceStarts = 0;
    std::atomic<std::uint32_t> m_stopAllRequests { 0 };
    std::uint32_t m_stopAllTaken = 0;
    std::array<std::atomic<std::uint32_t>, kPads> m_stopPadRequests {};
    std::array<std::uint32_t, kPads> m_stopPadTaken {};
    std::atomic<std::int32_t> m_audition { 0 };
    std::atomic<bool> m_lengthOn { false };
    std::atomic<bool> m_partSends { true };
    std::atomic<bool> m_partOutputs { true };
    std::array<std::atomic<float>, 5> m_global {};
    std::array<std::array<std::atomic<float>, kPadOwnRows>, kPads> m_padValues {};
    std::array<std::array<std::array<std::atomic<float>, kLayerRows>, 2>, kPads> m_layerValues {};
    std::array<std::atomic<std::uint32_t>, kPads> m_padChanges {};
    std::array<std::atomic<std::uint32_t>, kPads> m_fxChanges {};
    float m_rate = 44100.0f;
    float m_killDecay = 0.5f; // per 32 frames, set by reset
    float m_transposition = 0.0f;
    float m_dezip = 32.0f / 44100.0f;
    long m_tailLength = 22050;
    std::array<std::array<Layer, 2>, kPads> m_layers;
    std::array<PadMix, kPads> m_mix;
    // The records of this module's voices in the pool, in list order.
    class VoiceRange
    {
    public:
        class Iterator
        {
        public:
            explicit Iterator(ZqVoice* voice) noexcept
                : m_voice(voice)
            {
            }
            Voice& operator*() const noexcept { return *ZqVoiceSlot::record<Voice>(m_voice); }
            Iterator& operator++() noexcept
            {
                m_voice = m_voice->nextOfUser;
                return *this;
            }
            bool operator!=(const Iterator& other) const noexcept { return m_voice != other.m_voice; }

        private:
            ZqVoice* m_voice;
        };
        explicit VoiceRange(ZqVoice* first) noexcept
            : m_first(first)
        {
        }
        Iterator begin() const noexcept { return Iterator(m_first); }
        Iterator end() const noexcept { return Iterator(nullptr); }

    private:
        ZqVoice* m_first;
    };
    VoiceRange records() const noexcept { return VoiceRange(ZqVoiceUser::m_voices); }
    // Returns the voices that ended (marked inactive) to the pool.
    void freeEnded() noexcept;
    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    bool m_recordFits = true;
    FloatBuffer m_scratch;
    ZqRandom m_random;
    SampleLoader m_loader = nullptr;
    ZqStreamManager* m_streams = nullptr;

    // Replaced samples wait here until no voice plays them; the patch's cache
    // (or our own without a patch) frees them on its idle thread.
    ContentUnloadQueue m_unload;
    std::unique_ptr<ZqContent> m_ownContent;
    ZqContent* m_content = nullptr;

    // The data side (control thread).
    std::atomic<int> m_dataChanges { 0 };
    std::atomic<int> m_selectedPad { 0 };
    std::atomic<float> m_playPositions[2] = { { -1.0f }, { -1.0f } };
    std::int32_t m_value19 = 1;
    std::int32_t m_value20 = 1;
    bool m_ignoreLoops = false;
    bool m_keepNoPath = false;
    float m_maxSampleSeconds = 1e11f;
    unsigned char m_view[kViewBytes] = {};
    std::array<std::string, kPads> m_lastPreset;
    // Per-instance entries of the effect parameter rows: their names follow the slot's type.
    std::vector<qkParameterInfo> m_fxInfo;
    std::vector<std::string> m_fxNames;
    std::unique_ptr<DrumModuleRandomizer> m_randomizer;
};
