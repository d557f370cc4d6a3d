#pragma once
// One pad of the sampler deck: one sample from the patch's content cache,
// started and stopped by its Play parameter on the deck's beat grid, looped
// or played once, kept in time with the deck's tempo (repitched by the
// speed the tempo asks for), transposed, filtered, enveloped, levelled and
// panned. Its one voice (DJStretcher::Voice, djstretchervoice.h) lives in a
// block of the patch's voice pool.
//
// Threads. Parameters, MIDI, data blocks and loads come from the control
// side; render runs on the audio thread and only tries `voiceLock` (a block
// in which a load holds it renders silence); idle finishes a load. Values
// render reads are atomics; requests to the render thread are atomic flags
// it clears once it acted on them. Voices are taken from and given back to
// the shared pool only on the audio thread (loads and MIDI raise requests).
// render allocates, locks and logs nothing; faults found there are counted
// and logged from idle.

#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/dj/padcalc.h"
#include "soundengine/parts/dj/padkitengine.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Sample;
class ZqPatch;

class DJStretcher : public qkDSP, public ZqVoiceUser
{
public:
    class Voice;

    enum Parameter : int {
        kPlay = 0,
        kRunning,
        kTempoSync,
        kBeatAlign,
        kOneShotQuant,
        kStartMode,
        kStopMode,
        kLoopMode,
        kUserMode,
        kPitch,
        kBendRange,
        kGrooveDepth,
        kSpeed,
        kWindow,
        kTransients,
        kRandom,
        kFormant,
        kKeyFormant,
        kStart,
        kMode,
        kFiltOn,
        kFiltMode,
        kCutoff,
        kReso,
        kFiltAttack,
        kFiltHold,
        kFiltDecay,
        kFiltSustain,
        kFiltRelease,
        kFiltEnvDepth,
        kFiltEnvVel,
        kFiltKey,
        kAttack,
        kHold,
        kDecay,
        kSustain,
        kRelease,
        kLevel,
        kSilent,
        kVelSens,
        kKeyPan,
        kPlayPos,
        kGlobalQuant,
        kTest,
        kContentInfo,
        kContent,
        kViewData,
        kLevelCurve,
        kPanCurve,
        kTempo,
        kBarLength,
        kLength,
        kParameters, // 52
    };
    static constexpr long kPublicParameters = 44;

    // Data ids besides the parameter numbers.
    static constexpr long kIdOverview = 55;
    static constexpr long kIdResetView = 56;
    static constexpr long kIdFramesToStart = 57;
    static constexpr long kIdCanLoop = 58;
    static constexpr long kIdLastLoaded = 59;
    static constexpr long kIdStart = 60;
    static constexpr long kIdKillAll = 61;
    static constexpr long kIdStop = 62;
    static constexpr long kIdStopAt = 63;
    static constexpr long kIdChangePending = 64;
    static constexpr long kIdLoadFromFile = 65;
    static constexpr long kIdDropStart = 66;
    static constexpr long kIdHasSample = 67;
    static constexpr long kIdLoopBeats = 53;
    static constexpr long kIdSixteenths = 54;
    static constexpr int kRegionBlockBytes = 104;
    static constexpr int K_RATE = 32;
    // Frames the voice renders in one piece (its work buffers).
    static constexpr int kChunk = 256;

    DJStretcher(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~DJStretcher() override;

    void setParameter(long index, float value) override;
    float getParameter(long index) const override;
    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    long midi(const unsigned char* message) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double value) override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void idle() override;
    void killVoice(ZqVoice* voice, float* report) noexcept override;
    void stealVoice(ZqVoice* voice) noexcept override;
    void freeVoice(ZqVoice* voice) noexcept override;

    // Inspection, for the sampler and tests.
    bool hasSample() const noexcept { return m_sample != nullptr; }
    bool playing() const noexcept { return m_playing.load(std::memory_order_relaxed); }
    double loopBeats() const noexcept { return m_loopBeats.load(std::memory_order_relaxed); }
    double speed() const noexcept { return m_speed.load(std::memory_order_relaxed); }
    float totalPitch() const noexcept { return m_totalPitch.load(std::memory_order_relaxed); }
    float pitchSemitones() const noexcept { return m_pitchSemitones.load(std::memory_order_relaxed); }
    int rootKey() const noexcept { return m_rootKey; }
    bool elastiqueOn() const noexcept { return m_elastiqueOn.load(std::memory_order_relaxed); }
    bool drumMode() const noexcept { return m_drumMode.load(std::memory_order_relaxed); }
    int internalMode() const noexcept { return m_internalMode.load(std::memory_order_relaxed); }
    float levelGain() const noexcept { return m_levelGain.load(std::memory_order_relaxed); }
    int changeCounter() const noexcept { return m_changeCounter.load(std::memory_order_relaxed); }
    float nextPanOffset() noexcept;
    // Analyses a load had to compute (a cached or shared sample computes none).
    int analysesRun() const noexcept { return m_analysesRun; }
    // Frames of the voice's position, −1 without a voice.
    double voicePosition() const noexcept { return m_voicePosition.load(std::memory_order_relaxed); }
    // Faults the audio thread met (a bad value ends the voice silently).
    long renderFaults() const noexcept { return m_renderFaults.load(std::memory_order_relaxed); }
    bool freezing() const noexcept { return m_freezing.load(std::memory_order_relaxed); }
    bool sustainHeld() const noexcept { return m_sustainHeld.load(std::memory_order_relaxed); }
    // The voice's state (0 dead, 1 releasing, 2 held, 4 sounding), −1 without one.
    int voiceState() const noexcept { return m_voiceState.load(std::memory_order_relaxed); }
    // Semitones the voice was retuned by (MIDI 0x2), 0 without a voice.
    float voiceRetune() const noexcept { return m_voiceRetune.load(std::memory_order_relaxed); }
    // The voice's weight of the unstretched reader (0..1), 0 without a voice.
    float voiceCrossfade() const noexcept { return m_voiceXfade.load(std::memory_order_relaxed); }

    // The engine a voice plays through, chosen at its start by the pad's
    // mode: the grain engine (Polyphonic to Cyclic), the time-stretch kit
    // (the kit's user mode, once idle has built its instance), or the
    // plain reader (Varispeed).
    enum class Engine { Repitch, Grain, Kit };
    Engine voiceEngine() const noexcept { return m_voiceEngine.load(std::memory_order_relaxed); }
    bool kitReady() const noexcept { return m_kitReady.load(std::memory_order_acquire); }
    const PadStretchKit& stretchKit() const noexcept { return *m_kit; }

private:
    void apply(long index, float value);
    void applyUserMode(float value);
    void applyTempo(float value);
    void applyBarLength(float value);
    void recalcPitch() noexcept;
    void updateSpeed() noexcept;
    void playRequest(float value);
    int load(const char* path, long length, bool fromFile);
    bool relocate(const ZqContent::SampleToRelocate* record, bool withLength);
    bool setRegionBlock(const void* data, long length);
    void fillRegionBlock();
    ZqContent* content() const noexcept;
    int choiceIndex(long index, int items) const noexcept;
    double sampleSeconds() const noexcept;

    // Render thread.
    void changePlayState() noexcept;
    void startVoice(double startFrame, bool fadeIn) noexcept;
    double framesToPlayChange(bool forStop) const noexcept;
    double syncedPosition(bool start, bool soft) const noexcept;
    void renderVoices(float* left, float* right, long frames) noexcept;
    Voice* voice() const noexcept;
    void releaseVoices(bool fast) noexcept;
    void serveVoiceRequests() noexcept;
    void resyncHard() noexcept;
    void moveVoiceTo(double fraction) noexcept;
    void applyFreeze(float* left, float* right, long frames) noexcept;
    void startFreeze() noexcept;
    void resetFreeze();
    void applyFilterMode() noexcept;
    void resetEnvelopes();
    // Idle side: builds or drops the kit instance for the pad's mode.
    void serveKit();
    void dropKit();
    // The pitch the kit instance is built for: the pad's and the sample's.
    float kitPitch(const Sample& sample) const noexcept;
    ZqContent* m_ownContent = nullptr;
    Sample* m_sample = nullptr;
    std::string m_pendingPath;
    std::string m_infoText;
    std::string m_lastLoadedPath;
    int m_rootKey = 60;
    ContentUnloadQueue m_unloadQueue;
    int m_analysesRun = 0;

    // Region, as fractions.
    double m_regionStart = 0.0;
    double m_regionEnd = 1.0;
    double m_loopLength = 0.0;
    double m_loopEnd = 1.0;
    double m_viewStart = 0.0;
    double m_viewEnd = 1.0;
    std::atomic<double> m_playPosition { -1.0 };
    std::atomic<int> m_changeCounter { 0 };
    std::vector<char> m_regionBlock;
    std::atomic<bool> m_canLoop { true };
    std::atomic<int> m_playMode { 1 };

    // Tempo.
    std::atomic<double> m_loopBeats { 4.0 };
    float m_sixteenths = 16.0f;
    double m_loopBeatsReply = 4.0;
    std::atomic<double> m_tempoRatio { 1.0 / 120.0 };
    std::atomic<bool> m_tempoChanged { true };
    double m_activeLoopBeats = 4.0;
    std::atomic<double> m_activeTempoRatio { 1.0 / 120.0 };

    // Pitch, speed and output.
    std::atomic<float> m_pitchSemitones { 0.0f };
    std::atomic<int> m_bendRange { 0 };
    std::atomic<float> m_bend { 0.0f };
    std::atomic<float> m_pitchOffset { 0.0f };
    std::atomic<float> m_totalPitch { 0.0f };
    std::atomic<double> m_speed { 1.0 };
    std::atomic<float> m_levelGain { 0.0f };
    std::atomic<int> m_keyPanIndex { 0 };
    float m_keyPanSign = 0.5f;
    ZqRandom m_panRandom; // the random key pan, on the same thread as m_keyPanSign
    std::atomic<bool> m_elastiqueOn { false };
    std::atomic<bool> m_drumMode { false };
    std::atomic<int> m_internalMode { 0 };
    std::atomic<bool> m_noStretch { true };
    std::atomic<bool> m_noStretchChanged { false };
    // Mode changes and resets restart a sounding voice at its synced position.
    std::atomic<bool> m_voiceRestartRequest { false };
    std::atomic<float> m_startOffset { 0.0f };
    // Counts every setParameter; the voice applies new settings when it moved.
    std::atomic<int> m_paramChanges { 0 };

    // Filter, envelopes and curves.
    std::atomic<bool> m_filterOn { false };
    std::atomic<int> m_filterMode { 0 };
    std::atomic<float> m_cutoffLog { 0.0f };
    float m_cutoffSmoothed = 0.0f; // render thread
    std::atomic<float> m_damping { 0.0f };
    std::atomic<float> m_filterEnvDepth { 0.0f };
    std::atomic<float> m_filterKeytrack { 0.0f };
    EnvelopeParams m_filterEnvelope;
    EnvelopeParams m_ampEnvelope;
    MultiPointCurve m_levelCurve;
    MultiPointCurve m_panCurve;
    long m_releaseTail = 441; // frames a voice sounds on after its data ended

    // MIDI requests served at the next block.
    std::atomic<bool> m_sustainHeld { false };
    std::atomic<bool> m_sustainReleaseRequest { false };
    std::atomic<bool> m_allSoundOffRequest { false };
    std::atomic<int> m_allNotesOffRequest { 0 }; // 1 release, 2 hold
    std::atomic<float> m_retunePending { 0.0f };

    // Freeze at tempo 0: the last 100 ms in two buffer pairs.
    std::atomic<bool> m_freezing { false };
    std::atomic<bool> m_freezeStartRequest { false };
    std::atomic<float> m_freezeStep { 0.0f };
    std::atomic<float> m_freezeGainStep { 0.0f };
    std::atomic<bool> m_freezeHold { false };
    std::atomic<bool> m_freezeGainReset { false };
    float m_freezeMix = 0.0f;
    float m_freezeGain = 1.0f;
    long m_freezeLength = 4410;
    std::vector<float> m_freezeHistory[2][2];
    int m_freezeWritePair = 0;
    int m_freezeReadPair = -1;
    long m_freezeWrite = 0;
    long m_freezeRead = 0;

    // Play scheduling.
    std::atomic<bool> m_playing { false };
    std::atomic<bool> m_wantPlay { false };
    std::atomic<bool> m_pendingStart { false };
    std::atomic<bool> m_pendingStop { false };
    std::atomic<bool> m_explicitStart { false };
    std::atomic<bool> m_restartRequest { false };
    std::atomic<bool> m_killAllRequest { false };
    std::atomic<bool> m_killVoicesRequest { false };
    std::atomic<long> m_overrideFrames { -1 };
    std::atomic<int> m_playValue { 0 };
    std::atomic<bool> m_tempoSync { true };
    std::atomic<int> m_beatAlignIndex { 2 };
    std::atomic<int> m_oneShotQuantIndex { 0 };
    std::atomic<bool> m_startFromStart { false };
    std::atomic<int> m_stopMode { 1 };
    std::atomic<double> m_framesPerBeat { 22050.0 };
    double m_samplePeriod = 1.0 / 44100.0;
    char m_byteReply = 0;
    std::int32_t m_intReply = 0;

    // Loads and the render thread.
    std::mutex m_voiceLock;
    std::atomic<bool> m_reloadRequest { false };
    std::atomic<bool> m_clearedRequest { false };
    std::atomic<bool> m_hasVoice { false };
    std::atomic<int> m_voiceState { -1 };
    std::atomic<float> m_voiceRetune { 0.0f };
    std::atomic<float> m_voiceXfade { 0.0f };
    // Work buffers of the voice: engine output and the unstretched reader's.
    float m_work[4][kChunk] = {};
    std::atomic<double> m_voicePosition { -1.0 };
    std::atomic<long> m_renderFaults { 0 };
    long m_faultsLogged = 0;

    // Stretch settings the engines read.
    std::atomic<float> m_invWindow { 1.0f / 1000.0f };
    std::atomic<float> m_randomAmount { 0.0f };
    std::atomic<float> m_transients { 0.075f };
    std::atomic<float> m_formant { 0.0f };
    std::atomic<float> m_formantKeyscale { 0.0f };
    std::atomic<Engine> m_voiceEngine { Engine::Repitch };
    // The kit instance: built and dropped by idle under both locks, only for
    // a pad in the kit's mode (building one is most of a load's time).
    std::mutex m_stretcherLock;
    std::unique_ptr<PadStretchKit> m_kit;
    std::atomic<bool> m_kitReady { false };
    std::atomic<bool> m_kitRequest { true };
    std::atomic<bool> m_kitFailed { false };
};
