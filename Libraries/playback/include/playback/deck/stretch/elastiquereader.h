#pragma once
// Turns a sample provider into a time-stretched, pitch-shifted stream read one
// frame at a time at unstretched (input-domain) positions. A stretch kit
// fills two output pre-buffers block by block from an input pre-buffer; each
// block's partial steps are spread over the reading of the current block, so
// the cost per audio callback stays even. Speed, pitch and drift changes
// reach the kit at most once per 4096 reads.
//
// setSystemSampleRate allocates (off the audio thread); reads, jumps and
// speed changes allocate nothing.

#include "playback/deck/source/elastiquesampleprovider.h"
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
    void jumpToUnstretchedPosition(double position);

    // A jump foreseen ahead (a loop's wrap, a quantised jump armed) is
    // primed on a second kit instance, the reader's twin, before it comes:
    // the idle side builds the twin (prepareTwin), the audio thread primes
    // it in steps (primeStep, a step per audio block) at the position
    // foreseeJump names, and a jump that lands within `distance` of it swaps
    // the twin in (takePrimedJump): about as cheap as an ordinary read. The
    // swapped-out instance becomes the twin, primed again for the same
    // position.
    // Audio thread; NaN forgets the foreseen jump.
    void foreseeJump(double position) noexcept;
    double foreseenJump() const noexcept { return m_primeTarget; }
    // Whether primeStep has work: a twin to prime, or one primed stale (see
    // twinStale).
    bool wantsPrimeStep() const noexcept
    {
        return std::isfinite(m_primeTarget)
            && (m_prime == Prime::Wanted || m_prime == Prime::Priming || (m_prime == Prime::Primed && twinStale()));
    }
    // One step of the priming; false when there is no twin (yet).
    bool primeStep() noexcept;
    bool primedAt(double position, double distance) const noexcept;
    [[nodiscard]] bool takePrimedJump(double position, double distance) noexcept;
    // Idle side: builds the twin once a jump was foreseen for an instance
    // that has none (nothing for a kit without twins); false when none was
    // built now.
    bool prepareTwin();
    // Restarted since the instance was built: it can read on.
    bool primed() const noexcept { return m_primed; }
    // Jumps that took a primed twin.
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
    // frames) in m_current.
    void enterRestart(double base, double stretch, float pitch, std::int32_t written) noexcept;
    // Primed (or being primed) at another pitch than the reader's now, or a
    // stretch more than kStaleStretch apart. Within it a primed jump plays
    // on as after a tempo change just after the jump: a synced group's
    // tempo moves in small steps, and the twin would never be primed.
    bool twinStale() const noexcept
    {
        return m_primePitch != m_targetPitch || !(std::fabs(m_primeStretch / m_targetStretch - 1.0) <= kStaleStretch);
    }
    static constexpr double kStaleStretch = 0.1;
    void applyStretchAndPitchIfNeeded(bool force);
    void speedCorrection();
    void elastiqueProcessing();
    void switchOutBuffers() noexcept;
    void setFraction(double f) noexcept;
    float fetchSampleFromBuffers(double position, unsigned int channel) const noexcept;

    // The twin: a second instance of the kit with its own input and first
    // output buffers.
    struct Twin {
        std::unique_ptr<StretchKit> kit;
        std::unique_ptr<ElastiqueAudioBuffer> input;
        std::unique_ptr<ElastiqueAudioBuffer> current;
    };
    enum class Prime { None, Wanted, Priming, Primed };

    std::shared_ptr<ElastiqueSampleProvider> m_provider;
    std::unique_ptr<StretchKit> m_kit;
    // The two kits whose logs the idle side drains: they swap on the audio
    // thread, the objects stay.
    StretchKit* const m_firstKit;
    std::atomic<StretchKit*> m_twinLogKit { nullptr };
    // Made with the instance, built into a twin on the idle side.
    std::unique_ptr<StretchKit> m_twinKitToBuild;
    std::atomic<bool> m_twinWanted { false };
    // A jump was foreseen: the twin is worth building.
    std::atomic<bool> m_twinNeeded { false };
    std::atomic<Twin*> m_offeredTwin { nullptr };
    std::unique_ptr<Twin> m_twin;
    float m_instancePitch = 1.0f;
    Prime m_prime = Prime::None;
    double m_primeTarget = std::numeric_limits<double>::quiet_NaN();
    // Where the twin is primed at (NaN: nowhere).
    double m_twinAt = std::numeric_limits<double>::quiet_NaN();
    double m_primeStretch = 1.0;
    float m_primePitch = 1.0f;
    std::int32_t m_primeWritten = 0;
    std::uint64_t m_primedJumps = 0;
    const Version m_version;
    const int m_channelCount;
    bool m_hasInstance = false;
    bool m_primed = false; // restarted since the instance was built
    bool m_interpolatedFetch = false;
    std::int32_t m_maxInputFrames = 0;
    std::int32_t m_outputBufferLength = 0;
    std::unique_ptr<ElastiqueAudioBuffer> m_input;
    std::unique_ptr<ElastiqueAudioBuffer> m_current;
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
