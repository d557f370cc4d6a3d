// The drive conversion (the tool legacy_convert) with 3 000 tracks of
// 128 KiB each, in the temporary folder:
//   BM_ConvertAgainstCopy   converting onto an empty drive folder beside "cp -r" of the same
//                           files into another; counters "convertSeconds", "copySeconds" and
//                           "ratio" (target: ratio <= 1.2, the copies dominate)
//   BM_UpdateUnchanged      the update of an unchanged converted drive (target < 2 s)
#include "testsupport/besideprogram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace conversionbench
{

constexpr int kTracks = 3000;
constexpr int kTrackBytes = 128 * 1024;

void needs(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed\n", step);
    std::exit(1);
}

// Seconds a program took; the benchmark ends when it fails.
double secondsOf(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    needs(process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        qPrintable(program));
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The source files and the library naming them, made once.
class Library
{
public:
    static Library& get()
    {
        static Library library;
        return library;
    }

    QString folder() const { return m_folder.path(); }
    QString sources() const { return m_folder.path() + "/src"; }
    QString json() const { return m_folder.path() + "/lib.json"; }
    QString tool() const { return testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH); }
    // A fresh empty folder below the temporary folder.
    QString freshFolder(const QString& name) const
    {
        const QString path = m_folder.path() + "/" + name;
        QDir(path).removeRecursively();
        needs(QDir().mkpath(path), "a drive folder");
        return path;
    }

private:
    Library()
    {
        needs(m_folder.isValid() && QDir().mkpath(sources()), "the temporary folder");
        QByteArray bytes(kTrackBytes, '\0');
        QJsonArray tracks;
        for (int i = 0; i < kTracks; ++i) {
            for (int b = 0; b < kTrackBytes; b += 64)
                bytes[b] = static_cast<char>(i + b);
            const QString name = QStringLiteral("track %1.mp3").arg(i, 5, 10, QLatin1Char('0'));
            const QString folder = QStringLiteral("Artist %1").arg(i % 60);
            needs(QDir().mkpath(sources() + "/" + folder), "a source folder");
            QFile file(sources() + "/" + folder + "/" + name);
            needs(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "a source file");
            tracks.append(QJsonObject { { "path", "KESTROMDJ2/ZDJ_MUSIC/" + folder + "/" }, { "fileName", name },
                { "title", QStringLiteral("Title %1").arg(i) }, { "artist", folder },
                { "album", QStringLiteral("Album %1").arg(i % 300) }, { "genre", "House" }, { "bpm", 120 + i % 40 },
                { "averageBpm", 120 + i % 40 }, { "source", file.fileName() } });
        }
        QFile lib(json());
        needs(lib.open(QIODevice::WriteOnly)
                && lib.write(QJsonDocument(QJsonObject { { "tracks", tracks } }).toJson()) > 0,
            "the library");
    }

    QTemporaryDir m_folder;
};

void BM_ConvertAgainstCopy(benchmark::State& state)
{
    Library& library = Library::get();
    double convert = 0;
    double copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString drive = library.freshFolder("drive");
        const QString copied = library.freshFolder("copy");
        state.ResumeTiming();
        convert += secondsOf(library.tool(), { library.json(), drive });
        copy += secondsOf("/bin/cp", { "-r", library.sources(), copied + "/src" });
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["convertSeconds"] = convert / runs;
    state.counters["copySeconds"] = copy / runs;
    state.counters["ratio"] = convert / copy;
}
BENCHMARK(BM_ConvertAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UpdateUnchanged(benchmark::State& state)
{
    Library& library = Library::get();
    const QString drive = library.freshFolder("drive");
    static_cast<void>(secondsOf(library.tool(), { library.json(), drive }));
    double seconds = 0;
    for (auto _ : state)
        seconds += secondsOf(library.tool(), { library.json(), drive });
    state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace conversionbench
