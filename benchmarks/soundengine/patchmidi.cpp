// A note reaching the patches of an instance, against its aim:
// - NoteOn8Patches: a note-on and its note-off handed to an instance of
//   8 patches of 8 instruments each (test parts that only count notes);
//   every patch filters it, keeps it among
//   its held notes, makes the note event with its transposition and ranges
//   and gives it to its 8 parts. Aim: under 1 % of a 512-frame block's
//   11.6 ms period at 44.1 kHz (116 µs), since a chord played into a full
//   instance is handled inside one block. Beside it NoteOnFiltered8Patches,
//   the same two messages on a channel no patch listens to (the instance's
//   walk and the patches' channel filter alone).
// - QueuedNotes8Patches: 32 notes queued into each of the 8 patches (as the
//   control side does) and delivered at the next block, beside the same
//   block with nothing queued (RenderIdle8Patches).
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchparameters.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

constexpr int kMidiBlock = 512;

// An instrument that only counts the notes it is handed: what is measured is the patch's side.
class NoteSink : public qkDSP
{
public:
    using qkDSP::midi;
    using qkDSP::qkDSP;
    long midi(const unsigned char* message) override
    {
        notes += message[0] == 0x10;
        return 1;
    }
    long notes = 0;
};

std::unique_ptr<qkDSP> makeNoteSink(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<NoteSink>(parent, info);
}

const ZqPartFactory& sinks()
{
    static ZqPartFactory factory;
    static const bool filled = [] {
        factory.registerType("NoteSink", &makeNoteSink, ZqPartChain::Instrument);
        return true;
    }();
    (void)filled;
    return factory;
}

struct MidiInstance {
    MidiInstance()
    {
        std::string text = "<ZqPatch>";
        for (int i = 0; i < 8; ++i)
            text += "<ZqPart Type='NoteSink' Name='m" + std::to_string(i) + "'/>";
        text += "<Octave>0.6</Octave></ZqPatch>";
        for (int s = 0; s < 8; ++s) {
            std::unique_ptr<ZqPatch> patch = instance.createPatch(text.c_str(), static_cast<long>(text.size()));
            patches[s] = patch.get();
            ok = patch && instance.setPatchSlot(s, std::move(patch), false, true) && ok;
            if (patches[s]) {
                const qkParameterInfo* channel = ZqPatchParameters::s_getParameterInfo(ZqPatchParameters::MidiChannel);
                patches[s]->setParameter(ZqPatchParameters::MidiChannel, channel->type->int2value(1));
            }
        }
        instance.renderPatches(kMidiBlock);
    }
    ZqInstance instance { ZqStreamInfo { 2, 2 }, &sinks() };
    ZqPatch* patches[8] {};
    bool ok = true;
};

void playNote(benchmark::State& state, unsigned char channel)
{
    MidiInstance m;
    if (!m.ok) {
        state.SkipWithError("no patches");
        return;
    }
    const unsigned char on[3] = { static_cast<unsigned char>(0x90 | channel), 60, 100 };
    const unsigned char off[3] = { static_cast<unsigned char>(0x80 | channel), 60, 0 };
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.instance.midi(on, 3));
        benchmark::DoNotOptimize(m.instance.midi(off, 3));
    }
}

void NoteOn8Patches(benchmark::State& state)
{
    playNote(state, 0);
}
BENCHMARK(NoteOn8Patches)->Unit(benchmark::kMicrosecond);

void NoteOnFiltered8Patches(benchmark::State& state)
{
    playNote(state, 9);
}
BENCHMARK(NoteOnFiltered8Patches)->Unit(benchmark::kMicrosecond);

void QueuedNotes8Patches(benchmark::State& state)
{
    MidiInstance m;
    for (auto _ : state) {
        for (ZqPatch* patch : m.patches) {
            for (int n = 0; n < 32; ++n) {
                const unsigned char note[3] = { static_cast<unsigned char>(n & 1 ? 0x80 : 0x90), 60, 100 };
                (void)patch->queueAsyncMidi(note, 3);
            }
        }
        m.instance.renderPatches(kMidiBlock);
    }
}
BENCHMARK(QueuedNotes8Patches)->Unit(benchmark::kMicrosecond);

void RenderIdle8Patches(benchmark::State& state)
{
    MidiInstance m;
    for (auto _ : state)
        m.instance.renderPatches(kMidiBlock);
}
BENCHMARK(RenderIdle8Patches)->Unit(benchmark::kMicrosecond);

} // namespace
