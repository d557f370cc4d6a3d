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
#include "playback/deck/stretch/elastiqueaudiobuffer.h"
#include "playback/deck/stretch/stretcherspare.h"
#include "playback/deck/stretch/stretchkit.h"
#include "playback/deck/stretch/stretchlog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    void setSpeed(double speed);
    void setPitch(double pitch) noexcept { m_targetPitch = static_cast<float>(pitch); }
    // One output frame for an input-domain position; `channels` ≤ channelCount().
    void readContinuousSample(unsigned int channels, float* out, double position);

    double nextPositionWhenReadingContinuous() const noexcept { return (m_lastReadPosition + 1.0) / m_currentStretch; }
    double nextStretchedPosition() const noexcept { return m_lastReadPosition + 1.0; }
    double inputToOutputDomain(double x) const noexcept { return x * m_currentStretch; }
    double outputToInputDomain(double x) const noexcept { return x / m_currentStretch; }

    // Idle side: the kit's and the reader's messages from the audio thread.
    std::size_t drainKitLog(const std::function<void(const StretchLog::Entry&)>& sink)
    {
        return m_kit->drainLog(sink) + m_log.drain(sink);
    }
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
    void prepareInputBuffer(std::int32_t frames, std::int32_t start);
    void prepareInputBufferInterpolated(std::int32_t frames, std::int32_t start);
    void fetchInput(std::int32_t frames, std::int32_t start);
    void updateStretch() noexcept;
    void sendStretchAndPitch();
    void applyStretchAndPitchIfNeeded(bool force);
    void speedCorrection();
    void elastiqueProcessing();
    void switchOutBuffers() noexcept;
    void setFraction(double f) noexcept;
    float fetchSampleFromBuffers(double position, unsigned int channel) const noexcept;

    std::shared_ptr<ElastiqueSampleProvider> m_provider;
    std::unique_ptr<StretchKit> m_kit;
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
