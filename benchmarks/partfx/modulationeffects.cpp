// The modulation, frequency-shift, exciter, rotating-speaker and economy
// reverb parts per 512 stereo frames beside the one-biquad reference, with
// each block's share of its 11.6 ms period at 44.1 kHz (the "blockPercent"
// counter; aims: Ensemble, Flanger, FrequencyShifter and Enhancer under
// 0.5 %, MultiChorus with six voices and EconomyReverb under 1 %,
// ConvolutionLeslie at R = 1024 under 10 %); and per 60 s of stereo noise
// beside sox doing the like (flanger, a six-voice chorus, reverb).
#include "effectbench.h"

#include "soundengine/framework/zqcontent.h"
#include "soundengine/parts/effects/convolutionleslie.h"
#include "soundengine/parts/effects/economyreverb.h"
#include "soundengine/parts/effects/enhancer.h"
#include "soundengine/parts/effects/ensemble.h"
#include "soundengine/parts/effects/flanger.h"
#include "soundengine/parts/effects/frequencyshifter.h"
#include "soundengine/parts/effects/multichorus.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

// A named namespace: the program is built in batches beside the other effects' files.
namespace modfxbench
{

using namespace benchdsp;
using namespace partfxbench;

std::unique_ptr<Ensemble> ensemble()
{
    return made<Ensemble>({ { Ensemble::kDepth, 0.7f }, { Ensemble::kDelay, 0.3f } });
}

std::unique_ptr<MultiChorus> multiChorus()
{
    return made<MultiChorus>({ { MultiChorus::kMode, 1.0f }, { MultiChorus::kLfoWave, 1.0f },
        { MultiChorus::kLowCut, 0.3f }, { MultiChorus::kWidth, 0.5f } });
}

std::unique_ptr<Flanger> flanger()
{
    return made<Flanger>({ { Flanger::kFeedback, 0.8f }, { Flanger::kLowCut, 0.3f }, { Flanger::kLfoWave, 0.7f } });
}

std::unique_ptr<FrequencyShifter> shifter()
{
    return made<FrequencyShifter>({ { FrequencyShifter::kFreq, 0.6667f }, { FrequencyShifter::kFeedback, 0.5f },
        { FrequencyShifter::kMix, 0.7f } });
}

std::unique_ptr<Enhancer> enhancer()
{
    return made<Enhancer>(
        { { Enhancer::kLowGain, 0.5f }, { Enhancer::kHighGain, 0.5f }, { Enhancer::kHarmonics, 0.5f } });
}

std::unique_ptr<EconomyReverb> reverb()
{
    return made<EconomyReverb>({ { EconomyReverb::kPreDelay, 0.3f }, { EconomyReverb::kRevTime, 0.7f } });
}

// A mono float impulse file of N responses of R samples with its 'smpl' loop.
void writeImpulseFile(const std::string& path, int r, int n)
{
    std::vector<char> b;
    auto put32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&b](std::uint16_t v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>(v >> 8));
    };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(r) * static_cast<std::uint32_t>(n) * 4u;
    b.insert(b.end(), { 'R', 'I', 'F', 'F' });
    put32(4 + 24 + 68 + 8 + dataBytes);
    b.insert(b.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put32(16);
    put16(3);
    put16(1);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(32);
    b.insert(b.end(), { 's', 'm', 'p', 'l' });
    put32(60);
    for (int i = 0; i < 7; ++i)
        put32(i == 3 ? 60 : 0);
    put32(1);
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    put32(static_cast<std::uint32_t>(r - 1));
    put32(0);
    put32(0);
    b.insert(b.end(), { 'd', 'a', 't', 'a' });
    put32(dataBytes);
    std::uint32_t seed = 3;
    for (int k = 0; k < r * n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const float s = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &s, 4);
        put32(bits);
    }
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

void BM_EnsembleBesideOneBiquad(benchmark::State& state)
{
    auto p = ensemble();
    besideWithBlockShare(state, *p);
}

void BM_MultiChorusSixVoicesBesideOneBiquad(benchmark::State& state)
{
    auto p = multiChorus();
    besideWithBlockShare(state, *p);
}

void BM_FlangerBesideOneBiquad(benchmark::State& state)
{
    auto p = flanger();
    besideWithBlockShare(state, *p);
}

void BM_FrequencyShifterBesideOneBiquad(benchmark::State& state)
{
    auto p = shifter();
    besideWithBlockShare(state, *p);
}

void BM_ConvolutionLeslieR1024BesideOneBiquad(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("leslie.wav")).toStdString();
    writeImpulseFile(path, 1024, 16);
    ZqContent content;
    auto p = std::make_unique<ConvolutionLeslie>();
    if (!p->loadImpulse(&content, path.c_str())) {
        state.SkipWithError("the impulse file was refused");
        return;
    }
    p->reset(&stream());
    besideWithBlockShare(state, *p);
}

void BM_EnhancerBesideOneBiquad(benchmark::State& state)
{
    auto p = enhancer();
    besideWithBlockShare(state, *p);
}

void BM_EconomyReverbBesideOneBiquad(benchmark::State& state)
{
    auto p = reverb();
    besideWithBlockShare(state, *p);
}

void BM_Flanger60sNoise(benchmark::State& state)
{
    auto p = flanger();
    sixtySeconds(state, *p);
}

void BM_MultiChorusSixVoices60sNoise(benchmark::State& state)
{
    auto p = multiChorus();
    sixtySeconds(state, *p);
}

void BM_EconomyReverb60sNoise(benchmark::State& state)
{
    auto p = reverb();
    sixtySeconds(state, *p);
}

void BM_SoxFlanger60sNoise(benchmark::State& state)
{
    runSox(state, { "flanger", "0.75", "3", "50", "70", "1", "sine", "25", "lin" });
}

void BM_SoxChorusSixVoices60sNoise(benchmark::State& state)
{
    runSox(state,
        { "chorus", "0.5", "0.9", "50", "0.4", "0.25", "2", "-t", "60", "0.32", "0.4", "2.3", "-t", "40", "0.3", "0.3",
            "1.3", "-s", "45", "0.3", "0.5", "1.7", "-s", "55", "0.3", "0.35", "2.1", "-t", "35", "0.3", "0.45", "1.5",
            "-s" });
}

void BM_SoxReverb60sNoise(benchmark::State& state)
{
    runSox(state, { "reverb", "50", "50", "100", "100", "20" });
}

BENCHMARK(BM_EnsembleBesideOneBiquad);
BENCHMARK(BM_MultiChorusSixVoicesBesideOneBiquad);
BENCHMARK(BM_FlangerBesideOneBiquad);
BENCHMARK(BM_FrequencyShifterBesideOneBiquad);
BENCHMARK(BM_ConvolutionLeslieR1024BesideOneBiquad);
BENCHMARK(BM_EnhancerBesideOneBiquad);
BENCHMARK(BM_EconomyReverbBesideOneBiquad);
BENCHMARK(BM_Flanger60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxFlanger60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultiChorusSixVoices60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxChorusSixVoices60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EconomyReverb60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxReverb60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace modfxbench
