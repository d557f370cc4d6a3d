// The mixer channels' controls: a channel's "Level" write reaching its fader
// block against a bare translator write, and one 512-frame block of the
// every-switch mixer (DJ effects included) with four playing channels against
// the same mixer with every channel block bypassed. The "Beside" cases run
// both in turns and report the ratio.
#include "engine/dsp/buffersourcedsp.h"
#include "engine/dsp/sidechaindsp.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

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

    explicit AllMixer(
        bool bypassed, const std::vector<const char*>& switches = { std::begin(kSwitches), std::end(kSwitches) })
    {
        map->captureIdleThreadId();
        for (const char* key : switches)
            map->registerProperty(
                std::string("/Configuration/") + key, StringTranslator::createInitialState("True", false), true);
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("4", false), true);
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        control = ulvo::refptr<MixerControl>(new MixerControl(engine.get(), map.get(), nullptr));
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
            MixerChannel& chain = *mixer.mixerChannel(static_cast<unsigned>(c));
            for (unsigned int slot = 1; bypassed && slot < chain.getNumSlots(); ++slot) {
                ulvo::Dsp* dsp = chain.dspInSlot(slot);
                if (dsp && !dynamic_cast<ulvo::SideChainDsp*>(dsp) && !dynamic_cast<ulvo::SideChainSenderDsp*>(dsp))
                    dsp->setBypassed(true);
            }
        }
        if (!bypassed) {
            // A delay on every channel, switched on.
            for (int c = 1; c <= 4; ++c) {
                map->registerProperty("/Engine/Deck" + std::to_string(c) + "/CurrentMixerBPM",
                    NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 60.0f, 180.0f, 0.0f, "%.2f", 0), true);
            }
        }
        render();
    }
    ~AllMixer() { control->cleanForDestruction(true); }

    void render()
    {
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
    AllMixer mixer(false,
        state.range(0) == 1 ? std::vector<const char*> { "ChannelVolumeControl" }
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
    double levelSeconds = 0.0;
    double bareSeconds = 0.0;
    float v = 0.0f;
    for (auto _ : state) {
        v = v > 0.9f ? 0.1f : v + 0.01f;
        levelSeconds += secondsOf([&] { level->setValue(v); });
        bareSeconds += secondsOf([&] { bare->setValue(v); });
    }
    state.counters["levelNs"] = 1e9 * levelSeconds / static_cast<double>(state.iterations());
    state.counters["bareNs"] = 1e9 * bareSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = bareSeconds > 0.0 ? levelSeconds / bareSeconds : 0.0;
}
BENCHMARK(BM_LevelWriteBeside)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AllMixerBlockBeside(benchmark::State& state)
{
    AllMixer full(false);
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
    AllMixer plain(true);
    double fullSeconds = 0.0;
    double plainSeconds = 0.0;
    int blocks = 0;
    for (auto _ : state) {
        fullSeconds += secondsOf([&] { full.render(); });
        plainSeconds += secondsOf([&] { plain.render(); });
        if (++blocks % 64 == 0) {
            full.control->idle();
            plain.control->idle();
        }
    }
    state.counters["fullUs"] = 1e6 * fullSeconds / static_cast<double>(state.iterations());
    state.counters["plainUs"] = 1e6 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainSeconds > 0.0 ? fullSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_AllMixerBlockBeside)->Unit(benchmark::kMicrosecond);

} // namespace
