#pragma once
// The stretch kit on Rubber Band's real-time stretcher (the faster R2 engine,
// one thread, mixed transients). The first block is preceded by the engine's preferred start
// pad of silence, and its start delay is dropped from the output, so output
// frame 0 is input frame 0. Time ratios reach the engine clamped to 64; its
// log goes to a fixed ring the idle side drains.
//
// createInstance and destroyInstance allocate: off the audio thread. A new
// instance is set to every ratio from 0.4 to 64 at its pitch there (no audio
// run through it: its rings are allocated, their pages touched only when a
// slow tempo fills them), so that those ratios, and restarts, grow nothing on
// the audio thread. The one exception is the engine's own: at pitches far
// from 1 some ratios move its transform size (at +-12 semitones about twice
// the speed, and 1/38 of it at +12), and its transient detector then swaps
// one buffer, an allocation and a free, each time such a ratio is crossed. A
// pitch other than the instance's may allocate inside the engine's
// resampler: key changes build a new instance instead.
//
// A kit given a deck's spare creates its instance from the spare's engine
// when that was built with the same settings: built and prepared ahead, off
// the load's way, and never played. Rubber Band's reset keeps the phase
// history of the musical band (150 Hz to 1 kHz with mixed transients), which
// the engine's first phase reset leaves out: after every reset (a jump's
// restart, a new instance) the first sound goes in with crisp transients
// until it has been through an analysis window, so that reset is whole and
// a reset engine plays a steady tone as loud as a new one, also where it
// restarts in silence before the sound. A window of quiet input (a gap,
// dither, hiss) leaves the engine as little to carry on as a reset: quiet
// goes in with smooth transients, so that noise sets off no transient whose
// hold-off would hide an onset from the engine, and what rises out of it
// goes in as after a reset.

#include "soundengine/stretch/stretcherspare.h"
#include "soundengine/stretch/stretchkit.h"
#include "soundengine/stretch/stretchlog.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}
struct RubberBandEngine;

class RubberBandKit : public StretchKit
{
public:
    // The largest block handed in or asked for.
    static constexpr std::int32_t kMaxBlockFrames = 4096;
    static constexpr double kMaxTimeRatio = 64.0;
    // The fewest frames a block after the first asks for: unlike other kits,
    // nextBlockFramesNeeded is never 0 with an instance, it is a minimum
    // block the engine takes and keeps whatever it asked for.
    static constexpr std::int32_t kMinBlockFrames = 64;
    // The most handed to the engine in one call.
    static constexpr std::int32_t kProcessFrames = 1024;
    // The lowest time ratio a new instance is run at before it plays: below
    // the reader's 0.45 with room for its drift correction.
    static constexpr double kLowestPreparedRatio = 0.4;
    // The step between the ratios a new instance is set to, finer than the
    // engine's window and increment breakpoints.
    static constexpr double kPreparedRatioStep = 1.01;
    // Below 12 kHz (12.001 included) the engine divides by zero sizing its
    // window for any pitch above 1; a deck there plays unstretched.
    static constexpr float kLowestRate = 16000.0f;
    static constexpr float kHighestRate = 192000.0f;
    // createInstance's refusals.
    static constexpr int kBadRate = 1;
    static constexpr int kBadChannels = 2;
    static constexpr int kNoEngine = 3;
    static constexpr int kBadBlock = 4;
    // Output frames left inside the engine after the first block.
    static constexpr double kCushionFrames = 1024.0;
    // A block whose peak is at or below this (-70 dBFS) is silent: silence,
    // dither, the faint noise of a quiet recording.
    static constexpr float kSilenceLevel = 3e-4f;
    // One at or below this (-40 dBFS) is quiet: faint (hiss, a fade's tail,
    // a quiet pad) unless it is silent; above it, sound.
    static constexpr float kQuietLevel = 1e-2f;
    // Input frames after the first block of a rise (the first sound after a
    // reset or a window of quiet) that still go in with crisp transients, at
    // 44.1 kHz: two of the engine's analysis windows, so the onset has been
    // analysed and its phase reset made whatever the block sizes (one
    // window is not always enough).
    static constexpr std::int32_t kCrispFramesAfterSound = 4096;
    // Quiet (or silent) input frames after which what rises out of them is
    // taken as after a reset, at 44.1 kHz: about the engine's analysis
    // window, which then holds nothing else.
    static constexpr std::int32_t kQuietFrames = 2048;

    // Without a spare every instance is built new.
    explicit RubberBandKit(std::weak_ptr<StretcherSpare> spare = {});
    // Off the audio thread: builds and prepares an engine for what
    // createInstance would be asked, into `spare` for a later kit (nothing
    // when it holds one for that already). False when Rubber Band refuses.
    // What the engine logs meanwhile goes to `sink` (nowhere without one).
    [[nodiscard]] static bool prepareSpare(StretcherSpare& spare, unsigned int channels, float sampleRate,
        float minFactor, float initialPitch, const std::function<void(const StretchLog::Entry&)>& sink = {});
    ~RubberBandKit() override;
    // The options every engine of the kit is built with (Rubber Band's
    // option bits), for a reference run beside the kit.
    static int engineOptions() noexcept;

    [[nodiscard]] int createInstance(unsigned int channels, float sampleRate, float minFactor) override;
    void destroyInstance() override;
    void setInitialPitch(float pitch) override { m_initialPitch = pitch > 0.0f ? pitch : 1.0f; }
    void resetInstance() override;
    std::int32_t maxFramesNeeded() const override { return kMaxBlockFrames; }
    void setStretchAndPitch(float& pitch, bool keepFormants, float stretch) override;
    std::int32_t firstBlockFramesNeeded() override;
    std::int32_t processFirstBlock(
        const float* const* input, std::int32_t frames, float* const* output, std::int32_t capacity) override;
    // The start pad is one step, then at most kFirstBlockStepFrames of input
    // go in per step.
    void beginFirstBlock(const float* const* input, std::int32_t frames) override;
    bool stepFirstBlock() override;
    std::int32_t finishFirstBlock(float* const* output, std::int32_t capacity) override;
    static constexpr std::int32_t kFirstBlockStepFrames = 1024;
    // A kit without the spare (the deck's next load keeps it).
    std::unique_ptr<StretchKit> makeTwin() const override { return std::make_unique<RubberBandKit>(); }
    std::int32_t nextBlockFramesNeeded() override;
    [[nodiscard]] int startBlock(const float* const* input, std::int32_t frames) override;
    std::int32_t blockStepCount() override { return 1; }
    [[nodiscard]] int processBlockStep() override;
    std::int32_t collectBlockOutput(float* const* output, std::int32_t capacity) override;
    std::int32_t inputPosition() const override { return m_consumed; }
    // The input consumed less the engine's backlog, each block counted at the
    // ratio it went in at. A ratio change applies to new input only, so the
    // backlog plays at the old one; the reader's drift correction takes up
    // that offset.
    std::int32_t playedInputPosition() const override;
    // The backlog delays what a correction does by several blocks: at the
    // reader's usual 0.1 the loop swings; half the gain at which it starts
    // to (about 0.08) keeps a 120 BPM click within 4 ms across speed changes.
    double driftCorrectionGain() const override { return 0.04; }
    // Pitched up, the engine takes blocks of kMinBlockFrames: a correction
    // divided by such a block swung the stretch sent between half and twice
    // the wanted one (an octave up slowed to a third wobbled around its key).
    // It is spread over at least kDriftCorrectionFrames, what blocks at an
    // unpitched ratio mostly hold already.
    static constexpr std::int32_t kDriftCorrectionFrames = 256;
    std::int32_t driftCorrectionFrames() const override { return kDriftCorrectionFrames; }
    std::size_t drainLog(const std::function<void(const StretchLog::Entry&)>& sink) override
    {
        return m_log.drain(sink);
    }

    std::shared_ptr<StretcherSpare> spare() const override { return m_spare.lock(); }

    // The time ratio and pitch scale the engine holds (1 without an instance).
    double appliedTimeRatio() const;
    double appliedPitchScale() const;
    StretchLog& log() noexcept { return m_log; }
    // Whether the instance came from the spare rather than being built.
    bool instanceFromSpare() const noexcept { return m_fromSpare; }

private:
    StretcherSpare::Settings settingsFor(unsigned int channels, float sampleRate, float minFactor) const;
    // createInstance up to its reset: the spare's engine or a new one,
    // prepared for every ratio.
    int createEngine(unsigned int channels, float sampleRate, float minFactor);
    // Builds a new engine for m_settings (false when Rubber Band refuses).
    bool buildEngine();
    // Feeds `frames` frames of silence, in blocks the engine accepts.
    void feedSilence(std::int32_t frames);
    // Feeds `frames` frames of `input` in pieces the engine accepts;
    // `offset` moves along the input, else the same block is fed again.
    void feed(const float* const* input, std::int32_t frames, bool offset);
    // Off the audio thread: blocks of `frames` frames of silence in and their
    // output dropped.
    void runSilence(int blocks, std::int32_t frames);
    // Runs a new instance at the extreme ratios and at its pitch (off the
    // audio thread), so playing within them allocates nothing.
    void prepareForEveryRatio();
    // Feeds a new instance its first start pad (off the audio thread).
    void padAhead();
    enum class Level { Silent, Faint, Sound };
    // The transients option the engine runs with: the one it was built with,
    // or smooth or crisp.
    enum class Transients { Built, Smooth, Crisp };
    void setTransients(Transients transients);
    // Before a block is fed, given its level: smooth transients after a
    // window of quiet, crisp ones from a rise out of it.
    void followLevel(Level level);
    // After a block is fed: crisp transients end once the rise has been
    // through a window and output has come.
    void endCrispOnset();
    // The level of the block being fed, by its peak.
    Level pendingInputLevel() const;
    // Frames at 44.1 kHz, more at higher rates.
    std::int32_t scaledToRate(std::int32_t framesAt44k) const;
    std::int32_t required() const;

    StretchLog m_log;
    const std::weak_ptr<StretcherSpare> m_spare;
    std::unique_ptr<RubberBandEngine> m_engine;
    // The engine's stretcher (null without an instance).
    RubberBand::RubberBandStretcher* m_stretcher = nullptr;
    StretcherSpare::Settings m_settings;
    bool m_fromSpare = false;
    unsigned int m_channels = 0;
    float m_minFactor = 0.05f;
    float m_initialPitch = 1.0f;
    bool m_paddedAhead = false;
    Transients m_transients = Transients::Built;
    // Input frames still to go in with crisp transients.
    std::int32_t m_crispFramesLeft = 0;
    // Quiet and silent input frames in a row, up to the window (0 quiet
    // frames: the last block was sound; a reset counts as a window of
    // silence).
    std::int32_t m_quietFrames = 0;
    std::int32_t m_silentFrames = 0;
    // The latest blocks fed (frames, ratio), newest last, for inputPosition.
    struct FedBlock {
        std::int32_t frames = 0;
        double ratio = 1.0;
    };
    static constexpr std::size_t kFedBlocks = 64;
    std::array<FedBlock, kFedBlocks> m_fed {};
    std::size_t m_fedNext = 0;
    std::size_t m_fedCount = 0;
    std::vector<float> m_zeros; // one channel's block of silence
    std::vector<float> m_scratch; // channels × block, for the dropped delay
    std::vector<const float*> m_zeroPointers;
    std::vector<float*> m_scratchPointers;
    // The first block being fed in steps.
    const float* const* m_firstInput = nullptr;
    std::int32_t m_firstFrames = 0;
    std::int32_t m_firstDone = 0;
    bool m_firstPadded = false;
    bool m_firstFailed = false;
    const float* const* m_pendingInput = nullptr;
    std::int32_t m_pendingFrames = 0;
    std::int32_t m_delayLeft = 0;
    std::int32_t m_consumed = 0;
    // Output pacing: each block hands out what its input is worth at the
    // ratio of the time, less a cushion left inside the engine, so a block
    // never comes back empty while the engine works in its own hops.
    double m_outputDue = 0.0;
    double m_outputGiven = 0.0;
};
