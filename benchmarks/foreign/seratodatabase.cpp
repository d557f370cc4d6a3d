// Reading a Serato library of 50 000 track records (every field a real
// library holds for a track) into the reader's model, beside a bare pass
// over the same file that loads its bytes and walks the chunk headers, in
// turns in one run. Aim: the model within 1 s (the import reads it at every
// start).
#include "foreign/formats/seratodatabase.h"

#include "seratowriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace seratobench
{

using Clock = std::chrono::steady_clock;

class SeratoLibrary
{
public:
    explicit SeratoLibrary(int records)
    {
        seratotest::Library library;
        library.database.reserve(records * 700);
        for (int i = 0; i < records; ++i) {
            const QString n = QString::number(i);
            library.database += seratotest::track(QStringLiteral("Users/dj/Music/%1/track %2.mp3").arg(i / 1000).arg(n),
                { { "ttyp", "mp3" }, { "tsng", "Track " + n }, { "tart", "Artist " + QString::number(i % 700) },
                    { "talb", "Album " + QString::number(i % 3000) }, { "tgen", "House" }, { "tlen", "05:12.34" },
                    { "tsiz", "11.9MB" }, { "tbit", "320.0kbps" }, { "tsmp", "44.1k" }, { "tbpm", "124.00" },
                    { "tcom", "Comment " + n }, { "tkey", "Am" }, { "tadd", "1500000000" } });
        }
        library.write(m_folder.path());
    }

    QString root() const { return m_folder.path(); }

    Clock::duration read(std::size_t& files) const
    {
        std::ostringstream quiet;
        std::streambuf* const out = std::cout.rdbuf(quiet.rdbuf());
        const auto started = Clock::now();
        SeratoDB::SeratoManager manager;
        const auto database = manager.readDatabase(root().toUtf8().constData());
        files = database->files().size();
        const auto took = Clock::now() - started;
        std::cout.rdbuf(out);
        return took;
    }

    // The file's bytes and a walk over every chunk header, nothing kept.
    Clock::duration bare() const
    {
        const auto started = Clock::now();
        QFile file(root() + "/_Serato_/database V2");
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        const std::size_t size = static_cast<std::size_t>(bytes.size());
        std::size_t chunks = 0;
        for (std::size_t at = 0; at + 8 <= size;) {
            const std::size_t length = std::size_t(data[at + 4]) << 24 | std::size_t(data[at + 5]) << 16
                | std::size_t(data[at + 6]) << 8 | data[at + 7];
            ++chunks;
            // Into a container, past a leaf.
            at += data[at] == 'o' ? 8 : 8 + length;
        }
        benchmark::DoNotOptimize(chunks);
        return Clock::now() - started;
    }

private:
    QTemporaryDir m_folder;
};

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_SeratoDatabaseReadBesideBareScan(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    const SeratoLibrary library(records);
    Clock::duration read {};
    Clock::duration bare {};
    std::size_t files = 0;
    long turns = 0;
    for (auto _ : state) {
        // In turns: the order alternates so that the load weighs on both alike.
        if (turns % 2 == 0) {
            read += library.read(files);
            bare += library.bare();
        } else {
            bare += library.bare();
            read += library.read(files);
        }
        ++turns;
        state.SetIterationTime(std::chrono::duration<double>(read).count() / static_cast<double>(turns));
    }
    if (files != static_cast<std::size_t>(records))
        state.SkipWithError("the model does not hold every record");
    const double readMs = ms(read) / static_cast<double>(turns);
    const double bareMs = ms(bare) / static_cast<double>(turns);
    state.counters["read_ms"] = readMs;
    state.counters["bare_scan_ms"] = bareMs;
    state.counters["read_over_bare_scan"] = readMs / std::max(bareMs, 1e-6);
}
BENCHMARK(BM_SeratoDatabaseReadBesideBareScan)
    ->Arg(50000)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace seratobench
