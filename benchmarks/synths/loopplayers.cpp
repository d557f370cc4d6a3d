// The loop players per 512 stereo frames at 44.1 kHz beside the one-biquad
// reference, against the period of a 512-frame block (11.6 ms): one slice
// player voice (aim under 0.1 %) and one stretcher voice on a looped file in
// each mode, 0 Polyphonic to 4 Varispeed (aim under 0.5 % each); and the stretcher's idle analyses ('B3ta' and 'PitA')
// of a 10 s and a 100 s loop (aim: 10 s under 2 s, within one bar at 120 BPM;
// the 100 s loop at most 12 times the 10 s one).
#include "synthbench.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/sliceplayer.h"
#include "soundengine/parts/synths/stretcher.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace loopplayersbench
{

using namespace benchdsp;
using namespace synthbench;
constexpr int kRate = 44100;

// Mono float data: a 220 Hz tone with a decaying click on each beat at 120 BPM.
std::vector<float> clickLoop(double seconds)
{
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<float> data(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const int inBeat = i % (kRate / 2);
        double v = 0.2 * std::sin(2.0 * M_PI * 220.0 * i / kRate);
        if (inBeat < 2000)
            v += 0.6 * std::exp(-inBeat / 300.0) * std::sin(2.0 * M_PI * 1000.0 * inBeat / kRate);
        data[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    return data;
}

// The loop as a 16-bit WAV in /tmp, removed with the object.
struct LoopFile {
    explicit LoopFile(double seconds)
        : path("/tmp/bench_loopplayers_" + std::to_string(::getpid()) + ".wav")
    {
        const std::vector<float> mono = clickLoop(seconds);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        const auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
        const auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
        const auto bytes = static_cast<std::uint32_t>(mono.size() * 2);
        std::fwrite("RIFF", 1, 4, f);
        u32(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(1);
        u16(1);
        u32(kRate);
        u32(kRate * 2);
        u16(2);
        u16(16);
        std::fwrite("data", 1, 4, f);
        u32(bytes);
        for (float v : mono) {
            const auto s = static_cast<std::int16_t>(v * 32767.0f);
            std::fwrite(&s, 2, 1, f);
        }
        std::fclose(f);
    }
    ~LoopFile() { std::remove(path.c_str()); }
    LoopFile(const LoopFile&) = delete;
    LoopFile& operator=(const LoopFile&) = delete;
    std::string path;
};

template <class Part, class Retrigger> void timeOneVoice(benchmark::State& state, Part& part, Retrigger retrigger)
{
    Pair out;
    float* none[2] = { nullptr, nullptr };
    const auto render = [&] {
        if (part.numVoices() == 0)
            retrigger();
        long flags = 0;
        part.render(none, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    };
    BlockTiming timing;
    timeBlocks(state, timing, render);
    timing.report(state, static_cast<double>(part.numVoices()));
}

void BM_SlicePlayerVoiceBesideOneBiquad(benchmark::State& state)
{
    const LoopFile file(8.0);
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    ZqContent content;
    SlicePlayer part(nullptr, &info, &manager, &content);
    if (!part.setData(SlicePlayer::kContent, file.path.c_str(), static_cast<long>(file.path.size()) + 1)) {
        state.SkipWithError("the loop did not load");
        return;
    }
    part.setParameter(SlicePlayer::kSustain, 1.0f);
    part.setParameter(SlicePlayer::kReso, 0.4f);
    part.setParameter(SlicePlayer::kCutoff, 0.7f);
    int next = 0;
    timeOneVoice(state, part, [&] {
        const unsigned char on[4] = { 0x90, static_cast<unsigned char>(48 + next++ % 8), 100, 0 };
        (void)part.midi(on);
    });
}

void BM_StretcherVoiceBesideOneBiquad(benchmark::State& state)
{
    const LoopFile file(8.0);
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    info.setTempo(100.0);
    ZqVoiceManager manager;
    ZqContent content;
    Stretcher part(nullptr, &info, &manager, &content);
    if (!part.setData(Stretcher::kContent, file.path.c_str(), static_cast<long>(file.path.size()) + 1)) {
        state.SkipWithError("the loop did not load");
        return;
    }
    part.setParameter(Stretcher::kMode, static_cast<float>(state.range(0)) / 4.0f);
    part.idle(); // both analyses, so no mode falls back to Cyclic
    part.setParameter(Stretcher::kLoopMode, 1.0f);
    part.setParameter(Stretcher::kReso, 0.4f);
    part.setParameter(Stretcher::kCutoff, 0.7f);
    timeOneVoice(state, part, [&] { (void)part.midi(ZqNoteOn::fromMidi(62, 100).bytes()); });
    state.counters["mode"] = static_cast<double>(state.range(0));
}

void BM_StretcherIdleAnalyses(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const std::vector<float> mono = clickLoop(seconds);
    BeatAnalysis::SampleFacts facts;
    facts.frames = static_cast<int>(mono.size());
    facts.sampleRate = static_cast<float>(kRate);
    for (auto _ : state) {
        const BeatAnalysis beats(mono.data(), facts, false);
        const PitchAnalysis pitches(mono.data(), facts.frames, facts.sampleRate);
        benchmark::DoNotOptimize(&beats);
        benchmark::DoNotOptimize(&pitches);
    }
    state.counters["loopSeconds"] = seconds;
}

} // namespace loopplayersbench

using namespace loopplayersbench;

BENCHMARK(BM_SlicePlayerVoiceBesideOneBiquad);
BENCHMARK(BM_StretcherVoiceBesideOneBiquad)->DenseRange(0, 4);
BENCHMARK(BM_StretcherIdleAnalyses)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);
