// Utilities: collecting the audio files of a library folder of 10 000 files
// (100 folders of 100 files, one in ten not audio), recursively and by
// extension, as adding a music folder does. Target: well under a second.
#include "ulvo/filelisting.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace
{

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// Created once for the whole run.
const QTemporaryDir& libraryFolder()
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto temp = std::make_unique<QTemporaryDir>();
        for (int f = 0; f < kFolders; ++f) {
            const QString folder = temp->filePath(QStringLiteral("Artist %1/Album").arg(f));
            QDir().mkpath(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                const QString suffix = i % 10 == 0 ? QStringLiteral("jpg") : QStringLiteral("mp3");
                QFile(QStringLiteral("%1/%2 Track.%3").arg(folder).arg(i, 2, 10, QLatin1Char('0')).arg(suffix))
                    .open(QIODevice::WriteOnly);
            }
        }
        return temp;
    }();
    return *dir;
}

void BM_ListLibraryFolder10000Files(benchmark::State& state)
{
    const QDir folder(libraryFolder().path());
    const QRegExp pattern = ulvoUtils::file::regularExpressionFromFileExtensions({ ".mp3", ".wav", ".flac" });
    const ulvoUtils::file::CancelCallback neverCancel = [] { return false; };
    int found = 0;
    for (auto _ : state) {
        const QStringList files = ulvoUtils::file::filesFromDirectory(folder, pattern, true, neverCancel);
        found = files.size();
        benchmark::DoNotOptimize(found);
    }
    if (found != kFolders * kFilesPerFolder * 9 / 10)
        state.SkipWithError("unexpected number of files");
    state.counters["files_listed"] = kFolders * kFilesPerFolder;
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(kFolders * kFilesPerFolder), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListLibraryFolder10000Files)->Unit(benchmark::kMillisecond);

} // namespace
