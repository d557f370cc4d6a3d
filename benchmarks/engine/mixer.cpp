// The mixer's render path beside the plain work it must stay close to: a
// 4-channel internal mix at 512 frames against a loop summing the same four
// buffers into the main pair, and a 12-slot chain of pass-through blocks
// against memcpy of the same frames; the "Beside" cases run both in turns
// and report the ratio.
#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/dspchain.h"
#include "playback/dsp/passthroughdsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr unsigned int kFrames = 512;
constexpr size_t kSourceFrames = 1 << 20;

std::vector<float> sine(double hz)
{
    std::vector<float> s(kSourceFrames);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
    return s;
}

// A source that loops its buffer forever, so that every iteration mixes sound.
class LoopSource : public ulvo::Dsp
{
public:
    explicit LoopSource(std::vector<float> samples)
        : m_samples(std::move(samples))
    {
    }
    void audio(unsigned int, float**, unsigned int, float** out, unsigned int frames, long&, long) noexcept override
    {
        if (m_position + frames > m_samples.size())
            m_position = 0;
        std::memcpy(out[0], m_samples.data() + m_position, sizeof(float) * frames);
        std::memcpy(out[1], m_samples.data() + m_position, sizeof(float) * frames);
        m_position += frames;
    }
    void idle() override { }
    void resync(long, double) override { }

private:
    const std::vector<float> m_samples;
    size_t m_position = 0;
};

struct Pair {
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
    float* ptrs[2] = { left.data(), right.data() };
    void clear()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
};

void BM_InternalMixFourChannels(benchmark::State& state)
{
    ulvo::refptr<Mixer> mixer(new Mixer(4));
    const ChannelRouting routing = setupMixerLayout(*mixer, ChannelConfiguration {});
    mixer->updateStreamInfo(44100.0f, kFrames);
    for (unsigned int c = 0; c < 4; ++c)
        mixer->mixerChannel(c)->setDspToSlot(new LoopSource(sine(220.0 * (c + 1))), MixerChannel::kSourceSlot);
    // The main and cue outputs (no zone output).
    Pair main, cue;
    for (auto _ : state) {
        main.clear();
        cue.clear();
        mixer->audio(main.ptrs, nullptr, cue.ptrs, nullptr, nullptr, nullptr, nullptr, kFrames);
        benchmark::DoNotOptimize(main.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_InternalMixFourChannels);

// The reference: the same four sources read and summed into the main pair.
void BM_PlainSumOfFourBuffers(benchmark::State& state)
{
    std::vector<std::vector<float>> sources;
    for (unsigned int c = 0; c < 4; ++c)
        sources.push_back(sine(220.0 * (c + 1)));
    Pair main;
    size_t position = 0;
    for (auto _ : state) {
        if (position + kFrames > kSourceFrames)
            position = 0;
        main.clear();
        for (const std::vector<float>& s : sources) {
            const float* x = s.data() + position;
            for (unsigned int i = 0; i < kFrames; ++i) {
                main.left[i] += x[i];
                main.right[i] += x[i];
            }
        }
        position += kFrames;
        benchmark::DoNotOptimize(main.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_PlainSumOfFourBuffers);

void BM_TwelvePassThroughSlots(benchmark::State& state)
{
    ulvo::refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    qkStreamInfo info;
    (void)chain->reset(&info);
    for (unsigned int s = 0; s < 12; ++s)
        chain->setDspToSlot(new ulvo::PassThroughDsp, s);
    Pair in, out;
    std::fill(in.left.begin(), in.left.end(), 0.5f);
    std::fill(in.right.begin(), in.right.end(), 0.5f);
    for (auto _ : state) {
        long status = 0;
        chain->audio(2, in.ptrs, 2, out.ptrs, kFrames, status, 0);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_TwelvePassThroughSlots);

void BM_MemcpyOfTheSameFrames(benchmark::State& state)
{
    Pair in, out;
    std::fill(in.left.begin(), in.left.end(), 0.5f);
    for (auto _ : state) {
        std::memcpy(out.left.data(), in.left.data(), sizeof(float) * kFrames);
        std::memcpy(out.right.data(), in.right.data(), sizeof(float) * kFrames);
        benchmark::DoNotOptimize(out.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_MemcpyOfTheSameFrames);

} // namespace

namespace
{

using Clock = std::chrono::steady_clock;

// Runs `a` and `b` in turns, `batch` calls each, and reports how many times
// as long `a` took as `b` (counter "ratio"): both see the same load.
template <class A, class B> void compareInTurns(benchmark::State& state, A&& a, B&& b, int batch)
{
    Clock::duration ta {}, tb {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            a();
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < batch; ++i)
            b();
        tb += Clock::now() - t1;
        ta += t1 - t0;
    }
    state.counters["ratio"]
        = static_cast<double>(ta.count()) / static_cast<double>(std::max<Clock::rep>(1, tb.count()));
}

void BM_MixBesidePlainSum(benchmark::State& state)
{
    ulvo::refptr<Mixer> mixer(new Mixer(4));
    const ChannelRouting routing = setupMixerLayout(*mixer, ChannelConfiguration {});
    mixer->updateStreamInfo(44100.0f, kFrames);
    std::vector<std::vector<float>> sources;
    for (unsigned int c = 0; c < 4; ++c) {
        sources.push_back(sine(220.0 * (c + 1)));
        mixer->mixerChannel(c)->setDspToSlot(new LoopSource(sources.back()), MixerChannel::kSourceSlot);
    }
    Pair main, cue, plain;
    size_t position = 0;
    compareInTurns(
        state,
        [&] {
            main.clear();
            cue.clear();
            mixer->audio(main.ptrs, nullptr, cue.ptrs, nullptr, nullptr, nullptr, nullptr, kFrames);
            benchmark::DoNotOptimize(main.left.data());
            benchmark::ClobberMemory();
        },
        [&] {
            if (position + kFrames > kSourceFrames)
                position = 0;
            plain.clear();
            for (const std::vector<float>& s : sources) {
                const float* x = s.data() + position;
                for (unsigned int i = 0; i < kFrames; ++i) {
                    plain.left[i] += x[i];
                    plain.right[i] += x[i];
                }
            }
            position += kFrames;
            benchmark::DoNotOptimize(plain.left.data());
            benchmark::ClobberMemory();
        },
        8);
}
BENCHMARK(BM_MixBesidePlainSum);

void BM_ChainBesideMemcpy(benchmark::State& state)
{
    ulvo::refptr<ulvo::DspChain> chain(new ulvo::DspChain);
    qkStreamInfo info;
    (void)chain->reset(&info);
    for (unsigned int s = 0; s < 12; ++s)
        chain->setDspToSlot(new ulvo::PassThroughDsp, s);
    Pair in, out, copy;
    std::fill(in.left.begin(), in.left.end(), 0.5f);
    compareInTurns(
        state,
        [&] {
            long status = 0;
            chain->audio(2, in.ptrs, 2, out.ptrs, kFrames, status, 0);
            benchmark::DoNotOptimize(out.left.data());
            benchmark::ClobberMemory();
        },
        [&] {
            std::memcpy(copy.left.data(), in.left.data(), sizeof(float) * kFrames);
            std::memcpy(copy.right.data(), in.right.data(), sizeof(float) * kFrames);
            benchmark::DoNotOptimize(copy.left.data());
            benchmark::ClobberMemory();
        },
        64);
}
BENCHMARK(BM_ChainBesideMemcpy);

} // namespace
