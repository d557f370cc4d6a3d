#pragma once
// Turns a sample provider into a time-stretched, pitch-shifted stream read one
// frame at a time at unstretched (input-domain) positions. A stretch kit
// fills two output pre-buffers block by block from an input pre-buffer; each
// block's partial steps are spread over the reading of the current block, so
// the cost per audio callback stays even. Speed, pitch and drift changes
// reach the kit at most once per 4096 reads.
//
// setSystemSampleRate allocates (off the audio thread); reads, jumps and
// speed changes allocate nothing, and a jump's restart is primed off the
// audio thread (see takePrimedJump).

#include "playback/deck/source/elastiquesampleprovider.h"
#include "playback/deck/stretch/stretchpacer.h"
#include "playback/deck/stretch/stretchprimer.h"
#include "soundengine/stretch/elastiqueaudiobuffer.h"
#include "soundengine/stretch/stretcherspare.h"
#include "soundengine/stretch/stretchkit.h"
#include "soundengine/stretch/stretchlog.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class ElastiqueReader
{
public:
    // The kit's kind (kept, not consulted).
    using Version = int;

    // Without a kit, Rubber Band's.
    ElastiqueReader(
        std::shared_ptr<ElastiqueSampleProvider> provider, Version version, std::unique_ptr<StretchKit> kit = nullptr);
    virtual ~ElastiqueReader();
    ElastiqueReader(const ElastiqueReader&) = delete;
    ElastiqueReader& operator=(const ElastiqueReader&) = delete;

    // Creates the kit's instance and sizes the buffers, then jumps to 0. A rate
    // outside 8–192 kHz is refused with a warning (false): reads give silence.
    // With `prime` false nothing is read from the provider (for a reader built
    // off the audio thread): the first read restarts the reader where it is.
    bool setSystemSampleRate(double rate, bool prime = true);
    // Off the audio thread: builds into `spare` the Rubber Band engine that
    // a reader of `channels` channels at this rate and pitch, with a kit
    // given the spare, takes in setSystemSampleRate. False when none could be.
    // What the engine logs meanwhile goes to `sink` (nowhere without one).
    [[nodiscard]] static bool prepareSpareEngine(StretcherSpare& spare, int channels, double rate, double pitch,
        const std::function<void(const StretchLog::Entry&)>& sink = {});
    // Restarts the reader there at once, on the calling thread: off the
    // audio thread, or after a block the kit refused.
    void jumpToUnstretchedPosition(double position);

    // Off the audio thread, before the reader plays: the primer its
    // restarts go to, shared by the engine's decks (without one, a primer
    // of its own primes each restart at once, on the audio thread).
    void setPrimer(std::shared_ptr<StretchPrimer> primer);
    // Off the audio thread, before the reader plays: the pacer that spreads
    // the steps of the engine's decks over the audio blocks (null: each
    // block's step runs a sixth of the way into its output, as the kit's
    // steps were spread before). With one, a block's step runs in an audio
    // block the pacer has room in, or in the last one before the output
    // buffer runs out, and its output is collected at once: the kit sees the
    // same calls in the same order, so the frames are the same.
    void setPacer(std::shared_ptr<StretchPacer> pacer) noexcept { m_pacer = std::move(pacer); }

    // Restarts are primed on instances of the kit: the one playing (the
    // main) and, once a jump was foreseen, a twin the idle side builds
    // (prepareTwin). A jump foreseen ahead (a loop's wrap, a quantised jump
    // armed) is primed on the twin before it comes; a jump that lands on a
    // primed instance swaps it in (takePrimedJump): about as cheap as an
    // ordinary read. An unforeseen jump (or the first read) asks the primer
    // for a restart there (requestRestart) and nothing plays until it is
    // back and taken. The audio thread only fills an instance's input
    // (its first block, a fixed length) and swaps; the primer runs the
    // first block.
    // Audio thread; NaN forgets the foreseen jump.
    void foreseeJump(double position) noexcept;
    double foreseenJump() const noexcept { return m_foreseen; }
    // Audio thread: takes an instance primed for a position from `distance`
    // before `position` to a little past it (it then plays on from
    // `position`, what it primed before that skipped). The frames a jump to
    // the frame it was primed from plays are those of a restart there.
    [[nodiscard]] bool takePrimedJump(double position, double distance) noexcept;
    // Audio thread: asks for a restart at `position` (its audio loaded):
    // the main stops playing and is primed there, or another instance
    // home. False when none could be asked now (all away or kept for the
    // foreseen jump, or the primer full): one coming back is taken or
    // asked again. Nothing new is asked while an earlier restart is still
    // out for a position the play has not passed; true without asking where
    // one has come back for `position` since the caller's takePrimedJump.
    bool requestRestart(double position, double distance) noexcept;
    // Audio thread: an instance home waits to be primed for the foreseen
    // jump (primeAhead posts it; its audio must be loaded).
    bool wantsPrimingAhead() noexcept;
    void primeAhead() noexcept;
    // Idle side: builds the twin once a jump was foreseen for an instance
    // that has none (nothing for a kit without twins); false when none was
    // built now.
    bool prepareTwin();
    // A stretcher plays: restarted since the instance was built, and not
    // left by a jump that waits for its restart.
    bool primed() const noexcept { return m_main != nullptr; }
    // Restarts that took an instance primed ahead for a foreseen jump.
    std::uint64_t primedJumps() const noexcept { return m_primedJumps; }
    void setSpeed(double speed);
    void setPitch(double pitch) noexcept { m_targetPitch = static_cast<float>(pitch); }
    // One output frame for an input-domain position; `channels` ≤ channelCount().
    void readContinuousSample(unsigned int channels, float* out, double position);

    double nextPositionWhenReadingContinuous() const noexcept { return (m_lastReadPosition + 1.0) / m_currentStretch; }
    double nextStretchedPosition() const noexcept { return m_lastReadPosition + 1.0; }
    double inputToOutputDomain(double x) const noexcept { return x * m_currentStretch; }
    double outputToInputDomain(double x) const noexcept { return x / m_currentStretch; }

    // Idle side: the kit's and the reader's messages from the audio thread.
    std::size_t drainKitLog(const std::function<void(const StretchLog::Entry&)>& sink);
    // Blocks the kit refused to start or step, skipped.
    std::uint64_t failedBlocks() const noexcept { return m_failedBlocks; }

    bool hasInstance() const noexcept { return m_hasInstance; }
    int channelCount() const noexcept { return m_channelCount; }
    double targetStretch() const noexcept { return m_targetStretch; }
    double currentStretch() const noexcept { return m_currentStretch; }
    float currentPitch() const noexcept { return m_currentPitch; }
    double driftCorrection() const noexcept { return m_driftCorrection; }
    double jumpBasePosition() const noexcept { return m_jumpBasePosition; }
    std::int32_t maxInputFrames() const noexcept { return m_maxInputFrames; }
    std::int32_t outputBufferLength() const noexcept { return m_outputBufferLength; }
    Version version() const noexcept { return m_version; }

private:
    // The output buffers' length at a rate for a kit asking at most
    // `maxInputFrames` frames.
    static std::int32_t outputBufferLengthFor(double rate, std::int32_t maxInputFrames) noexcept;
    // Sizes the three buffers, taking those built ahead in the kit's spare
    // when they have the sizes.
    void sizeBuffers();
    void prepareInputBuffer(ElastiqueAudioBuffer& input, std::int32_t frames, std::int32_t start);
    void prepareInputBufferInterpolated(ElastiqueAudioBuffer& input, std::int32_t frames, std::int32_t start);
    void fetchInput(ElastiqueAudioBuffer& input, std::int32_t frames, std::int32_t start);
    void updateStretch() noexcept;
    void sendStretchAndPitch();
    static void sendStretchAndPitch(StretchKit& kit, float stretch, float pitch);
    // The state a restart at `base` leaves, its first block (`written`
    // frames) in the main's output buffer.
    void enterRestart(double base, double stretch, float pitch, std::int32_t written) noexcept;
    void applyStretchAndPitchIfNeeded(bool force);
    void speedCorrection();
    void elastiqueProcessing();
    // State 1 with a spreading pacer: the block's steps now, or later.
    void pacedSteps();
    // Whether the step can wait past this audio block and `later` frames
    // more: the current output still covers them and the first reads after.
    bool stepMayWait(std::int32_t later) const noexcept;
    // Runs the block's steps that are due; true once all have run.
    bool runSteps(std::int32_t due, bool waited, bool forced, bool kept);
    void collectNextBlock() noexcept;
    void switchOutBuffers() noexcept;
    void setFraction(double f) noexcept;
    float fetchSampleFromBuffers(double position, unsigned int channel) const noexcept;
    // The main's kit and buffers (a main must play).
    StretchKit& kit() const noexcept { return *m_main->kit; }
    ElastiqueAudioBuffer& input() const noexcept { return *m_main->input; }
    ElastiqueAudioBuffer& current() const noexcept { return *m_main->current; }

    // An instance of the kit with the input and first output buffers a
    // restart fills. The audio thread fills the input and the request,
    // the primer (or the audio thread itself, without a worker) runs the
    // first block and notes where it primed.
    struct Instance final : StretchPriming {
        std::unique_ptr<StretchKit> kit;
        std::unique_ptr<ElastiqueAudioBuffer> input;
        std::unique_ptr<ElastiqueAudioBuffer> current;
        std::int32_t outputCapacity = 0;
        // The restart asked for.
        double target = std::numeric_limits<double>::quiet_NaN();
        double stretch = 1.0;
        float pitch = 1.0f;
        // For the foreseen jump (else an unforeseen one, asked at `askedAt`).
        bool foreseen = false;
        double askedAt = std::numeric_limits<double>::quiet_NaN();
        std::uint64_t askedWait = 0;
        // Where it is primed (NaN: nowhere), and its first block's frames.
        double primedAt = std::numeric_limits<double>::quiet_NaN();
        std::int32_t written = 0;

        void prime() noexcept override;
        void forget() noexcept
        {
            primedAt = std::numeric_limits<double>::quiet_NaN();
            foreseen = false;
        }
    };
    static std::unique_ptr<Instance> makeInstance(std::unique_ptr<StretchKit> kit, unsigned int channels);
    // Primed for the jump foreseen now, or being primed for it.
    bool servesForeseenJump(const Instance& i) const noexcept;
    // Primed at another pitch than the reader's now, or a stretch more than
    // kStaleStretch apart. Within it a primed jump plays on as after a tempo
    // change just after the jump: a synced group's tempo moves in small
    // steps, and the twin would never be primed.
    bool stale(const Instance& i) const noexcept
    {
        return i.pitch != m_targetPitch || !(std::fabs(i.stretch / m_targetStretch - 1.0) <= kStaleStretch);
    }
    static constexpr double kStaleStretch = 0.1;
    // A primed instance serves a jump up to this share of its first block
    // past where it was primed: the next block is there before the rest is read.
    static constexpr double kLateShare = 0.5;
    // The furthest ahead a restart that came back too late asks again.
    static constexpr double kMostLead = 8192.0;
    // Whether `i` (home) may be taken for a jump to `position`.
    bool serves(const Instance& i, double position, double distance) const noexcept;
    // The twin, once the idle side built it (taken from the offer).
    Instance* twin() noexcept;
    // Fills `i`'s input and request for a restart at `position`.
    void fillRestart(Instance& i, double position) noexcept;
    // Hands `i` to the primer (false: it stays home, forgotten).
    bool post(Instance& i) noexcept;
    // Makes `i`, primed, the main, playing from `position`.
    void enter(Instance& i, double position) noexcept;
    // Off the audio thread: waits for the instances the primer holds.
    void settle();

    std::shared_ptr<ElastiqueSampleProvider> m_provider;
    // Made with the reader, and the twin, adopted on the audio thread.
    const std::unique_ptr<Instance> m_own;
    std::unique_ptr<Instance> m_twin;
    // The instance playing (null: none).
    Instance* m_main = nullptr;
    std::shared_ptr<StretchPrimer> m_primer;
    std::shared_ptr<StretchPacer> m_pacer;
    // The pacer's block of the last read, and the reads made in it.
    std::uint64_t m_pacedBlock = 0;
    std::int32_t m_readsInBlock = 0;
    // The steps per output frame of the block being played, for the pacer.
    double m_stepsPerFrame = 0.0;
    // The block's step has waited for room, and the pacer's block it kept
    // a place in (0: none).
    bool m_stepWaited = false;
    std::uint64_t m_keptBlock = 0;
    // A read moves one output frame on; one that lands further off, by less
    // than the input frames at which the streamer restarts the reader
    // instead, is covered by the margin a step that waits leaves.
    static constexpr double kFurthestReadOff = 10.0;
    static constexpr double kPacedMargin = 4.0;
    // The two kits whose logs the idle side drains.
    StretchKit* const m_firstKit;
    std::atomic<StretchKit*> m_twinLogKit { nullptr };
    // Made with the instance, built into a twin on the idle side.
    std::unique_ptr<StretchKit> m_twinKitToBuild;
    std::atomic<bool> m_twinWanted { false };
    // A jump was foreseen: the twin is worth building.
    std::atomic<bool> m_twinNeeded { false };
    std::atomic<Instance*> m_offeredTwin { nullptr };
    float m_instancePitch = 1.0f;
    double m_foreseen = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t m_primedJumps = 0;
    // Calls of requestRestart: a read each while a restart is waited for.
    std::uint64_t m_restartWaits = 0;
    const Version m_version;
    const int m_channelCount;
    bool m_hasInstance = false;
    bool m_interpolatedFetch = false;
    std::int32_t m_maxInputFrames = 0;
    std::int32_t m_outputBufferLength = 0;
    // The main's second output buffer.
    std::unique_ptr<ElastiqueAudioBuffer> m_next;
    double m_lastReadPosition = -1.0;
    double m_currentStretch = 1.0;
    double m_targetStretch = 1.0;
    double m_driftCorrection = 1.0;
    float m_appliedStretch = 1.0f;
    float m_lastSentStretch = 1.0f;
    float m_currentPitch = 1.0f;
    float m_targetPitch = 1.0f;
    double m_jumpBasePosition = 0.0;
    std::vector<float> m_frameA;
    std::vector<float> m_frameB;
    int m_processingState = 0;
    std::int32_t m_stepCount = 0;
    std::int32_t m_stepsDone = 0;
    double m_stepSpacing = 0.0;
    double m_nextBlockDue = 0.0;
    double m_blockBudget = 0.0;
    bool m_applyAfterJump = false; // false: the first block start after a jump sends nothing
    double m_systemSampleRate = 1.0;
    std::int32_t m_readsSinceApply = 0;
    // Written on the audio thread, drained by the idle side.
    StretchLog m_log;
    std::uint64_t m_failedBlocks = 0;
    double m_retryAt = 0.0; // > 0 after a refused block: where to try again
    static constexpr std::int32_t kRetryFrames = 1024;
};
