// Packing and unpacking a set package of 16 pads of 5 MB audio each (what
// leaves for or arrives from a drive while the DJ waits), beside cp of the
// same 16 files in the same run. Aim: at least half cp's throughput. The unpacking case also reports
// peak_over_largest: the growth of the peak resident memory during one unpack
// over the largest entry (must stay below 2: audio is copied in chunks).
#include "libjobs/adding/paddecksutils.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

namespace
{

constexpr int kPads = 16;
constexpr int kEntryBytes = 5 * 1024 * 1024;

struct PackedSet {
    QTemporaryDir folder;
    QString package;
    QStringList audio;

    PackedSet()
    {
        package = folder.filePath("Beats.drumset");
        QFile file(package);
        file.open(QIODevice::WriteOnly);
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_5_1);
        out << qint32(0x6472646B) << qint32(14) << QStringLiteral("Beats.jdrumset")
            << QByteArray("{\"data\": {\"ZIR\": {}}}");
        std::mt19937 random(7);
        QByteArray content(kEntryBytes, Qt::Uninitialized);
        QDir(folder.path()).mkpath("audio");
        for (int pad = 0; pad < kPads; ++pad) {
            for (char& byte : content)
                byte = static_cast<char>(random());
            const QString name = QStringLiteral("pad%1.wav").arg(pad);
            out << name << content;
            QFile wav(folder.filePath("audio/" + name));
            wav.open(QIODevice::WriteOnly);
            wav.write(content);
            audio << wav.fileName();
        }
    }
};

PackedSet& packedSet()
{
    static PackedSet set;
    return set;
}

// Kilobytes of a line ("VmHWM:", "VmRSS:") of this process's status.
long statusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    }
    return 0;
}

void BM_UnpackSet(benchmark::State& state)
{
    PackedSet& set = packedSet();
    double peakOverLargest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(set.folder.filePath("User")).removeRecursively();
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        const PadDecksUtils::PackageImport import = PadDecksUtils::importPackage(set.folder.filePath("User/DrumDecks"),
            set.folder.filePath("User/ImportedAudio/DrumDeck"), set.package, "DrumDeck");
        if (import.outcome != PadDecksUtils::PackageImport::Outcome::Installed)
            state.SkipWithError("the set was not installed");
        state.PauseTiming();
        peakOverLargest = std::max(peakOverLargest, (statusKb("VmHWM:") - before) * 1024.0 / kEntryBytes);
        state.ResumeTiming();
    }
    state.counters["peak_over_largest"] = peakOverLargest;
    state.SetBytesProcessed(state.iterations() * kPads * static_cast<int64_t>(kEntryBytes));
}
BENCHMARK(BM_UnpackSet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackSet(benchmark::State& state)
{
    PackedSet& set = packedSet();
    QDir(set.folder.path()).mkpath("state");
    const QString stateFile = set.folder.filePath("state/Beats.jdrumset");
    {
        QFile file(stateFile);
        file.open(QIODevice::WriteOnly);
        file.write("{\"data\": {\"ZIR\": {}}}");
    }
    QStringList names;
    for (const QString& path : set.audio)
        names << QFileInfo(path).fileName();
    const QString package = set.folder.filePath("Packed.drumset");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(package);
        state.ResumeTiming();
        if (!PadDecksUtils::exportStateAndAudio(stateFile, names, set.audio, package))
            state.SkipWithError("the set was not packed");
    }
    state.SetBytesProcessed(state.iterations() * kPads * static_cast<int64_t>(kEntryBytes));
}
BENCHMARK(BM_PackSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: cp of the same 16 files into a fresh folder.
void BM_CopyFilesWithCp(benchmark::State& state)
{
    PackedSet& set = packedSet();
    const QString target = set.folder.filePath("Copy");
    for (auto _ : state) {
        state.PauseTiming();
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        state.ResumeTiming();
        if (QProcess::execute("cp", set.audio + QStringList { target }) != 0)
            state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(state.iterations() * kPads * static_cast<int64_t>(kEntryBytes));
}
BENCHMARK(BM_CopyFilesWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
