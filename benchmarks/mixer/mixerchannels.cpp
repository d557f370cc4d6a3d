// The mixer channels' controls: a channel's "Level" write reaching its fader
// block against a bare translator write, and one 512-frame block of the
// every-switch mixer (DJ effects included) with four playing channels against
// the pass-through layout of `enginetool mix --plain` (the layout's blocks
// bypassed). The "Beside" cases run both in turns and report the ratio; the
// writes are timed in batches so the clock's own cost stays out of it.
#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "playback/dsp/buffersourcedsp.h"
#include "playback/dsp/sidechaindsp.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr unsigned int kFrames = 512;
constexpr const char* kSwitches[] = { "CrossFader", "CueChannel", "Limiter", "Meter", "ChannelVolumeControl",
    "Recorder", "Metronome", "Trim", "DualFilter", "DJFx" };

struct AllMixer {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<MixerControl> control;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    std::vector<float> cueL = std::vector<float>(kFrames), cueR = std::vector<float>(kFrames);
    std::vector<float> zoneL = std::vector<float>(kFrames), zoneR = std::vector<float>(kFrames);

    explicit AllMixer(const std::vector<const char*>& switches = { std::begin(kSwitches), std::end(kSwitches) })
    {
        map->captureIdleThreadId();
        for (const char* key : switches)
            map->registerProperty(
                std::string("/Configuration/") + key, StringTranslator::createInitialState("True", false), true);
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        control = ulvo::refptr<MixerControl>(
            new MixerControl(engine.get(), map.get(), EnginePreferences(map.get()), nullptr));
        control->setup();
        Mixer& mixer = *control->mixer();
        mixer.updateStreamInfo(44100.0f, static_cast<int>(kFrames));
        for (int c = 0; c < 4; ++c) {
            std::vector<float> s(44100);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = 0.2f
                    * static_cast<float>(std::sin(6.283185307 * 110.0 * (c + 1) * static_cast<double>(i) / 44100.0));
            MixerChannelControl& channel = *control->channel(c);
            channel.registerDsp(MixerChannelControl::Track, new ulvo::BufferSourceDsp(s, s));
            channel.setDspType(MixerChannelControl::Track);
        }
        // Each channel's deck tempo, for its delay.
        for (int c = 1; c <= 4; ++c) {
            map->registerProperty("/Engine/Deck" + std::to_string(c) + "/CurrentMixerBPM",
                NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 60.0f, 180.0f, 0.0f, "%.2f", 0), true);
        }
        render();
    }
    ~AllMixer() { control->cleanForDestruction(true); }

    void render()
    {
        // The mixer adds into its outputs.
        for (std::vector<float>* out : { &left, &right, &cueL, &cueR, &zoneL, &zoneR })
            std::fill(out->begin(), out->end(), 0.0f);
        float* main[2] = { left.data(), right.data() };
        float* cue[2] = { cueL.data(), cueR.data() };
        float* zone[2] = { zoneL.data(), zoneR.data() };
        control->mixer()->audio(main, nullptr, cue, zone, nullptr, nullptr, nullptr, kFrames);
    }
};

template <class F> double secondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The layout `enginetool mix --plain` renders: the plain mixer layout with
// four playing channels, every block but the sources and the side chains
// bypassed.
struct PlainMixer {
    ulvo::refptr<Mixer> mixer { new Mixer(4) };
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    std::vector<float> cueL = std::vector<float>(kFrames), cueR = std::vector<float>(kFrames);

    PlainMixer()
    {
        (void)setupMixerLayout(*mixer, ChannelConfiguration {});
        mixer->updateStreamInfo(44100.0f, static_cast<int>(kFrames));
        for (unsigned int c = 0; c < 4; ++c) {
            std::vector<float> s(44100);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = 0.2f
                    * static_cast<float>(std::sin(6.283185307 * 110.0 * (c + 1) * static_cast<double>(i) / 44100.0));
            mixer->mixerChannel(c)->setDspToSlot(new ulvo::BufferSourceDsp(s, s), MixerChannel::kSourceSlot);
            bypass(*mixer->mixerChannel(c), 1);
        }
        bypass(*mixer->mainChannel(), 0);
        bypass(*mixer->cueChannel(), 0);
        bypass(*mixer->zoneChannel(), 1);
        render();
    }
    static void bypass(ulvo::DspChain& chain, unsigned int from)
    {
        for (unsigned int slot = from; slot < chain.getNumSlots(); ++slot) {
            ulvo::Dsp* dsp = chain.dspInSlot(slot);
            if (dsp && !dynamic_cast<ulvo::SideChainDsp*>(dsp) && !dynamic_cast<ulvo::SideChainSenderDsp*>(dsp))
                dsp->setBypassed(true);
        }
    }
    void render()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        std::fill(cueL.begin(), cueL.end(), 0.0f);
        std::fill(cueR.begin(), cueR.end(), 0.0f);
        float* main[2] = { left.data(), right.data() };
        float* cue[2] = { cueL.data(), cueR.data() };
        mixer->audio(main, nullptr, cue, nullptr, nullptr, nullptr, nullptr, kFrames);
    }
};

NormalizedFloatTranslator* normalizedAt(StateMap& map, const std::string& path, ulvo::refptr<Translator>& holder)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<NormalizedFloatTranslator*>(holder.get());
}

// The write in the every-switch mixer (the crossfader side follows the level
// too) and, with state.range(0) == 1, in a mixer with channel faders only.
void BM_LevelWriteBeside(benchmark::State& state)
{
    AllMixer mixer(state.range(0) == 1 ? std::vector<const char*> { "ChannelVolumeControl" }
                                       : std::vector<const char*> { std::begin(kSwitches), std::end(kSwitches) });
    mixer.map->registerProperty(
        "/Bench/Bare", NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f", 0), true);
    ulvo::refptr<Translator> levelHolder;
    ulvo::refptr<Translator> bareHolder;
    NormalizedFloatTranslator* level = normalizedAt(*mixer.map, "/Engine/Mixer/Channel1/Volume/Level", levelHolder);
    NormalizedFloatTranslator* bare = normalizedAt(*mixer.map, "/Bench/Bare", bareHolder);
    if (!level || !bare) {
        state.SkipWithError("no level property");
        return;
    }
    constexpr int kBatch = 1000;
    const auto writes = [](NormalizedFloatTranslator* t) {
        float v = 0.0f;
        for (int i = 0; i < kBatch; ++i) {
            v = v > 0.9f ? 0.1f : v + 0.01f;
            t->setValue(v);
        }
    };
    double levelSeconds = 0.0;
    double bareSeconds = 0.0;
    for (auto _ : state) {
        levelSeconds += secondsOf([&] { writes(level); });
        bareSeconds += secondsOf([&] { writes(bare); });
    }
    const double count = static_cast<double>(state.iterations()) * kBatch;
    state.counters["levelNs"] = 1e9 * levelSeconds / count;
    state.counters["bareNs"] = 1e9 * bareSeconds / count;
    state.counters["ratio"] = bareSeconds > 0.0 ? levelSeconds / bareSeconds : 0.0;
}
BENCHMARK(BM_LevelWriteBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AllMixerBlockBeside(benchmark::State& state)
{
    AllMixer full;
    for (int c = 1; c <= 4; ++c) {
        const std::string node = "/Engine/Mixer/Channel" + std::to_string(c) + "/DJFx/";
        ulvo::refptr<Translator> typeHolder;
        ulvo::refptr<Translator> activeHolder;
        const ulvo::refptr<Property> type = full.map->findProperty(node + "Type");
        const ulvo::refptr<Property> active = full.map->findProperty(node + "Active");
        typeHolder = type ? type->translator() : ulvo::refptr<Translator>();
        activeHolder = active ? active->translator() : ulvo::refptr<Translator>();
        if (auto* list = qobject_cast<StringListTranslator*>(typeHolder.get()))
            list->setCurrentIdx(1);
        if (auto* on = qobject_cast<TwoStateTranslator*>(activeHolder.get()))
            on->toggle(true);
    }
    full.render();
    full.control->idle();
    PlainMixer plain;
    double fullSeconds = 0.0;
    double plainSeconds = 0.0;
    int blocks = 0;
    for (auto _ : state) {
        fullSeconds += secondsOf([&] { full.render(); });
        plainSeconds += secondsOf([&] { plain.render(); });
        if (++blocks % 64 == 0) {
            full.control->idle();
            plain.mixer->idle();
        }
    }
    state.counters["fullUs"] = 1e6 * fullSeconds / static_cast<double>(state.iterations());
    state.counters["plainUs"] = 1e6 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainSeconds > 0.0 ? fullSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_AllMixerBlockBeside)->Unit(benchmark::kMicrosecond);

} // namespace
