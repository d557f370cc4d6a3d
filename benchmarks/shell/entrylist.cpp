// The script root's recursive folder listing over 10 000 files, against a
// plain QDirIterator walk of the same tree in the same run (aim: within 2x).
#include "scriptroot/ScriptEntryList.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

namespace
{

// 10 folders of 10 folders of 100 files each.
class FileTree
{
public:
    FileTree()
    {
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                const QString folder = m_root.path() + QStringLiteral("/Crate %1/Set %2").arg(a).arg(b);
                QDir().mkpath(folder);
                for (int f = 0; f < 100; ++f)
                    QFile(folder + QStringLiteral("/Track %1.mp3").arg(f)).open(QIODevice::WriteOnly);
            }
        }
    }
    QString path() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
};

const FileTree& tree()
{
    static const FileTree files;
    return files;
}

const QStringList kFilters { QStringLiteral("*.mp3") };

QStringList iteratorWalk(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, kFilters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

} // namespace

static void BM_EntryListRecursive(benchmark::State& state)
{
    const QString root = tree().path();
    for (auto _ : state) {
        const QStringList paths = scriptroot::entryList(root, kFilters, true);
        if (paths.size() != 10000)
            state.SkipWithError("wrong number of files");
        benchmark::DoNotOptimize(paths.size());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EntryListRecursive)->Unit(benchmark::kMillisecond);

// Reference: the same files through one QDirIterator walk, unsorted.
static void BM_DirIteratorWalkReference(benchmark::State& state)
{
    const QString root = tree().path();
    for (auto _ : state) {
        const QStringList paths = iteratorWalk(root);
        if (paths.size() != 10000)
            state.SkipWithError("wrong number of files");
        benchmark::DoNotOptimize(paths.size());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DirIteratorWalkReference)->Unit(benchmark::kMillisecond);

// Both, alternately, in one loop: the counter "ratio" is listing / walk.
static void BM_EntryListOverWalkRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const QString root = tree().path();
    Clock::duration listing {};
    Clock::duration walk {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(scriptroot::entryList(root, kFilters, true).size());
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(iteratorWalk(root).size());
        walk += Clock::now() - middle;
        listing += middle - start;
    }
    state.counters["ratio"]
        = std::chrono::duration<double>(listing).count() / std::max(1e-9, std::chrono::duration<double>(walk).count());
}
BENCHMARK(BM_EntryListOverWalkRatio)->Unit(benchmark::kMillisecond);
