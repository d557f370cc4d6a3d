// The key synths per 512 stereo frames at 44.1 kHz: one held FM synth voice
// (both modulators at their defaults) and the vintage bassline's one voice
// (accented notes, full Bright drive, a sub-octave), each beside the one-biquad
// reference, against the period of a 512-frame block (11.6 ms); the electric
// piano with one and with thirteen held voices (bell, noise and tremolo on).
// Aims: one FM voice and the bassline each under 0.2 %, one piano voice
// under 0.3 %, its thirteen under 4 %. Counters as the voice synth
// base's benchmark.
#include "synthbench.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/electricpianomodel.h"
#include "soundengine/parts/synths/fmsynth.h"
#include "soundengine/parts/synths/vintagebassline.h"

#include <algorithm>
#include <memory>

namespace keysynthsbench
{

using namespace benchdsp;
using namespace synthbench;

void BM_FMSynthVoiceBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    auto part = std::make_unique<FMSynth>(nullptr, &info, &manager);
    (void)part->midi(ZqNoteOn::fromMidi(57, 100).bytes());
    Pair out;
    float* none[2] = { nullptr, nullptr };
    BlockTiming timing;
    timeBlocks(state, timing, [&] {
        long flags = 0;
        part->render(none, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
    timing.report(state, part->numVoices());
}

void BM_VintageBasslineBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    auto part = std::make_unique<VintageBassline>(nullptr, &info);
    part->setParameter(VintageBassline::Drive, 1.0f);
    part->setParameter(VintageBassline::DriveType, 1.0f);
    part->setParameter(VintageBassline::Sub, 0.7f);
    part->setParameter(VintageBassline::Decay, 1.0f);
    Pair out;
    float* none[2] = { nullptr, nullptr };
    BlockTiming timing;
    int block = 0;
    timeBlocks(state, timing, [&] {
        // A new accented note every 64 blocks (the last one released first, so the level restarts).
        if (block % 64 == 0) {
            const unsigned char off[4] = { 0x80, static_cast<unsigned char>(36 + (block / 64 + 11) % 12), 0, 0 };
            (void)part->midi(off);
            (void)part->midi(ZqNoteOn::fromMidi(36 + (block / 64) % 12, 127).bytes());
        }
        ++block;
        long flags = 0;
        part->render(none, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
    timing.report(state, 1);
}

// Arg: voices held (bell, noise and tremolo sounding).
void BM_ElectricPianoBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    ZqVoiceManager manager;
    auto part = std::make_unique<ElectricPianoModel>(nullptr, &info, &manager);
    part->setParameter(ElectricPianoModel::Decay, 1.0f);
    part->setParameter(ElectricPianoModel::BellMix, 0.8f);
    part->setParameter(ElectricPianoModel::NoiseMix, 0.8f);
    part->setParameter(ElectricPianoModel::NoiseDecay, 1.0f);
    part->setParameter(ElectricPianoModel::TremoloDepth, 0.7f);
    part->setParameter(ElectricPianoModel::Polyphony, 1.0f); // room for the released notes' tails
    const int voices = static_cast<int>(state.range(0));
    Pair out;
    BlockTiming timing;
    int block = 0;
    timeBlocks(state, timing, [&] {
        // Struck again every 256 blocks (about 3 s), the old notes released first.
        if (block++ % 256 == 0) {
            for (int v = 0; v < voices; ++v) {
                const unsigned char off[4] = { 0x80, static_cast<unsigned char>(48 + 3 * v), 0, 0 };
                (void)part->midi(off);
                (void)part->midi(ZqNoteOn::fromMidi(48 + 3 * v, 100).bytes());
            }
        }
        std::fill(out.left.begin(), out.left.end(), 0.0f);
        std::fill(out.right.begin(), out.right.end(), 0.0f);
        long flags = 0;
        part->render(out.ptrs, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
    timing.report(state, voices);
}

} // namespace keysynthsbench

using namespace keysynthsbench;

BENCHMARK(BM_FMSynthVoiceBesideOneBiquad);
BENCHMARK(BM_VintageBasslineBesideOneBiquad);
BENCHMARK(BM_ElectricPianoBesideOneBiquad)->Arg(1)->Arg(13);
