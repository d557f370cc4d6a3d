// The phrase player against its aims:
// - PhrasePlayer/4 held keys, a bar of sixteenth notes with their note-offs,
//   a controller and a bend per beat, per 512-frame block at 44.1 kHz
//   ("periodPct": the share of the block's 11.6 ms period). Aim: under 0.1 %.
// - PhrasePlayer/file to phrase: a MIDI file of about 64 KB converted as
//   setData does it, per call ("framePct": the share of a 16 ms interface
//   frame). Aim: within one frame, since the DJ loads phrases while playing.
//   Beside it the same at a tenth of the events: the growth must stay at or
//   under 12 times for 10 times the events ("growth" on the large run).
#include "midipartbench.h"

#include "soundengine/framework/smf.h"
#include "soundengine/parts/midi/midiphrase.h"
#include "soundengine/parts/midi/phraseplayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace phraseplayerbench
{

using namespace midipartbench;

constexpr double kInterfaceFrameSeconds = 0.016;

// Bars of sixteenth notes with their note-offs, a controller and a bend per beat.
std::vector<std::uint8_t> phraseFile(int bars)
{
    WriteSMF writer(1 << 20);
    writer.init("bench", nullptr, 480);
    writer.nextTrack("notes");
    for (int step = 0; step < 16 * bars; ++step) {
        writer.event(0x90, 48 + step % 24, 100);
        if (step % 4 == 0) {
            writer.event(0xB0, 74, step % 128);
            writer.event(0xE0, 0, 64 + step % 32);
        }
        writer.addTime(0.125);
        writer.event(0x80, 48 + step % 24, 0);
        writer.addTime(0.125);
    }
    long size = 0;
    const std::uint8_t* file = writer.getFile(size);
    return file ? std::vector<std::uint8_t>(file, file + size) : std::vector<std::uint8_t> {};
}

void BM_PhrasePlayer4HeldKeys(benchmark::State& state)
{
    qkStreamInfo stream;
    setUpStream(stream);
    CountedChain<PhrasePlayer> chain(stream);
    PhrasePlayer& player = chain.part();
    player.setParameter(PhrasePlayer::kSwingDepth, 0.5f);
    const std::vector<std::uint8_t> file = phraseFile(1);
    (void)player.setData(PhrasePlayer::kPhrase1, file.data(), static_cast<long>(file.size()));
    float* none[2] = {};
    long flags = 0;
    player.render(none, none, kFrames, flags, 0);
    for (int key : { 36, 40, 43, 47 })
        (void)player.midi(qkMidiMessage { 0x90, static_cast<std::uint8_t>(key), 100, 0 });
    const long blocks = timeBlocks(
        state,
        [&] {
            long blockFlags = 0;
            player.render(none, none, kFrames, blockFlags, 0);
        },
        [&] { (void)stream.updateCurrentBeat(static_cast<int>(kFrames)); });
    state.counters["messagesPerBlock"]
        = static_cast<double>(chain.counter().received) / static_cast<double>(std::max(1L, blocks));
}

double secondsPerConversion(const std::vector<std::uint8_t>& file, int rounds)
{
    constexpr unsigned kinds
        = MidiPhraseReader::kNotes | MidiPhraseReader::kControllers | MidiPhraseReader::kPitchBends;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(
            MidiPhraseReader::makePhrase(file.data(), static_cast<long>(file.size()), kinds, 4.0).count());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

void BM_PhrasePlayerFileToPhrase(benchmark::State& state)
{
    // About 64 KB at 400 bars; the small file has a tenth of the events.
    const int bars = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> file = phraseFile(bars);
    constexpr unsigned kinds
        = MidiPhraseReader::kNotes | MidiPhraseReader::kControllers | MidiPhraseReader::kPitchBends;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent {};
    long calls = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(
            MidiPhraseReader::makePhrase(file.data(), static_cast<long>(file.size()), kinds, 4.0).count());
        spent += Clock::now() - t0;
        ++calls;
    }
    const double perCall = std::chrono::duration<double>(spent).count() / static_cast<double>(std::max(1L, calls));
    state.counters["fileBytes"] = static_cast<double>(file.size());
    state.counters["framePct"] = 100.0 * perCall / kInterfaceFrameSeconds;
    if (bars >= 100) {
        const std::vector<std::uint8_t> small = phraseFile(bars / 10);
        const int rounds = 20;
        state.counters["growth"] = secondsPerConversion(file, rounds) / secondsPerConversion(small, rounds * 10);
    }
}

} // namespace phraseplayerbench

BENCHMARK(phraseplayerbench::BM_PhrasePlayer4HeldKeys);
BENCHMARK(phraseplayerbench::BM_PhrasePlayerFileToPhrase)->Arg(40)->Arg(400)->Unit(benchmark::kMicrosecond);
