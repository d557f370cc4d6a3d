// Browsing a peer's folder over loopback, instance A asking instance B:
// listing a shared folder of 10 000 files, from the request until the whole
// listing is at A ("budget_ms" 1000: a DJ browsing a player's stick waits no
// longer for a long folder), and one info round trip (reported).
#include "loopbackpair.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{

using nfsbench::ensureApplication;

struct SharedFolder {
    explicit SharedFolder(int files)
    {
        for (int i = 0; i < files; ++i) {
            QFile file(folder.filePath(QStringLiteral("track %1.mp3").arg(i, 5, 10, QLatin1Char('0'))));
            file.open(QIODevice::WriteOnly);
        }
    }
    QTemporaryDir folder;
};

bool until(const std::function<bool()>& condition)
{
    for (int i = 0; i < 10000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// B shares a folder of `files` files as "Stick"; `ready` once A and B met.
struct SharingPair {
    explicit SharingPair(int files)
        : shared((ensureApplication(), files))
    {
        pair.b->mountDirectory(QUrl::fromLocalFile(shared.folder.path()), QStringLiteral("Stick"), 1LL << 62);
        ready = until([&] { return pair.connected(); });
    }
    QString stick() const { return pair.rootOfB() + QStringLiteral("/Stick"); }

    const SharedFolder shared;
    nfsbench::LoopbackPair pair;
    bool ready = false;
};

void BM_ListTenThousandFiles(benchmark::State& state)
{
    SharingPair sharing(10000);
    if (!sharing.ready)
        return state.SkipWithError("the two instances did not meet");
    nfsbench::LoopbackPair& pair = sharing.pair;
    const QUrl url(sharing.stick());
    for (auto _ : state) {
        // A new object each time, so that the whole listing travels.
        ulvo::refptr<ulvoNfsDirectory> directory = pair.a->getDirectory(url);
        if (!directory || !directory->waitForData(10000))
            return state.SkipWithError("no listing");
        bool complete = false;
        if (directory->entryList(QDir::Files, complete).size() != 10000)
            return state.SkipWithError("the listing is not whole");
        directory.reset();
        pair.a->clearReleasedObjects();
    }
    state.counters["budget_ms"] = 1000;
    state.counters["entries"] = 10000;
}
BENCHMARK(BM_ListTenThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_InfoRoundTrip(benchmark::State& state)
{
    SharingPair sharing(100);
    if (!sharing.ready)
        return state.SkipWithError("the two instances did not meet");
    nfsbench::LoopbackPair& pair = sharing.pair;
    int i = 0;
    for (auto _ : state) {
        // A path of its own each time: an answer of the last second would serve again.
        ++i;
        const QUrl url(sharing.stick() + QStringLiteral("/track %1.mp3").arg(i % 100, 5, 10, QLatin1Char('0'))
            + QStringLiteral("?%1").arg(i));
        const ulvo::refptr<ulvoNfsInfo> info = pair.a->getInfo(url);
        if (!info || !info->waitForInfo(10000))
            return state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_InfoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
