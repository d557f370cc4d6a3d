// A sequential read of a 100 MB file of a peer over loopback, through the
// file service and its page cache (a fresh file object each time, so every
// page travels), in turns with `cp` of the same file on the serving side.
// "MBps" beside "aim_MBps" 8: a 50 MB WAV from a player's stick loads within
// the few seconds a DJ waits; "ratio_to_cp" the read's time over cp's.
#include "loopbackpair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <thread>

namespace
{

constexpr qint64 kFileSize = 100 * 1024 * 1024;

using nfsbench::ensureApplication;

void BM_SequentialReadBesideCp(benchmark::State& state)
{
    ensureApplication();
    QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("big.wav")));
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + 7);
        for (qint64 written = 0; written < kFileSize; written += block.size())
            file.write(block);
    }
    const auto factory = std::make_shared<ulvoFileFactory>(false);
    nfsbench::LoopbackPair pair(factory);
    pair.b->mountDirectory(QUrl::fromLocalFile(folder.path()), QStringLiteral("Stick"), 1LL << 62);
    for (int i = 0; i < 10000 && !pair.connected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QUrl url(pair.rootOfB() + QStringLiteral("/Stick/big.wav"));
    double readSeconds = 0;
    double copySeconds = 0;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const ulvo::refptr<ulvoNfsFile> file = pair.a->getFile(url);
        if (!file || file->waitForOpen(10000) != ulvoNfsFile::Open)
            return state.SkipWithError("the file did not open");
        std::int64_t total = 0;
        std::thread reader([&] {
            for (std::int64_t got = 1; got > 0; total += std::max<std::int64_t>(got, 0))
                got = file->read(std::uint64_t(total), chunk.data(), chunk.size());
        });
        reader.join();
        if (total != kFileSize)
            return state.SkipWithError("the read came short");
        readSeconds += clock.nsecsElapsed() / 1e9;

        clock.restart();
        QProcess cp;
        cp.start(QStringLiteral("cp"),
            { folder.filePath(QStringLiteral("big.wav")), folder.filePath(QStringLiteral("copy.wav")) });
        cp.waitForFinished(60000);
        copySeconds += clock.nsecsElapsed() / 1e9;
        QFile::remove(folder.filePath(QStringLiteral("copy.wav")));
    }
    const double runs = double(state.iterations());
    state.counters["MBps"] = double(kFileSize) / (1024.0 * 1024.0) / (readSeconds / runs);
    state.counters["aim_MBps"] = 8;
    state.counters["cp_MBps"] = double(kFileSize) / (1024.0 * 1024.0) / (copySeconds / runs);
    state.counters["ratio_to_cp"] = readSeconds / std::max(copySeconds, 1e-9);
}
BENCHMARK(BM_SequentialReadBesideCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
