// The plug-in's tree view over a 50 000-node QStandardItemModel, loaded as
// QML engines load the plug-in: mirroring the whole model should take at most
// 5 times a recursive QModelIndex walk of the same model in the same run
// (counter "x_walk", and "x_walk_cpu" in processor time; BM_TreeModelWalkWithPersistentIndexes shows what Qt
// itself spends on the persistent index every mirrored row holds), one toggle of a row with everything open at most 20
// ms, and inserting 1 000 rows under an open row at most 50 ms.
#include "testsupport/besideprogram.h"
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardItemModel>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{

// 50 top-level rows of 20 rows of 49 rows: 50 050 nodes.
constexpr int kTop = 50;
constexpr int kMiddle = 20;
constexpr int kLeaves = 49;
constexpr int kInserted = 1000;
constexpr int kOpenRole = Qt::UserRole + 1;

class TreeEnvironment
{
public:
    static TreeEnvironment& get()
    {
        static TreeEnvironment environment;
        return environment;
    }

    QStandardItemModel& model() { return m_model; }
    QQuickItem* view() const { return m_view.get(); }

private:
    TreeEnvironment()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        static int argc = 1;
        static char name[] = "bench_quick";
        static char* argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QGuiApplication>(argc, argv);
        for (int t = 0; t < kTop; ++t) {
            auto* top = new QStandardItem(QStringLiteral("t%1").arg(t));
            top->setData(true, kOpenRole);
            for (int m = 0; m < kMiddle; ++m) {
                auto* middle = new QStandardItem(QStringLiteral("m%1").arg(m));
                middle->setData(true, kOpenRole);
                for (int l = 0; l < kLeaves; ++l)
                    middle->appendRow(new QStandardItem(QStringLiteral("l%1").arg(l)));
                top->appendRow(middle);
            }
            m_model.appendRow(top);
        }
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick 2.15\nimport ulvoQuick 1.0\n"
                          "ULVOTreeView { width: 300; height: 400\n"
                          "delegate: Item { property int row: ItemIndex; property var name: display } }",
            QUrl());
        m_view.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_view)
            qFatal("bench_quick: %s", qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_view->setParentItem(m_window->contentItem());
        m_window->resize(300, 400);
        m_view->setProperty("model", QVariant::fromValue<QAbstractItemModel*>(&m_model));
    }

    std::unique_ptr<QGuiApplication> m_application;
    QStandardItemModel m_model;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_view;
};

int walk(const QAbstractItemModel& model, const QModelIndex& parent)
{
    int nodes = 0;
    const int rows = model.rowCount(parent);
    for (int r = 0; r < rows; ++r)
        nodes += 1 + walk(model, model.index(r, 0, parent));
    return nodes;
}

constexpr int kWalkRounds = 5;

double walkMilliseconds(const QAbstractItemModel& model, int* nodes)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kWalkRounds; ++i)
        *nodes = walk(model, {});
    return double(timer.nsecsElapsed()) / 1e6 / kWalkRounds;
}

void invoke(QQuickItem* view, const char* slot)
{
    if (!QMetaObject::invokeMethod(view, slot))
        qFatal("bench_quick: the tree view has no %s", slot);
}

// This thread's processor time in milliseconds: on a loaded machine the
// wall clock also counts the time other programs had the processor.
double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The whole mirror built again (the old one torn down outside the timing),
// each build beside a walk of the model (outside the timing too), so that
// both sides of the ratio see the same load.
void BM_TreeViewMirror(benchmark::State& state)
{
    TreeEnvironment& environment = TreeEnvironment::get();
    QQuickItem* view = environment.view();
    double mirrorMs = 0;
    double mirrorCpuMs = 0;
    double walkMs = 0;
    double walkCpuMs = 0;
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        invoke(view, "layoutAboutToBeChanged");
        const double walkCpuStart = threadCpuMilliseconds();
        walkMs += walkMilliseconds(environment.model(), &nodes);
        walkCpuMs += (threadCpuMilliseconds() - walkCpuStart) / kWalkRounds;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMilliseconds();
        invoke(view, "reset");
        mirrorCpuMs += threadCpuMilliseconds() - cpuStart;
        mirrorMs += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["nodes"] = nodes;
    state.counters["walk_ms"] = walkMs / double(state.iterations());
    state.counters["x_walk"] = mirrorMs / walkMs;
    // The same ratio in processor time (steadier under load).
    state.counters["x_walk_cpu"] = mirrorCpuMs / walkCpuMs;
}
BENCHMARK(BM_TreeViewMirror)->Unit(benchmark::kMillisecond);

// The reference: a recursive QModelIndex walk of the same model.
void BM_TreeModelWalk(benchmark::State& state)
{
    TreeEnvironment& environment = TreeEnvironment::get();
    int nodes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(nodes = walk(environment.model(), {}));
    state.counters["nodes"] = nodes;
}
BENCHMARK(BM_TreeModelWalk)->Unit(benchmark::kMillisecond);

// What Qt itself spends of the mirror: the same walk making one persistent index per row.
void BM_TreeModelWalkWithPersistentIndexes(benchmark::State& state)
{
    TreeEnvironment& environment = TreeEnvironment::get();
    const QAbstractItemModel& model = environment.model();
    // Without the view's mirror, so that every persistent index is made afresh, as the mirror makes them.
    invoke(environment.view(), "layoutAboutToBeChanged");
    std::vector<QPersistentModelIndex> kept;
    kept.reserve(size_t(kTop * kMiddle * (kLeaves + 1) + kTop));
    std::function<void(const QModelIndex&)> walkKeeping = [&](const QModelIndex& parent) {
        const int rows = model.rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = model.index(r, 0, parent);
            kept.emplace_back(index);
            walkKeeping(index);
        }
    };
    size_t nodes = 0;
    for (auto _ : state) {
        walkKeeping({});
        state.PauseTiming();
        nodes = kept.size();
        kept.clear();
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_TreeModelWalkWithPersistentIndexes)->Unit(benchmark::kMillisecond);

void openEverything(QQuickItem* view)
{
    QMetaObject::invokeMethod(view, "expandIf", Q_ARG(QVariant, true), Q_ARG(int, kOpenRole));
    // Flags only: the next toggle lists every row.
}

// Opening or closing the first row while every other row is open (about 50 000 listed).
void BM_TreeViewToggle(benchmark::State& state)
{
    TreeEnvironment& environment = TreeEnvironment::get();
    QQuickItem* view = environment.view();
    invoke(view, "reset");
    openEverything(view);
    for (auto _ : state)
        QMetaObject::invokeMethod(view, "toggleItemAt", Q_ARG(int, 0));
    state.counters["rows"] = view->property("rowCount").toInt();
}
BENCHMARK(BM_TreeViewToggle)->Unit(benchmark::kMillisecond);

// 1 000 rows inserted at once under an open row, with everything open.
void BM_TreeViewInsert1000(benchmark::State& state)
{
    TreeEnvironment& environment = TreeEnvironment::get();
    QQuickItem* view = environment.view();
    invoke(view, "reset");
    openEverything(view);
    QMetaObject::invokeMethod(view, "toggleItemAt", Q_ARG(int, 0));
    QStandardItem* parent = environment.model().item(0)->child(0);
    for (auto _ : state) {
        QList<QStandardItem*> rows;
        state.PauseTiming();
        for (int i = 0; i < kInserted; ++i)
            rows.append(new QStandardItem(QStringLiteral("n%1").arg(i)));
        state.ResumeTiming();
        parent->insertRows(0, rows);
        state.PauseTiming();
        parent->removeRows(0, kInserted);
        state.ResumeTiming();
    }
    state.counters["rows"] = view->property("rowCount").toInt();
}
BENCHMARK(BM_TreeViewInsert1000)->Unit(benchmark::kMillisecond);

} // namespace
