// The module's stacked button: creating 1 000 ULVOToggleButtons with a
// ULVOButtonLayer should take at most 2 times creating 1 000 plain MouseArea
// and Rectangle pairs in the same run (counter "x_plain" on the buttons; the
// pairs benchmark's figure taken at its own time, so a machine whose load
// moves between the two skews it; "x_plain" of the benchmark in turns does
// not).
// The same buttons made from the C++ bases of the two QML files show what
// the files themselves cost per instance (the engine gives every instance of
// a file-defined type its own creator, context and meta-object).
#include "testsupport/besideprogram.h"
#include "../inturns.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <memory>

namespace
{

constexpr int kCount = 1000;

const char* const kButtons = R"(
import QtQuick 2.15
import ulvoQuick 1.0
Item {
    Repeater {
        model: 1000
        ULVOToggleButton {
            width: 40; height: 20
            ULVOButtonLayer {
                content: Component {
                    Rectangle {
                        property color upColor: "#101010"
                        property color downColor: "#202020"
                        property color upHoverColor: "#303030"
                        property color downHoverColor: "#404040"
                        property color inactiveColor: "#505050"
                    }
                }
            }
        }
    }
}
)";

// The same document on the C++ bases of ULVOToggleButton and ULVOButtonLayer.
const char* const kButtonBases = R"(
import QtQuick 2.15
import ulvoQuick 1.0
Item {
    Repeater {
        model: 1000
        ULVOToggleButtonBase {
            width: 40; height: 20
            ULVOColorButtonLayerBase {
                content: Component {
                    Rectangle {
                        property color upColor: "#101010"
                        property color downColor: "#202020"
                        property color upHoverColor: "#303030"
                        property color downHoverColor: "#404040"
                        property color inactiveColor: "#505050"
                    }
                }
            }
        }
    }
}
)";

const char* const kPlain = R"(
import QtQuick 2.15
Item {
    Repeater {
        model: 1000
        MouseArea {
            width: 40; height: 20
            Rectangle { anchors.fill: parent; color: "#101010" }
        }
    }
}
)";

class ControlsEnvironment
{
public:
    static ControlsEnvironment& get()
    {
        static ControlsEnvironment environment;
        return environment;
    }

    QQmlEngine& engine() { return *m_engine; }
    double plainSeconds = 0;

private:
    ControlsEnvironment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        static int argc = 1;
        static char name[] = "bench_quick";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QGuiApplication>(argc, argv);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
    }

    std::unique_ptr<QGuiApplication> m_application;
    std::unique_ptr<QQmlEngine> m_engine;
};

// A document's component, ready to create; empty (and the state skipped)
// when it does not compile.
std::unique_ptr<QQmlComponent> compiled(benchmark::State& state, const char* document)
{
    auto component = std::make_unique<QQmlComponent>(&ControlsEnvironment::get().engine());
    component->setData(document, QUrl(QStringLiteral("qrc:/bench/controls.qml")));
    if (component->isReady())
        return component;
    state.SkipWithError(component->errorString().toUtf8().constData());
    return nullptr;
}

// Seconds one creation and deletion of the component's 1 000 items took;
// negative when they were not made.
double createOnce(QQmlComponent& component)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QObject> root(component.create());
    const auto* item = qobject_cast<QQuickItem*>(root.get());
    if (!item || item->childItems().size() < kCount)
        return -1;
    root.reset();
    return timer.nsecsElapsed() / 1e9;
}

// Seconds per creation and deletion of the document's 1 000 items.
void createAll(benchmark::State& state, const char* document, double* secondsOut)
{
    const std::unique_ptr<QQmlComponent> component = compiled(state, document);
    if (!component)
        return;
    double total = 0;
    for (auto _ : state) {
        const double seconds = createOnce(*component);
        if (seconds < 0) {
            state.SkipWithError("the items were not made");
            return;
        }
        total += seconds;
    }
    if (state.iterations() > 0 && secondsOut)
        *secondsOut = total / double(state.iterations());
}

void BM_PlainMouseAreaRectangles(benchmark::State& state)
{
    createAll(state, kPlain, &ControlsEnvironment::get().plainSeconds);
}
BENCHMARK(BM_PlainMouseAreaRectangles)->Unit(benchmark::kMillisecond);

void BM_ToggleButtonsWithLayer(benchmark::State& state)
{
    double seconds = 0;
    createAll(state, kButtons, &seconds);
    const double plain = ControlsEnvironment::get().plainSeconds;
    if (plain > 0)
        state.counters["x_plain"] = seconds / plain;
}
BENCHMARK(BM_ToggleButtonsWithLayer)->Unit(benchmark::kMillisecond);

void BM_ToggleButtonBasesWithLayer(benchmark::State& state)
{
    double seconds = 0;
    createAll(state, kButtonBases, &seconds);
    const double plain = ControlsEnvironment::get().plainSeconds;
    if (plain > 0)
        state.counters["x_plain"] = seconds / plain;
}
BENCHMARK(BM_ToggleButtonBasesWithLayer)->Unit(benchmark::kMillisecond);

// A document's items and the plain pairs made in turns, the order within a
// pair alternating: "x_plain" is the median of the pairs' ratios, with their
// lowest and highest ("x_plain min", "x_plain max"); the time is the
// document's.
void createBesidePlain(benchmark::State& state, const char* document)
{
    const std::unique_ptr<QQmlComponent> measured = compiled(state, document);
    const std::unique_ptr<QQmlComponent> plain = compiled(state, kPlain);
    if (!measured || !plain)
        return;
    bench::PairRatios ratios;
    for (auto _ : state) {
        const auto [made, pairs]
            = ratios.run([&] { return createOnce(*measured); }, [&] { return createOnce(*plain); });
        if (made < 0 || pairs <= 0) {
            state.SkipWithError("the items were not made");
            return;
        }
        ratios.add(made, pairs);
        state.SetIterationTime(made);
    }
    ratios.report(state, "x_plain");
}

void BM_ToggleButtonsBesidePlainPairs(benchmark::State& state)
{
    createBesidePlain(state, kButtons);
}
BENCHMARK(BM_ToggleButtonsBesidePlainPairs)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

void BM_ToggleButtonBasesBesidePlainPairs(benchmark::State& state)
{
    createBesidePlain(state, kButtonBases);
}
BENCHMARK(BM_ToggleButtonBasesBesidePlainPairs)->Unit(benchmark::kMillisecond)->Iterations(40)->UseManualTime();

} // namespace
