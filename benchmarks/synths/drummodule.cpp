// The drum module per 512 stereo frames at 44.1 kHz beside the one-biquad
// reference, against the period of a 512-frame block (11.6 ms): one plain
// voice (one layer, its filter, no effects), and a full kit of 32 voices
// (two on each of the 16 pads, both layers playing) with three effect slots
// running on every pad. The samples loop, so the voices sound throughout.
// Counters: microseconds per block of the module and of the reference, the
// module's share of the period in percent, and what it allocated and waited
// for after its first block.
#include "../mixerdsp/onebiquad.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/synths/drummodule.h"

#include <cmath>
#include <memory>

namespace
{

using namespace benchdsp;
constexpr double kDrumPeriodUs = 1e6 * static_cast<double>(kFrames) / 44100.0;

std::unique_ptr<DrumModule::PadSample> loopedNoise(int pad)
{
    auto sample = std::make_unique<DrumModule::PadSample>();
    sample->channels = 2;
    sample->frames = 44100;
    sample->data.resize(2 * 44100);
    std::uint32_t seed = 17u + static_cast<std::uint32_t>(pad);
    for (float& v : sample->data) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    sample->loopEnd = 44000;
    sample->loopLength = 22050;
    return sample;
}

void BM_DrumVoicesBesideOneBiquad(benchmark::State& state)
{
    const bool kit = state.range(0) != 0;
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    DrumModule drums(nullptr, &info, &manager);
    const int pads = kit ? DrumModule::kPads : 1;
    for (int pad = 0; pad < pads; ++pad) {
        (void)drums.setPadSample(pad, loopedNoise(pad));
        if (!kit)
            continue;
        // Layer B plays a sample of its own; Poly 2; EQ, Comp and Clip in the three slots.
        (void)drums.setPadSample(pad, loopedNoise(pad + 16), 1);
        const long row = 5 + 81L * pad;
        drums.setParameter(row + 0, 1.0f / 7.0f);
        drums.setParameter(row + 11, 1.0f / 12.0f);
        drums.setParameter(row + 19, 5.0f / 12.0f);
        drums.setParameter(row + 27, 9.0f / 12.0f);
    }
    const int voices = kit ? 2 * pads : 1;
    // Hits every pad (twice on a kit); outside the timed blocks whenever a voice has ended.
    const auto hitAll = [&] {
        for (int round = 0; round < voices / pads; ++round) {
            for (int pad = 0; pad < pads; ++pad) {
                const unsigned char on[3] = { 0x90, static_cast<unsigned char>(48 + pad), 110 };
                (void)drums.midi(on);
            }
        }
    };
    hitAll();
    Pair out, ref;
    const Pair in = noise();
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    OneBiquad biquad;
    long flags = 0;
    drums.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
    const ulvo::DenormalGuard denormals;
    Clock::duration ta {}, tb {};
    long blocks = 0;
    long allocations = 0;
    long lockWaits = 0;
    long sounding = 0;
    for (auto _ : state) {
        if (drums.activeVoices() < voices) {
            const unsigned char off[3] = { 0xB0, 120, 0 };
            (void)drums.midi(off);
            for (int k = 0; k < 400 && drums.activeVoices() > 0; ++k)
                drums.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
            hitAll();
        }
        sounding += drums.activeVoices();
        const Clock::time_point t0 = Clock::now();
        {
            ulvo::RealtimeScope scope;
            for (int k = 0; k < 8; ++k) {
                flags = 0;
                drums.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
            }
            allocations += scope.counts().allocations;
            lockWaits += scope.counts().lockWaits;
        }
        const Clock::time_point t1 = Clock::now();
        for (int k = 0; k < 8; ++k)
            biquad.run(i, ref.ptrs);
        tb += Clock::now() - t1;
        ta += t1 - t0;
        blocks += 8;
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(ref.left.data());
        benchmark::ClobberMemory();
    }
    const double drumUs = std::chrono::duration<double, std::micro>(ta).count() / static_cast<double>(blocks);
    const double refUs = std::chrono::duration<double, std::micro>(tb).count() / static_cast<double>(blocks);
    state.counters["voices"] = static_cast<double>(sounding) / static_cast<double>(blocks / 8);
    state.counters["usPerBlock"] = drumUs;
    state.counters["refUsPerBlock"] = refUs;
    state.counters["budgetPercent"] = 100.0 * drumUs / kDrumPeriodUs;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["lockWaits"] = static_cast<double>(lockWaits);
}

} // namespace

BENCHMARK(BM_DrumVoicesBesideOneBiquad)->Arg(0)->Arg(1);
