// Building and restoring the client's locations and preferences from a
// full "VantorClientState.json" (every preference of a console with a mixer
// changed from its default), beside reading, parsing and walking the same
// file with QJsonDocument, in turns in one run. Aim: within 3x of the bare
// parse, since it runs at every start before the window opens.
#include "../inturns.h"

#include "client/ClientStateFile.h"
#include "preferences/PreferencesHome.h"

#include "state/statemap.h"
#include "state/translators/colortranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace
{

constexpr const char* kConfiguration = "KT07";

ulvo::refptr<StateMap> configuredMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    PreferencesHome::setConfiguration(map.get(), QString::fromLatin1(kConfiguration));
    return map;
}

// Every listed preference moved off its default, then saved.
void writeFullState()
{
    const ulvo::refptr<StateMap> map = configuredMap();
    const PreferencesHome home(map.get());
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder()) {
        if (property->path().rfind("/Client/", 0) != 0)
            continue;
        const ulvo::refptr<Translator> translator = property->translator();
        Translator* t = translator.get();
        if (auto* twoState = qobject_cast<TwoStateTranslator*>(t))
            twoState->toggle(!twoState->state());
        else if (auto* list = qobject_cast<StringListTranslator*>(t); list && list->getQStringList().size() > 1)
            list->setCurrentIdx((list->currentIdx() + 1) % static_cast<int>(list->getQStringList().size()));
        else if (auto* integer = qobject_cast<IntegerTranslator*>(t))
            integer->setUnnormalized(integer->getUnnormalized() + 1);
        else if (auto* normalized = qobject_cast<NormalizedFloatTranslator*>(t))
            normalized->setValue(normalized->value() > 0.5f ? 0.25f : 0.75f);
        else if (auto* colour = qobject_cast<ColorTranslator*>(t))
            colour->setColor(Qt::darkCyan);
        else if (auto* string = qobject_cast<StringTranslator*>(t);
                 string && property->path().find("/Preferences/") != std::string::npos)
            string->setString(string->string() + QStringLiteral("/changed"));
    }
    (void)home.save();
}

int walk(const QJsonValue& value)
{
    int count = 1;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            count += walk(it.value());
    } else if (value.isArray()) {
        for (const QJsonValue& entry : value.toArray())
            count += walk(entry);
    }
    return count;
}

void BM_RestorePreferencesBesideParsingTheFile(benchmark::State& state)
{
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "bench_preferences";
        static char* argv[] = { name, nullptr };
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    writeFullState();
    QString file;
    {
        const ulvo::refptr<StateMap> map = configuredMap();
        const PreferencesHome probe(map.get());
        file = ClientStateFile::path(map.get());
    }
    int restored = 0;
    int walked = 0;
    const bench::TurnTimes times = bench::timeInTurns(
        state, 4,
        [&restored] {
            const ulvo::refptr<StateMap> map = configuredMap();
            const PreferencesHome built(map.get());
            restored = static_cast<int>(map->propertiesInPathOrder().size());
            benchmark::DoNotOptimize(restored);
        },
        [&file, &walked] {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return;
            walked = walk(QJsonDocument::fromJson(in.readAll()).object());
            benchmark::DoNotOptimize(walked);
        });
    state.counters["restore_us"] = times.measuredUs();
    state.counters["json_parse_walk_us"] = times.baselineUs();
    state.counters["ratio"] = times.ratio();
    state.counters["properties"] = restored;
    state.counters["json_values"] = walked;
    state.counters["file_bytes"] = static_cast<double>(QFile(file).size());
}
BENCHMARK(BM_RestorePreferencesBesideParsingTheFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
