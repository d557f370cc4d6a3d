#pragma once
// The sequencer's loop render job: a thread that drives the sequencer (and
// the drum module behind it) offline in 1024-frame blocks, folds the sound
// past the loop end back onto its start and hands the loop to the sequencer
// to be written. Private to the sequencer's sources.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include "ulvo/thread.h"

#include <atomic>
#include <vector>

class ZIRSequencer::OfflineRenderJob : public ulvo::Thread
{
public:
    static constexpr float kOutputGain = 0.6f;

    OfflineRenderJob(ZIRSequencer& sequencer, int pattern, bool foldTail, int priority, int initializerArgument);
    // Stops and joins the thread before the job goes.
    ~OfflineRenderJob() override;

    // Asks the run to end without output and joins it.
    void stop();
    // Blocks done ÷ blocks total (0 before the run has sized itself).
    float getProgress() const noexcept;
    // The rendered loop (interleaved stereo) and its frames; null while there is none.
    const float* getData(int& frames) const noexcept;

protected:
    void run() override;

private:
    void sizeFor(const qkStreamInfo& info, float patternLength);

    ZIRSequencer& m_sequencer;
    const int m_pattern;
    const bool m_foldTail;
    int m_loopFrames = 0;
    int m_totalFrames = 0;
    std::vector<float> m_output;
    FloatBuffer m_left;
    FloatBuffer m_right;
    float m_fadeStep = 0.0078125f;
    float m_fadeGain = 1.0f;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_blocksTotal { 0 };
    std::atomic<int> m_blocksDone { 0 };
};
