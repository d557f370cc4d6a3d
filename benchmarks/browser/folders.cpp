// The file browser's folder listings over a root of 10 000 folders, each
// beside its reference in the same run:
// - the folder model's first rows after a root is set; aim below 150 ms, so
//   that a list opens without a visible wait;
// - the folder model's whole listing, and the folder tree's listing of the
//   same root, against QDir::entryList of the folders; aim within 3x.
#include "browserapplication.h"
#include "devices/FolderModel.h"
#include "devices/FolderTreeModel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace
{

constexpr int kFolders = 10000;

// Made once; in memory where the system offers it, as removing 10 000
// folders from some disks takes many seconds.
struct Root {
    Root()
        : dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm/bench-folders-XXXXXX")
                                                                 : QDir::tempPath() + "/bench-folders-XXXXXX")
    {
        QDir folder(dir.path());
        for (int i = 0; i < kFolders; ++i)
            folder.mkdir(QStringLiteral("Folder %1").arg(i, 5, 10, QLatin1Char('0')));
    }
    std::unique_ptr<QCoreApplication> application = browserbench::makeApplication();
    QTemporaryDir dir;
};

Root& root()
{
    static Root made;
    return made;
}

// Milliseconds until `done` holds, running the event loop.
double pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return clock.nsecsElapsed() / 1e6;
}

void BM_FolderModelFirstRows(benchmark::State& state)
{
    const QString path = root().dir.path();
    for (auto _ : state) {
        FolderModel model;
        model.setRootPath(path);
        state.SetIterationTime(pumpUntil([&] { return model.rowCount() > 0; }) / 1000.0);
        // The rest of the listing is not part of the figure.
        state.PauseTiming();
        pumpUntil([&] { return !model.isFetching(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FolderModelFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FolderModelWholeListing(benchmark::State& state)
{
    const QString path = root().dir.path();
    for (auto _ : state) {
        FolderModel model;
        model.setRootPath(path);
        state.SetIterationTime(pumpUntil([&] { return !model.isFetching() && model.rowCount() == kFolders; }) / 1000.0);
    }
}
BENCHMARK(BM_FolderModelWholeListing)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FolderTreeWholeListing(benchmark::State& state)
{
    const QString path = root().dir.path();
    for (auto _ : state) {
        FolderTreeModel model(false);
        model.setRootPath(path);
        model.fetchMore(QModelIndex());
        state.SetIterationTime(pumpUntil([&] { return model.isListed(QModelIndex()); }) / 1000.0);
    }
}
BENCHMARK(BM_FolderTreeWholeListing)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference: the same folders listed at once on this thread.
void BM_QDirEntryListOfTheFolders(benchmark::State& state)
{
    const QString path = root().dir.path();
    for (auto _ : state)
        benchmark::DoNotOptimize(QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
}
BENCHMARK(BM_QDirEntryListOfTheFolders)->Unit(benchmark::kMillisecond);

} // namespace
