// The packed file system, each beside its reference in the same run:
// - 30 MB of scrambled samples (30 entries of 1 MB) read through QFile,
//   against the same files read plain from the disk; aim within 0.5 s, so
//   that a packed pad set opens without a wait;
// - a lookup (existence, then an opened entry) in an index of 100 000
//   entries against one of 10 000; aim at most 2x, the index being searched,
//   never walked.
#include "ulvo/vfs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace
{

constexpr int kSamples = 30;
constexpr int kSampleBytes = 1 << 20;

std::unique_ptr<QCoreApplication> makeApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    static int argc = 1;
    static char name[] = "bench_vfs";
    static char* argv[] = { name, nullptr };
    return std::make_unique<QCoreApplication>(argc, argv);
}

void appendInt(QByteArray& out, qint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((static_cast<quint32>(value) >> (8 * i)) & 0xff));
}

// A package of `entries` empty files in 100 folders, written directly.
QString writeIndexPackage(const QString& path, int entries)
{
    constexpr int kDirs = 100;
    QByteArray out("vfsb");
    out.append(16, '\0');
    out.append("vfsi");
    appendInt(out, kDirs);
    std::vector<int> fileTables;
    for (int d = 0; d < kDirs; ++d) {
        const QByteArray name = QByteArray("Dir") + QByteArray::number(d);
        appendInt(out, name.size());
        out.append(name);
        appendInt(out, -1);
        appendInt(out, 0);
        fileTables.push_back(out.size());
        appendInt(out, 0);
        appendInt(out, entries / kDirs);
    }
    for (int d = 0; d < kDirs; ++d) {
        const int at = out.size();
        for (int i = 0; i < 4; ++i)
            out[fileTables[static_cast<std::size_t>(d)] + i] = static_cast<char>((at >> (8 * i)) & 0xff);
        for (int f = 0; f < entries / kDirs; ++f) {
            const QByteArray name = QByteArray("Sample ") + QByteArray::number(f) + ".wav";
            appendInt(out, name.size());
            out.append(name);
            appendInt(out, 0);
            appendInt(out, 0);
        }
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(out);
    return path;
}

struct Fixture {
    Fixture()
    {
        QRandomGenerator random(7);
        QByteArray bytes(kSampleBytes, Qt::Uninitialized);
        QDir().mkpath(folder.filePath(QStringLiteral("source/Pads")));
        for (int s = 0; s < kSamples; ++s) {
            for (char& b : bytes)
                b = static_cast<char>(random.bounded(256));
            QFile sample(folder.filePath(QStringLiteral("source/Pads/%1.wav").arg(s)));
            sample.open(QIODevice::WriteOnly);
            sample.write(bytes);
        }
        (void)ulvoVfsFormat::writePackage(
            folder.filePath(QStringLiteral("source")), folder.filePath(QStringLiteral("pads.vfsb")), true, nullptr);
        samples = ulvo::refptr<ulvoVfs>(new ulvoVfs);
        (void)samples->loadVfsFile(folder.filePath(QStringLiteral("pads.vfsb")).toUtf8().constData());
        for (const int entries : { 10000, 100000 }) {
            indexes[entries] = ulvo::refptr<ulvoVfs>(new ulvoVfs);
            const QString path
                = writeIndexPackage(folder.filePath(QStringLiteral("index%1.vfsb").arg(entries)), entries);
            (void)indexes[entries]->loadVfsFile(path.toUtf8().constData());
        }
    }
    std::unique_ptr<QCoreApplication> application = makeApplication();
    QTemporaryDir folder;
    ulvo::refptr<ulvoVfs> samples;
    std::map<int, ulvo::refptr<ulvoVfs>> indexes;
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void BM_Read30MBScrambledThroughQFile(benchmark::State& state)
{
    Fixture& f = fixture();
    const ulvoVfsFileEngineHandler handler(f.samples);
    for (auto _ : state)
        for (int s = 0; s < kSamples; ++s) {
            QFile file(QStringLiteral("vfs:/Pads/%1.wav").arg(s));
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(file.readAll());
        }
    state.SetBytesProcessed(state.iterations() * kSamples * kSampleBytes);
}
BENCHMARK(BM_Read30MBScrambledThroughQFile)->Unit(benchmark::kMillisecond);

// The reference: the same samples, plain files on the disk.
void BM_Read30MBPlainFiles(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        for (int s = 0; s < kSamples; ++s) {
            QFile file(f.folder.filePath(QStringLiteral("source/Pads/%1.wav").arg(s)));
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(file.readAll());
        }
    state.SetBytesProcessed(state.iterations() * kSamples * kSampleBytes);
}
BENCHMARK(BM_Read30MBPlainFiles)->Unit(benchmark::kMillisecond);

// Existence and an entry found, in an index of `range(0)` entries.
void BM_IndexLookup(benchmark::State& state)
{
    const ulvo::refptr<ulvoVfs>& vfs = fixture().indexes.at(static_cast<int>(state.range(0)));
    const int perDir = static_cast<int>(state.range(0)) / 100;
    std::vector<QByteArray> paths;
    for (int i = 0; i < 1000; ++i)
        paths.push_back(QStringLiteral("dir%1/sample %2.WAV").arg(i % 100).arg((i * 7919) % perDir).toUtf8());
    std::size_t next = 0;
    for (auto _ : state) {
        const QByteArray& path = paths[next++ % paths.size()];
        benchmark::DoNotOptimize(vfs->entryType(path.constData()));
        benchmark::DoNotOptimize(vfs->createFileProxy(path.constData()));
    }
}
BENCHMARK(BM_IndexLookup)->Arg(10000)->Arg(100000);

} // namespace
