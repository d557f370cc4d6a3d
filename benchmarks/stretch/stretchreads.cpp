// The stretch chain's costs beside their references, in the same run:
//  - a stretched, key-locked fader read frame by frame at speed 1.08 beside
//    Rubber Band's stretcher used directly on the same frames (ratio);
//  - a restart of the stretch reader primed on the calling thread, in ms,
//    beside the audio thread's part of one primed on the primer's thread
//    (its input posted, then the jump that takes it) and the worker's time,
//    and the same for a jump primed ahead on the reader's twin;
//  - a fader built at a pitch, then swapped in, beside one reconfigured on
//    the audio thread (allocations counted).

#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/stretch/elastiquefader.h"
#include "playback/deck/stretch/elastiquereader.h"
#include "playback/deck/stretch/elastiquestreamer.h"
#include "playback/deck/stretch/stretchprimer.h"

#include "testsupport/tonemusic.h"
#include "ulvo/realtimescope.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double kRate = 44100.0;
constexpr long kTrackFrames = 44100L * 60;
constexpr unsigned int kBlock = 512;
constexpr double kSpeed = 1.08;

std::vector<float> music(long frames, unsigned seed)
{
    return testsupport::toneMusic(frames, seed, kRate);
}

std::shared_ptr<ElastiqueFader> stretchedFader(const std::shared_ptr<MemorySampleProvider>& track)
{
    auto fader = std::make_shared<ElastiqueFader>(track, 0);
    (void)fader->setSystemSampleRate(kRate);
    fader->lockSpeed(false);
    fader->setSpeed(kSpeed);
    fader->requestFadeToStretched();
    return fader;
}

void BM_StretchedFaderBesideRubberBandDirect(benchmark::State& state)
{
    const std::vector<float> left = music(kTrackFrames, 1u);
    const std::vector<float> right = music(kTrackFrames, 2u);
    auto track = std::make_shared<MemorySampleProvider>(left, right, kRate);
    std::shared_ptr<ElastiqueFader> fader = stretchedFader(track);
    double position = 0.0;
    std::vector<float> out(2 * kBlock);
    auto fadeBlock = [&] {
        float frame[2];
        for (unsigned int i = 0; i < kBlock; ++i) {
            fader->readOneSample(position, 2, frame);
            out[2 * i] = frame[0];
            out[2 * i + 1] = frame[1];
            position += kSpeed;
            if (position > static_cast<double>(kTrackFrames - 44100)) {
                position = 0.0;
                fader->requestFade();
            }
        }
    };
    for (int i = 0; i < 200; ++i)
        fadeBlock(); // into stretched play
    if (!fader->stretched())
        state.SkipWithError("the fader did not reach stretched play");

    using RB = RubberBand::RubberBandStretcher;
    RB direct(static_cast<std::size_t>(kRate), 2,
        RB::OptionProcessRealTime | RB::OptionThreadingNever | RB::OptionEngineFaster | RB::OptionTransientsMixed
            | RB::OptionWindowShort,
        1.0 / kSpeed, 1.0);
    direct.setMaxProcessSize(4096);
    std::vector<float> outL(4096), outR(4096);
    float* outs[2] = { outL.data(), outR.data() };
    long fed = 0;
    auto directBlock = [&] {
        int got = 0;
        while (got < static_cast<int>(kBlock)) {
            const int available = direct.available();
            if (available > 0) {
                const std::size_t n = std::min<std::size_t>(
                    static_cast<std::size_t>(available), kBlock - static_cast<std::size_t>(got));
                got += static_cast<int>(direct.retrieve(outs, n));
                continue;
            }
            const std::size_t need = std::min<std::size_t>(std::max<std::size_t>(direct.getSamplesRequired(), 1), 4096);
            if (fed + static_cast<long>(need) >= kTrackFrames)
                fed = 0;
            const float* in[2] = { left.data() + fed, right.data() + fed };
            direct.process(in, need, false);
            fed += static_cast<long>(need);
        }
    };
    for (int i = 0; i < 200; ++i)
        directBlock();

    constexpr int kBatch = 8;
    Clock::duration faderTime {}, directTime {};
    ulvo::RealtimeScope::Counts counts;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            for (int i = 0; i < kBatch; ++i) {
                fadeBlock();
                benchmark::DoNotOptimize(out.data());
            }
            const ulvo::RealtimeScope::Counts c = scope.counts();
            counts.allocations += c.allocations;
            counts.frees += c.frees;
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            directBlock();
            benchmark::DoNotOptimize(outL.data());
        }
        directTime += Clock::now() - t1;
        faderTime += t1 - t0;
    }
    state.counters["ratio"]
        = static_cast<double>(faderTime.count()) / static_cast<double>(std::max<Clock::rep>(1, directTime.count()));
    const double frames = static_cast<double>(state.iterations()) * kBatch * kBlock;
    state.counters["faderNsPerFrame"] = std::chrono::duration<double, std::nano>(faderTime).count() / frames;
    state.counters["directNsPerFrame"] = std::chrono::duration<double, std::nano>(directTime).count() / frames;
    state.counters["faderAllocations"] = static_cast<double>(counts.allocations);
}
BENCHMARK(BM_StretchedFaderBesideRubberBandDirect)->Unit(benchmark::kMicrosecond);

void BM_JumpPrime(benchmark::State& state)
{
    // Each iteration: a restart primed on the calling thread (what an
    // unforeseen jump cost the audio thread before), then a jump whose
    // restart goes to the primer's thread: the audio thread's part (its
    // input filled, posted), the worker's priming (waited for), and the
    // jump that takes it, each timed on its own; then the same for a jump
    // foreseen and primed ahead on the twin.
    auto track = std::make_shared<MemorySampleProvider>(music(kTrackFrames, 3u), music(kTrackFrames, 4u), kRate);
    auto primer = std::make_shared<StretchPrimer>();
    primer->start();
    ElastiqueReader reader(track, 1);
    reader.setPrimer(primer);
    if (!reader.setSystemSampleRate(kRate)) {
        state.SkipWithError("the stretcher refused the rate");
        return;
    }
    reader.setSpeed(kSpeed);
    // The twin is built for the first jump foreseen (on the idle side).
    reader.foreseeJump(44100.0);
    const Clock::time_point built = Clock::now();
    if (!reader.prepareTwin()) {
        state.SkipWithError("no twin");
        return;
    }
    state.counters["twinBuildMs"] = std::chrono::duration<double, std::milli>(Clock::now() - built).count();
    struct Timing {
        double total = 0.0;
        double worst = 0.0;
        long n = 0;
        void add(double ms)
        {
            total += ms;
            worst = std::max(worst, ms);
            ++n;
        }
        double mean() const { return n > 0 ? total / static_cast<double>(n) : 0.0; }
    };
    Timing restart, ask, priming, take, aheadAsk, aheadTake;
    long taken = 0;
    long primedAhead = 0;
    double target = 44100.0;
    const auto next = [&target] { target = target > kTrackFrames - 88200 ? 44100.0 : target + 22050.0 * 7.0; };
    const auto since
        = [](Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    for (auto _ : state) {
        reader.foreseeJump(std::numeric_limits<double>::quiet_NaN());
        Clock::time_point t0 = Clock::now();
        reader.jumpToUnstretchedPosition(target);
        restart.add(since(t0));
        next();
        t0 = Clock::now();
        (void)reader.requestRestart(target, ElastiqueStreamer::RestartDistance);
        ask.add(since(t0));
        t0 = Clock::now();
        if (!primer->waitUntilIdle(10000)) {
            state.SkipWithError("the primer did not hand the restart back");
            return;
        }
        priming.add(since(t0));
        t0 = Clock::now();
        taken += reader.takePrimedJump(target, ElastiqueStreamer::RestartDistance) ? 1 : 0;
        take.add(since(t0));
        next();
        reader.foreseeJump(target);
        t0 = Clock::now();
        if (reader.wantsPrimingAhead())
            reader.primeAhead();
        aheadAsk.add(since(t0));
        if (!primer->waitUntilIdle(10000)) {
            state.SkipWithError("the primer did not hand the twin back");
            return;
        }
        t0 = Clock::now();
        primedAhead += reader.takePrimedJump(target, ElastiqueStreamer::RestartDistance) ? 1 : 0;
        aheadTake.add(since(t0));
        next();
    }
    state.counters["restartMs"] = restart.mean();
    state.counters["worstRestartMs"] = restart.worst;
    state.counters["askMs"] = ask.mean();
    state.counters["worstAskMs"] = ask.worst;
    state.counters["primerMs"] = priming.mean();
    state.counters["takeMs"] = take.mean();
    state.counters["worstTakeMs"] = take.worst;
    state.counters["aheadAskMs"] = aheadAsk.mean();
    state.counters["aheadTakeMs"] = aheadTake.mean();
    state.counters["worstAheadTakeMs"] = aheadTake.worst;
    state.counters["taken"] = static_cast<double>(taken);
    state.counters["primedAhead"] = static_cast<double>(primedAhead);
}
BENCHMARK(BM_JumpPrime)->Unit(benchmark::kMicrosecond);

// A key change of a playing stretched fader: built at its pitch off the clock
// and swapped in, or set on the running stretcher; the allocations each way.
void BM_KeyChangeSwappedOrReconfigured(benchmark::State& state)
{
    const bool swapped = state.range(0) != 0;
    auto track = std::make_shared<MemorySampleProvider>(music(kTrackFrames, 5u), music(kTrackFrames, 6u), kRate);
    std::shared_ptr<ElastiqueFader> fader = stretchedFader(track);
    double position = 0.0;
    float frame[2];
    auto play = [&](unsigned int frames) {
        for (unsigned int i = 0; i < frames; ++i) {
            fader->readOneSample(position, 2, frame);
            position += kSpeed;
            if (position > static_cast<double>(kTrackFrames - 44100))
                position = 0.0;
        }
    };
    play(44100);
    long allocations = 0;
    long changes = 0;
    for (auto _ : state) {
        const double pitch = changes % 2 == 0 ? 1.06 : 0.94;
        std::unique_ptr<ElastiqueFader::RateChange> change;
        if (swapped) {
            state.PauseTiming();
            change = fader->preparePitchChange(pitch, kRate);
            state.ResumeTiming();
        }
        {
            ulvo::RealtimeScope scope;
            if (swapped)
                (void)fader->applyPitchChange(*change);
            else
                fader->setPitch(pitch);
            play(4096);
            allocations += scope.counts().allocations;
        }
        ++changes;
        state.PauseTiming();
        change.reset(); // the old stretcher, released off the clock
        state.ResumeTiming();
    }
    state.counters["allocationsPerChange"]
        = changes > 0 ? static_cast<double>(allocations) / static_cast<double>(changes) : 0.0;
}
BENCHMARK(BM_KeyChangeSwappedOrReconfigured)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(40);

} // namespace
