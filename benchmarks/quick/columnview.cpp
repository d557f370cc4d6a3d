// The column view, loaded as QML engines load the plug-in: scrolling one row
// per frame over 10 000 rows × 5 columns should cost at most 1.2 times a Qt
// Quick ListView with the same five Text cells, drawn in the same window in
// the same run; with rows that take 1 ms to place, no slice of the row
// property pass should hold the GUI thread for more than 6 ms.
#include "testsupport/besideprogram.h"
#include "../ownedapplication.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/testlistmodel.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace
{

constexpr int kRows = 10000;
constexpr int kRowHeight = 20;

// Busy work of a given length for delegates that are slow on purpose; it
// notes when each piece of work began and ended.
class Spinner : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    Q_INVOKABLE void spin(int ms)
    {
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds(ms);
        while (Clock::now() < end) { }
        m_spans.emplace_back(start, Clock::now());
    }

    // The longest run of work with no pause of 1 ms or more, in milliseconds,
    // and the number of such runs; the notes are dropped.
    std::pair<double, int> takeLongestRun()
    {
        double longest = 0;
        int runs = 0;
        for (std::size_t i = 0; i < m_spans.size();) {
            std::size_t j = i;
            while (j + 1 < m_spans.size() && m_spans[j + 1].first - m_spans[j].second < std::chrono::milliseconds(1))
                ++j;
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(m_spans[j].second - m_spans[i].first).count());
            ++runs;
            i = j + 1;
        }
        m_spans.clear();
        return { longest, runs };
    }

private:
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_spans;
};

const char* const kColumnView = R"(
import QtQuick 2.15
import ulvoQuick 1.0
ULVOColumnView {
    width: 500; height: 400
    rowHeight: 20
    property Component cell: Component { ULVOColumnViewCell { Text { text: parent.cellData !== undefined ? parent.cellData : "" } } }
    rowDelegate: Component { ULVOColumnViewRow { onYChanged: if (slowRows) spinner.spin(1) } }
    columns: [
        ULVOColumnViewColumn { role: "c0"; width: 100; delegate: cell },
        ULVOColumnViewColumn { role: "c1"; width: 100; delegate: cell },
        ULVOColumnViewColumn { role: "c2"; width: 100; delegate: cell },
        ULVOColumnViewColumn { role: "c3"; width: 100; delegate: cell },
        ULVOColumnViewColumn { role: "c4"; width: 100; delegate: cell }
    ]
})";

const char* const kListView = R"(
import QtQuick 2.15
ListView {
    width: 500; height: 400
    delegate: Row {
        height: 20
        Text { width: 100; text: c0 }
        Text { width: 100; text: c1 }
        Text { width: 100; text: c2 }
        Text { width: 100; text: c3 }
        Text { width: 100; text: c4 }
    }
})";

// The drop benchmarks may have made the application already; each scene
// owns the one it makes.
std::unique_ptr<QGuiApplication> makeApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    return bench::ownApplication<QGuiApplication>("bench_quick");
}

// A window showing one document over the model.
class Scene
{
public:
    Scene(const char* document, bool slowRows)
    {
        m_model.setRoles({ "c0", "c1", "c2", "c3", "c4" });
        m_model.reset(kRows);
        m_engine.addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        m_engine.rootContext()->setContextProperty(QStringLiteral("spinner"), &m_spinner);
        m_engine.rootContext()->setContextProperty(QStringLiteral("slowRows"), slowRows);
        QQmlComponent component(&m_engine);
        component.setData(document, QUrl());
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root)
            qFatal("bench_quick: %s", qPrintable(component.errorString()));
        m_root->setParentItem(m_window.contentItem());
        m_root->setProperty("model", QVariant::fromValue(static_cast<QAbstractItemModel*>(&m_model)));
        m_window.resize(500, 400);
        m_window.show();
        m_window.grabWindow();
    }

    QQuickItem& root() { return *m_root; }
    QQuickWindow& window() { return m_window; }
    Spinner& spinner() { return m_spinner; }

    // One row further (back to the top at the end), then one frame drawn.
    void scrollOneRowAndDraw()
    {
        const qreal end = qreal(kRows) * kRowHeight - m_root->height();
        qreal y = m_root->property("contentY").toReal() + kRowHeight;
        if (y > end)
            y = 0;
        m_root->setProperty("contentY", y);
        QCoreApplication::processEvents();
        m_window.grabWindow();
    }

private:
    const std::unique_ptr<QGuiApplication> m_application = makeApplication();
    testsupport::TestListModel m_model;
    Spinner m_spinner;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

void scrollFrames(benchmark::State& state, const char* document)
{
    Scene scene(document, false);
    for (auto _ : state)
        scene.scrollOneRowAndDraw();
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ColumnViewScrollOneRowPerFrame(benchmark::State& state)
{
    scrollFrames(state, kColumnView);
}
BENCHMARK(BM_ColumnViewScrollOneRowPerFrame)->Unit(benchmark::kMicrosecond);

// The reference: Qt Quick's own list view over the same model.
void BM_ListViewScrollOneRowPerFrame(benchmark::State& state)
{
    scrollFrames(state, kListView);
}
BENCHMARK(BM_ListViewScrollOneRowPerFrame)->Unit(benchmark::kMicrosecond);

// Rows that take 1 ms each to move: a change of the row spacing moves every
// row, and the property pass places them in slices. The longest slice: the
// longest run of row work without a pause of a millisecond.
void BM_ColumnViewPropertySlices(benchmark::State& state)
{
    Scene scene(kColumnView, true);
    QQuickItem& view = scene.root();
    Spinner& spinner = scene.spinner();
    double longest = 0;
    double slices = 0;
    int spacing = 0;
    static_cast<void>(spinner.takeLongestRun());
    for (auto _ : state) {
        spacing = 1 - spacing;
        view.setProperty("rowSpacing", spacing);
        QList<QQuickItem*> rows;
        for (QQuickItem* child : view.property("contentItem").value<QQuickItem*>()->childItems()) {
            if (child->isVisible() && child->property("index").toInt() >= 0)
                rows.append(child);
        }
        const auto placed = [&] {
            return std::all_of(rows.begin(), rows.end(), [&](const QQuickItem* row) {
                return row->y() == (kRowHeight + spacing) * row->property("index").toInt();
            });
        };
        if (!testsupport::pumpUntil(placed, std::chrono::seconds(60))) {
            state.SkipWithError("the rows were not placed within a minute");
            break;
        }
        const auto [run, runs] = spinner.takeLongestRun();
        longest = std::max(longest, run);
        slices += runs;
    }
    state.counters["longest_slice_ms"] = longest;
    state.counters["slices_per_pass"] = slices / double(state.iterations());
}
BENCHMARK(BM_ColumnViewPropertySlices)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

#include "columnview.moc"
