// The drum deck's sequencer, against its aims:
// - SequencerBlock/busy: eight lanes with every step on (a 4-bar pattern,
//   one note record per lane every 1/32 note) driving the drum module, one
//   512-frame block at 44.1 kHz. Aim: under 0.5 % of the block's 11.6 ms
//   (58 µs), since it runs beside four decks. SequencerBlock/stopped is the
//   same patch with the transport stopped, the floor it is measured from.
// - LoopRender: a 4-beat pattern at 120 BPM rendered to its loop file on the
//   render job's thread, from data 149 to the finished file. Aim: at least
//   20× real time (the 2 s loop within 100 ms), so a rendered loop is ready
//   within a fraction of a second of the DJ's request. The counter
//   "realtime" is the loop's seconds per second of rendering.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{

constexpr double kBlockPeriodUs = 512.0 / 44100.0 * 1e6;

class Folder : public ZqPathHandler
{
public:
    explicit Folder(std::string folder)
        : m_folder(std::move(folder))
    {
    }
    int fixPath(char*, int) override { return 0; }
    std::unique_ptr<ZqFile> openRead(const char* path) override { return ZqFile::open(path, ZqFile::Read); }
    char* resolvePath(const char*) override
    {
        char* copy = new char[m_folder.size() + 1];
        std::memcpy(copy, m_folder.c_str(), m_folder.size() + 1);
        return copy;
    }

private:
    std::string m_folder;
};

struct DrumDeck {
    DrumDeck()
    {
        stream.setSampleRate(44100.0f);
        (void)stream.setTempo(120.0);
        stream.setMaxFrames(1024);
        nodes.resize(2);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<ZIRSequencer>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<DrumModule>(nullptr, &stream);
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        (void)seq().setData(ZqMidiPart::kNodeData, nodes.data(), 0);
        seq().reset(&stream);
        for (int pad = 0; pad < 8; ++pad) {
            auto click = std::make_unique<DrumModule::PadSample>();
            click->frames = 2205;
            click->data.resize(2205);
            for (long k = 0; k < click->frames; ++k)
                click->data[static_cast<std::size_t>(k)]
                    = 0.5f * std::exp(-0.002f * k) * std::sin(0.1f * k * (pad + 1));
            (void)drums().setPadSample(pad, std::move(click));
        }
        left.resize(1024);
        right.resize(1024);
    }
    ZIRSequencer& seq() { return static_cast<ZIRSequencer&>(*nodes[0].chain->part); }
    DrumModule& drums() { return static_cast<DrumModule&>(*nodes[1].chain->part); }
    void fill(int pattern, int steps)
    {
        ZIRSequencer::ZIRPattLane lane;
        for (int k = 0; k < ZIRSequencer::kSteps; ++k)
            lane.steps[static_cast<std::size_t>(k)] = { k < steps ? 1u : 0u, 100 };
        for (int l = 0; l < 8; ++l)
            (void)seq().setData(ZIRSequencer::kLaneData + pattern * 8 + l, &lane, sizeof lane);
    }
    void block(long frames)
    {
        std::fill(left.begin(), left.begin() + frames, 0.0f);
        std::fill(right.begin(), right.begin() + frames, 0.0f);
        float* channels[2] = { left.data(), right.data() };
        long flags = 0;
        seq().render(channels, channels, frames, flags, 0);
        (void)stream.updateCurrentBeat(static_cast<int>(frames));
    }
    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
    std::vector<float> left;
    std::vector<float> right;
};

void SequencerBlock(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    DrumDeck deck;
    deck.seq().setParameter(ZIRSequencer::kSteps1, 0.4f);
    deck.fill(0, 128);
    if (busy)
        deck.seq().setParameter(ZIRSequencer::kPlay, 1.0f);
    for (int i = 0; i < 8; ++i)
        deck.block(512);
    for (auto _ : state) {
        deck.block(512);
        benchmark::DoNotOptimize(deck.left.data());
    }
    state.SetLabel(busy ? "busy" : "stopped");
}
BENCHMARK(SequencerBlock)->Arg(1)->Arg(0)->ArgName("busy");

void LoopRender(benchmark::State& state)
{
    QTemporaryDir dir;
    DrumDeck deck;
    deck.seq().setPathHandler(std::make_unique<Folder>(dir.path().toStdString()));
    const char kit[] = "Bench";
    (void)deck.seq().setData(ZIRSequencer::kKitName, kit, sizeof kit);
    deck.fill(0, 32);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t pattern = 0;
        (void)deck.seq().setData(ZIRSequencer::kRenderPattern, &pattern, 4);
        while (deck.seq().renderState() != 2)
            std::this_thread::yield();
        deck.seq().idle();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["realtime"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()) / seconds);
}
BENCHMARK(LoopRender)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
