// The modelled and input synths per 512 stereo frames at 44.1 kHz, each beside
// the one-biquad reference, against the period of a 512-frame block (11.6 ms):
// one vocal synth singing (aim under 0.5 %), one harmonizer voice on a noise
// input (under 0.3 %), one physical-model string and one vocal-cords voice
// (each under 0.2 %), and the full tonewheel set with all 96 wheels sounding
// (under 1 %). Counters as the voice synths' benchmark.
#include "synthbench.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/harmonizer.h"
#include "soundengine/parts/synths/physicalmodel.h"
#include "soundengine/parts/synths/tonewheelorgan.h"
#include "soundengine/parts/synths/vocalcords.h"
#include "soundengine/parts/synths/vocalsynth.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace modelsynthsbench
{

using namespace benchdsp;
using namespace synthbench;

qkStreamInfo stream()
{
    qkStreamInfo info;
    info.setSampleRate(44100.0f);
    info.setMaxFrames(static_cast<int>(kFrames));
    info.setNumInputChannels(2);
    info.setNumOutputChannels(2);
    return info;
}

void pitchRecord(qkDSP& part)
{
    unsigned char record[20] = { 0x30, 2, 2, 0 };
    (void)part.midi(record);
}

std::string scratchPath(const char* name)
{
    return "/tmp/bench_modelsynths_" + std::to_string(getpid()) + "_" + name;
}

void BM_VocalSynthBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info = stream();
    VocalSynth part(nullptr, &info);
    const std::string text = "a 10 200 ee 60 300 oo 40";
    (void)part.setData(VocalSynth::kSequenceId, text.c_str(), static_cast<long>(text.size()) + 1);
    (void)part.setParameter(VocalSynth::kStereo, 1.0f);
    const unsigned char on[4] = { 0x90, 57, 100, 0 };
    (void)part.midi(on);
    Pair out;
    int blocks = 0;
    timeBlocks(state, [&] {
        // A phoneme note every 64 blocks keeps the coefficients gliding.
        if (++blocks % 64 == 0) {
            const unsigned char phoneme[4] = { 0x90, static_cast<unsigned char>(79 + 7 + (blocks / 64) % 6), 100, 0 };
            (void)part.midi(phoneme);
        }
        long flags = 0;
        part.render(out.ptrs, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
}

void BM_HarmonizerVoiceBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info = stream();
    ZqVoiceManager manager;
    Harmonizer part(nullptr, &info, &manager);
    pitchRecord(part);
    (void)part.midi(ZqNoteOn::fromMidi(67, 100).bytes());
    const Pair in = noise();
    Pair out;
    timeBlocks(state, [&] {
        std::copy(in.left.begin(), in.left.end(), out.left.begin());
        std::copy(in.right.begin(), in.right.end(), out.right.begin());
        long flags = 0;
        part.render(out.ptrs, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
}

void BM_PhysicalModelVoiceBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info = stream();
    ZqVoiceManager manager;
    ZqContent content;
    PhysicalModel part(nullptr, &info, &manager, &content);
    const std::string path = scratchPath("burst.wav");
    {
        WriteWAV wav(path, 44100, 16, 1);
        std::vector<std::int16_t> frames(882);
        std::uint32_t x = 1;
        for (auto& f : frames) {
            x = x * 1664525u + 1013904223u;
            f = static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 16) - 32768) / 2;
        }
        (void)wav.startDataSegment();
        (void)wav.write16bitData(frames.data(), static_cast<int>(frames.size()));
        (void)wav.updateDataSegment();
    }
    const bool loaded = part.setData(PhysicalModel::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
    std::remove(path.c_str());
    if (!loaded)
        state.SkipWithError("the excitation did not load");
    const unsigned char on[4] = { 0x90, 52, 100, 0 };
    (void)part.midi(on);
    Pair out;
    timeBlocks(state, [&] {
        long flags = 0;
        part.render(out.ptrs, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
}

void BM_VocalCordsVoiceBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info = stream();
    ZqVoiceManager manager;
    VocalCords part(nullptr, &info, &manager);
    pitchRecord(part);
    (void)part.midi(ZqNoteOn::fromMidi(60, 100).bytes());
    Pair out;
    timeBlocks(state, [&] {
        long flags = 0;
        part.render(out.ptrs, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
}

void BM_TonewheelOrganFullSetBesideOneBiquad(benchmark::State& state)
{
    qkStreamInfo info = stream();
    ZqContent content;
    TonewheelOrgan part(nullptr, &info, &content);
    // 12 groups of 8 wheels, each group a loop of 1000 frames.
    const int loopFrames = 1000;
    std::vector<char> block(TonewheelOrgan::kHeaderBytes);
    const float tuning = 0.0f;
    std::memcpy(block.data() + 4, &tuning, 4);
    std::vector<std::int16_t> samples;
    for (int g = 0; g < TonewheelOrgan::kGroups; ++g) {
        const std::int32_t start = TonewheelOrgan::kHeaderBytes / 2 + g * loopFrames * TonewheelOrgan::kTracks;
        const std::int32_t loop = loopFrames * TonewheelOrgan::kTracks;
        std::memcpy(block.data() + 16 + 4 * g, &start, 4);
        std::memcpy(block.data() + 64 + 4 * g, &loop, 4);
        for (int f = 0; f < loopFrames; ++f)
            for (int t = 0; t < TonewheelOrgan::kTracks; ++t)
                samples.push_back(static_cast<std::int16_t>(
                    8000.0 * std::sin(2.0 * M_PI * f * (1 + g * TonewheelOrgan::kTracks + t) / loopFrames)));
    }
    const std::string path = scratchPath("set.twh");
    {
        std::ofstream file(path, std::ios::binary);
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
        file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    const bool loaded = part.setData(TonewheelOrgan::kContent, path.c_str(), static_cast<long>(path.size()) + 1);
    std::remove(path.c_str());
    if (!loaded)
        state.SkipWithError("the tonewheel set did not load");
    part.setParameter(TonewheelOrgan::kLeakage, 1.0f); // every wheel sounds
    Pair out;
    timeBlocks(state, [&] {
        long flags = 0;
        part.render(out.ptrs, out.ptrs, static_cast<long>(kFrames), flags, 0);
        benchmark::DoNotOptimize(out.left.data());
    });
}

} // namespace modelsynthsbench

using namespace modelsynthsbench;

BENCHMARK(BM_VocalSynthBesideOneBiquad);
BENCHMARK(BM_HarmonizerVoiceBesideOneBiquad);
BENCHMARK(BM_PhysicalModelVoiceBesideOneBiquad);
BENCHMARK(BM_VocalCordsVoiceBesideOneBiquad);
BENCHMARK(BM_TonewheelOrganFullSetBesideOneBiquad);
