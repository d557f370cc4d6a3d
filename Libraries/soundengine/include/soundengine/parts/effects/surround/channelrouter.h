#pragma once
// The channel router: picks for each of the six outputs of a 5.1 stream the
// input channel that feeds it, or silence, and rewrites the render flags'
// layout bits to the channels that now carry signal. All six sources of a
// frame are read before any output is written, so channels may be swapped or
// duplicated in place.
//
// Threads. setParameter stores each output's choice as a relaxed atomic;
// render reads them once per block. The silent source is sized when the
// part is made (never in reset or render); a block longer than it is
// rendered in pieces. render and reset allocate, lock and log nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/parts/effects/surround/surroundring.h"

#include <atomic>

class qkParameterTypeString;

class ChannelRouter : public ZqEffect
{
public:
    enum Parameter : int { kOutL = 0, kOutR, kOutLs, kOutRs, kOutC, kOutLFE, kParameters };
    // The choices of every output: "Off", then input buffer choice - 1.
    enum Source : int { kOff = 0, kFromL, kFromR, kFromLs, kFromRs, kFromC, kFromLFE, kSources };

    // "Off|Left|Right|Ls|Rs|Center|LFE".
    static const qkParameterTypeString& sourceType();
    // The normalised value of `source` in that list.
    static float sourceValue(Source source) noexcept;
    // The layout bits after routing `choices` (one per output) from a stream
    // whose flags carried `layout`: L and R always count as present.
    static long routedLayout(long layout, const int (&choices)[surround::kChannels]) noexcept;

    ChannelRouter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~ChannelRouter() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    int choice(Parameter output) const noexcept { return m_choice[output].load(std::memory_order_relaxed); }
    // Frames of the silent source: the longest piece one pass renders.
    long silentFrames() const noexcept { return static_cast<long>(m_silent.count()); }

private:
    std::atomic<int> m_choice[surround::kChannels] {};
    FloatBuffer m_silent;
};
