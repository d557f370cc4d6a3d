// The channel blocks per 512 stereo frames: ChannelVolume at unity beside a
// memcpy of the same frames, and the limiter beside ChannelVolume at unity,
// at a constant gain and ramping, in turns in the same run (counter "ratio":
// the first over the second).

#include "../blockandcopy.h"

#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelvolume.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr unsigned int kFrames = 512;
constexpr int kBatch = 64;

// The input and the output apart as a copy's reference needs them.
struct Buffers {
    Buffers()
        : io(2 * kFrames)
        , in(io.block())
        , out(io.copy())
    {
        for (unsigned int i = 0; i < 2 * kFrames; ++i)
            in[i] = 0.5f * static_cast<float>(std::sin(0.01 * i));
        ins[0] = in;
        ins[1] = in + kFrames;
        outs[0] = out;
        outs[1] = out + kFrames;
    }
    bench::BlockAndCopy io;
    float* const in;
    float* const out;
    float* ins[2];
    float* outs[2];
};

template <class A, class B> double inTurns(benchmark::State& state, A first, B second)
{
    Clock::duration a {}, b {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            first();
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            second();
            benchmark::ClobberMemory();
        }
        b += Clock::now() - t1;
        a += t1 - t0;
    }
    return static_cast<double>(a.count()) / static_cast<double>(std::max<Clock::rep>(1, b.count()));
}

void BM_ChannelVolumeAtUnityBesideMemcpy(benchmark::State& state)
{
    Buffers buf;
    qkStreamInfo info;
    info.setSampleRate(48000.0f);
    ulvo::refptr<ChannelVolume> volume(new ChannelVolume);
    (void)volume->reset(&info);
    state.counters["ratio"] = inTurns(
        state,
        [&] {
            long status = 0;
            volume->audio(2, buf.ins, 2, buf.outs, kFrames, status, 0);
            benchmark::DoNotOptimize(buf.out);
        },
        [&] {
            std::memcpy(buf.outs[0], buf.ins[0], kFrames * sizeof(float));
            std::memcpy(buf.outs[1], buf.ins[1], kFrames * sizeof(float));
            benchmark::DoNotOptimize(buf.out);
        });
}
BENCHMARK(BM_ChannelVolumeAtUnityBesideMemcpy);

// Argument: the volume's work. 0 unity (a copy), 1 a constant gain of 0.5
// (one multiply a sample), 2 a new target every block (a ramp a sample).
void BM_LimiterBesideChannelVolume(benchmark::State& state)
{
    Buffers buf;
    qkStreamInfo info;
    info.setSampleRate(48000.0f);
    ulvo::refptr<ChannelVolume> volume(new ChannelVolume);
    ulvo::refptr<ChannelLimiter> limiter(new ChannelLimiter);
    (void)volume->reset(&info);
    (void)limiter->reset(&info);
    limiter->setThresh(0.5f); // -20 dB: the sine is limited
    const int mode = static_cast<int>(state.range(0));
    if (mode == 1)
        volume->setTargetVolume(0.5f);
    bool high = false;
    state.counters["ratio"] = inTurns(
        state,
        [&] {
            long status = 0;
            limiter->audio(2, buf.ins, 2, buf.outs, kFrames, status, 0);
            benchmark::DoNotOptimize(buf.out);
        },
        [&] {
            if (mode == 2) {
                high = !high;
                volume->setTargetVolume(high ? 0.6f : 0.4f);
            }
            long status = 0;
            volume->audio(2, buf.ins, 2, buf.outs, kFrames, status, 0);
            benchmark::DoNotOptimize(buf.out);
        });
}
BENCHMARK(BM_LimiterBesideChannelVolume)->Arg(0)->Arg(1)->Arg(2);

} // namespace
