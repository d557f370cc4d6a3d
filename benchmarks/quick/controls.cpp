// The module's stacked button: creating 1 000 ULVOToggleButtons with a
// ULVOButtonLayer should take at most 2 times creating 1 000 plain MouseArea
// and Rectangle pairs in the same run (counter "x_plain" on the buttons).
// The same buttons made from the C++ bases of the two QML files show what
// the files themselves cost per instance (the engine gives every instance of
// a file-defined type its own creator, context and meta-object).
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
        m_engine->addImportPath(QStringLiteral(ULVO_QUICK_IMPORT_DIR));
    }

    std::unique_ptr<QGuiApplication> m_application;
    std::unique_ptr<QQmlEngine> m_engine;
};

// Seconds per creation and deletion of the document's 1 000 items.
void createAll(benchmark::State& state, const char* document, double* secondsOut)
{
    QQmlEngine& engine = ControlsEnvironment::get().engine();
    QQmlComponent component(&engine);
    component.setData(document, QUrl(QStringLiteral("qrc:/bench/controls.qml")));
    if (!component.isReady()) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QObject> root(component.create());
        const auto* item = qobject_cast<QQuickItem*>(root.get());
        if (!item || item->childItems().size() < kCount) {
            state.SkipWithError("the items were not made");
            return;
        }
        root.reset();
        total += timer.nsecsElapsed() / 1e9;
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

} // namespace
