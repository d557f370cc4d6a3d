// The effect slots' presets: one slot load (the file read and applied, the
// effect created and its blocks placed in the decks' chains) beside reading
// and parsing the same file alone, and the preset list of a folder of 1000
// files beside a raw QDir listing of it.
#include "../inturns.h"

#include "engine/effects/vantoreffect.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxbankslotcontrol.h"
#include "engine/mixer/fxcontrol.h"
#include "engine/mixer/fxpresetcontrol.h"
#include "playback/mixer/blocks/channelfxbank.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_effects";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

void fail(const char* step)
{
    std::fprintf(stderr, "benchmark: %s failed\n", step);
    std::exit(1);
}

// The effect section of a two-deck mixer with two slot presets saved from
// its first slot: a synced flanger and a synced phaser.
struct Section {
    Section()
    {
        application();
        map->captureIdleThreadId();
        map->registerProperty("/Configuration/NumberOfDecks", StringTranslator::createInitialState("2", false), true);
        QDir().mkpath(folder.path());
        map->registerProperty("/Client/Locations/FxPresetPath",
            StringTranslator::createInitialState(folder.path().toStdString(), false), true);
        engine->addChildNode(mixer.get());
        fx = ulvo::refptr<FxControl>(new FxControl(mixer.get(), map.get()));
        mixer->addChildNode(fx.get());
        save("FlangerSynced", "Flanger.json");
        save("PhaserSynced", "Phaser.json");
        setText("/Engine/Mixer/Fx/Bank1/Slot1/DSPType", QString());
    }
    void setText(const std::string& path, const QString& text) const
    {
        const ulvo::refptr<Property> property = map->findProperty(path);
        const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
        auto* string = qobject_cast<StringTranslator*>(translator.get());
        if (!string)
            fail(path.c_str());
        string->setString(text);
    }
    void save(const char* type, const char* name) const
    {
        setText("/Engine/Mixer/Fx/Bank1/Slot1/DSPType", QString::fromLatin1(type));
        setText("/Engine/Mixer/Fx/Bank1/Slot1/SavePreset", QString::fromLatin1(name));
        if (!QFile::exists(folder.filePath(QString::fromLatin1(name))))
            fail(name);
    }
    FxBankSlotControl* slot() const { return fx->bankControl(0)->slot(1); }

    QTemporaryDir folder;
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<RefcountedStateNode> engine { new RefcountedStateNode(nullptr, "Engine", map.get(), false) };
    ulvo::refptr<RefcountedStateNode> mixer { new RefcountedStateNode(engine.get(), "Mixer", map.get(), false) };
    ulvo::refptr<FxControl> fx;
};

// The two presets a slot load alternates between, so that every load
// replaces the effect.
QString presetName(bool flanger)
{
    return flanger ? QStringLiteral("Flanger.json") : QStringLiteral("Phaser.json");
}

// The slot's effect is placed in the bank chain of a channel.
void checkPlaced(const Section& section, const char* what)
{
    const FxBankSlotControl* slot = section.slot();
    if (!slot->isDspLoaded()
        || section.fx->bankControl(0)->bankDspForChannel(1)->dspInSlot(1) != slot->effect()->dsp(1))
        fail(what);
}

void BM_SlotPresetLoad(benchmark::State& state)
{
    Section section;
    FxBankSlotControl* slot = section.slot();
    bool flanger = true;
    for (auto _ : state) {
        slot->loadPresetDeferred(presetName(flanger));
        slot->idle();
        flanger = !flanger;
    }
    checkPlaced(section, "slot load");
}

void readAndParse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("read");
    QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    benchmark::DoNotOptimize(document);
}

void BM_PresetReadAndParseAlone(benchmark::State& state)
{
    Section section;
    const QString path = section.folder.filePath(QStringLiteral("Flanger.json"));
    for (auto _ : state)
        readAndParse(path);
}

// The two above in turns, batch by batch, so that the machine's load weighs
// on both alike: "ratio" is the slot load's time over reading and parsing.
void BM_SlotPresetLoadBesideReadAndParse(benchmark::State& state)
{
    Section section;
    FxBankSlotControl* slot = section.slot();
    const QString paths[2] = { section.folder.filePath(presetName(false)), section.folder.filePath(presetName(true)) };
    bool loadFlanger = true;
    bool parseFlanger = true;
    const bench::TurnTimes times = bench::timeInTurns(
        state, 8,
        [&] {
            slot->loadPresetDeferred(presetName(loadFlanger));
            slot->idle();
            loadFlanger = !loadFlanger;
        },
        [&] {
            // The same file as the load in the same place of its batch.
            readAndParse(paths[parseFlanger ? 1 : 0]);
            parseFlanger = !parseFlanger;
        });
    checkPlaced(section, "slot load");
    state.counters["ratio"] = times.ratio();
    state.counters["load_us"] = times.measuredUs();
    state.counters["parse_us"] = times.baselineUs();
}

struct PresetFolder {
    PresetFolder()
    {
        for (int i = 0; i < 1000; ++i) {
            QFile file(folder.filePath(QStringLiteral("Preset %1.json").arg(i, 4, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly))
                fail("preset folder");
            file.write("{}");
        }
    }
    QTemporaryDir folder;
};

void BM_PresetListOf1000(benchmark::State& state)
{
    static PresetFolder presets;
    for (auto _ : state) {
        QStringList entries = FxPresetControl::presetEntries(presets.folder.path());
        benchmark::DoNotOptimize(entries);
    }
}

void BM_RawQDirListingOf1000(benchmark::State& state)
{
    static PresetFolder presets;
    for (auto _ : state) {
        QStringList entries = QDir(presets.folder.path()).entryList();
        benchmark::DoNotOptimize(entries);
    }
}

} // namespace

BENCHMARK(BM_SlotPresetLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetReadAndParseAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotPresetLoadBesideReadAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresetListOf1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawQDirListingOf1000)->Unit(benchmark::kMillisecond);
