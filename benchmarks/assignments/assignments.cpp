// The controller mappings' costs that a user notices: a 500-assignment
// document parsed and made live when a controller is plugged in (aim: within
// 0.5 s), parsing alone beside it, and the state-map model built over 50 000
// properties beside 5 000 (aim: at most 12 times, the build being linear).
#include "assignments/models.h"
#include "assignments/qmlobject.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include <benchmark/benchmark.h>

#include <QQmlEngine>

namespace
{

QString document(int assignments)
{
    QString text = QStringLiteral("import QtQml 2.15\n\nQtObject {\n    objectName: \"Root\"\n");
    for (int i = 0; i < assignments; ++i)
        text += QStringLiteral("    QtObject {\n        objectName: \"Deck %1/Control %2\"\n"
                               "        property int channel: %3\n        property int index: %4\n"
                               "        property QtObject output: QtObject {\n"
                               "            property string path: \"/Engine/Deck%1/Play\"\n        }\n    }\n")
                    .arg(i % 4 + 1)
                    .arg(i)
                    .arg(i % 16)
                    .arg(i % 128);
    return text + QStringLiteral("}\n");
}

void BM_ParseAndMakeLive(benchmark::State& state)
{
    const QString text = document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ulvoAssignments::Qml::Object object(QSharedPointer<QQmlEngine>::create());
        if (!object.loadQml(text, true))
            state.SkipWithError("the document did not load");
        benchmark::DoNotOptimize(object.getObject(object.root()));
    }
}
BENCHMARK(BM_ParseAndMakeLive)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state)
{
    const std::string text = document(static_cast<int>(state.range(0))).toStdString();
    for (auto _ : state) {
        ulvoAssignments::Serializer::Component root;
        std::string error;
        if (!ulvoAssignments::Serializer::QmlParser().parse(text, root, error))
            state.SkipWithError("the document did not parse");
        benchmark::DoNotOptimize(root.children.size());
    }
}
BENCHMARK(BM_ParseOnly)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_StateMapModel(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    // Ten properties per node, a hundred nodes per folder, beside as many outside the root.
    for (int i = 0; i < count; ++i) {
        map->registerProperty(QStringLiteral("/Client/Mapped/Folder%1/Node%2/Value%3")
                                  .arg(i / 1000)
                                  .arg(i / 10 % 100)
                                  .arg(i % 10)
                                  .toStdString(),
            StringTranslator::createInitialState("x", false), true);
        map->registerProperty(QStringLiteral("/Engine/Other%1").arg(i).toStdString(),
            StringTranslator::createInitialState("x", false), true);
    }
    for (auto _ : state) {
        ulvoAssignments::StateMapModel model(map.get(), QStringLiteral("/Client/Mapped"), 0);
        model.buildEntries();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StateMapModel)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
