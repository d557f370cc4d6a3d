// The dynamics and equaliser parts per 512 stereo frames beside the
// one-biquad reference, with each block's share of its 11.6 ms period at
// 44.1 kHz (the "blockPercent" counter; aims: Dyn3Compressor, DeEsser and
// Gate under 0.3 %, Maximizer and KillEQ under 0.5 %, GraphicEQ under 1 %);
// and per 60 s of stereo noise beside sox doing the like (ten equaliser
// sections, compand set as a gate).
#include "effectbench.h"

#include "soundengine/parts/effects/deesser.h"
#include "soundengine/parts/effects/dyn3compressor.h"
#include "soundengine/parts/effects/gate.h"
#include "soundengine/parts/effects/graphiceq.h"
#include "soundengine/parts/effects/killeq.h"
#include "soundengine/parts/effects/maximizer.h"

#include <memory>

// A named namespace: the program is built in batches beside the other effects' files.
namespace dynfxbench
{

using namespace benchdsp;
using namespace partfxbench;

std::unique_ptr<GraphicEQ> graphicEq()
{
    return made<GraphicEQ>({ { 1, 0.7f }, { 3, 0.3f }, { 6, 0.6f }, { 8, 0.4f } });
}

std::unique_ptr<Gate> gate()
{
    return made<Gate>({ { Gate::kThresh, 0.6f }, { Gate::kRange, 0.9f } });
}

void BM_Dyn3CompressorBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Dyn3Compressor>({});
    besideWithBlockShare(state, *p);
}

void BM_DeEsserBesideOneBiquad(benchmark::State& state)
{
    auto p = made<DeEsser>({ { DeEsser::kPressure, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_GateKeyFilterInBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Gate>({ { Gate::kKeyFilter, 0.5f }, { Gate::kHighpass, 0.3f }, { Gate::kLowpass, 0.8f } });
    besideWithBlockShare(state, *p);
}

void BM_MaximizerLookAheadBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Maximizer>({ { Maximizer::kLookAhead, 0.5f } });
    besideWithBlockShare(state, *p);
}

void BM_MaximizerMinimalLatencyBesideOneBiquad(benchmark::State& state)
{
    auto p = made<Maximizer>({});
    besideWithBlockShare(state, *p);
}

void BM_GraphicEQBesideOneBiquad(benchmark::State& state)
{
    auto p = graphicEq();
    besideWithBlockShare(state, *p);
}

void BM_KillEQBesideOneBiquad(benchmark::State& state)
{
    auto p = made<KillEQ>({ { KillEQ::kLowGain, 0.3f }, { KillEQ::kHighGain, 0.7f } });
    besideWithBlockShare(state, *p);
}

void BM_GraphicEQ60sNoise(benchmark::State& state)
{
    auto p = graphicEq();
    sixtySeconds(state, *p);
}

void BM_Gate60sNoise(benchmark::State& state)
{
    auto p = gate();
    sixtySeconds(state, *p);
}

void BM_SoxGraphicEQ60sNoise(benchmark::State& state)
{
    // The same ten octave bands at about the gains graphicEq() sets.
    QStringList effect;
    const char* const gains[] = { "0", "6.4", "0", "-6.4", "0", "0", "3.2", "0", "-3.2", "0" };
    int hz = 31;
    for (const char* gain : gains) {
        effect << "equalizer" << QString::number(hz) << "1o" << gain;
        hz *= 2;
    }
    runSox(state, effect);
}

void BM_SoxCompandGate60sNoise(benchmark::State& state)
{
    // Attack 0.1 ms, release 10 ms; below -24 dB the level falls away steeply.
    runSox(state, { "compand", "0.0001,0.01", "-90,-90,-24.1,-90,-24,-24,0,0" });
}

BENCHMARK(BM_Dyn3CompressorBesideOneBiquad);
BENCHMARK(BM_DeEsserBesideOneBiquad);
BENCHMARK(BM_GateKeyFilterInBesideOneBiquad);
BENCHMARK(BM_MaximizerLookAheadBesideOneBiquad);
BENCHMARK(BM_MaximizerMinimalLatencyBesideOneBiquad);
BENCHMARK(BM_GraphicEQBesideOneBiquad);
BENCHMARK(BM_KillEQBesideOneBiquad);
BENCHMARK(BM_GraphicEQ60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxGraphicEQ60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gate60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxCompandGate60sNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace dynfxbench
