// The zone player's load until its first block against opening the same file
// with the plain audio reader, and the render of an 8-beat loop into a WAV
// file against writing the same frames with the WAV writer alone. Files are
// made by sox at the start.
#include "engine/mixer/zoneplayercontroller.h"
#include "playback/deck/source/directaccesssource.h"

#include "library/librarytrack/trackrenderingjob.h"

#include "trackdata/readers/fileformats.h"
#include "trackdata/readers/wavaudioformatwriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

constexpr int kRate = 44100;
// 8 beats at 120 beats per minute.
constexpr long long kLoopFrames = 8LL * kRate / 2;
constexpr unsigned kBlockFrames = 256;

struct Files {
    QTemporaryDir folder;
    QString track = folder.filePath(QStringLiteral("track.wav"));
    Files()
    {
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-r"), QString::number(kRate), QStringLiteral("-n"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), track, QStringLiteral("synth"),
                QStringLiteral("30"), QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.5") });
        if (!sox.waitForFinished(120000) || sox.exitCode() != 0) {
            std::fprintf(stderr, "benchmark: sox failed\n");
            std::exit(1);
        }
    }
};

Files& files()
{
    static Files made;
    return made;
}

void BM_ZoneLoadUntilFirstBlock(benchmark::State& state)
{
    const auto formats = std::make_shared<ulvoFileFormats>();
    std::vector<float> left(kBlockFrames);
    std::vector<float> right(kBlockFrames);
    float* channels[] = { left.data(), right.data() };
    for (auto _ : state) {
        ZonePlayerControllerLoadResult result = ZonePlayerController::loadTrackAsynchonously(files().track, formats);
        if (!result.loaded || !result.source || result.source->getTotalLength() == 0) {
            state.SkipWithError("load failed");
            break;
        }
        result.source->readSamples(channels, 2, 0, kBlockFrames);
        benchmark::DoNotOptimize(left.data());
        // Ending the source (its streaming thread) is not part of the load.
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZoneLoadUntilFirstBlock)->Unit(benchmark::kMicrosecond);

void BM_PlainReaderUntilFirstBlock(benchmark::State& state)
{
    const ulvoFileFormats formats;
    std::vector<float> block(2 * kBlockFrames);
    for (auto _ : state) {
        std::unique_ptr<ulvoAudioFormatReader> reader = formats.createAudioReaderFor(files().track);
        if (!reader) {
            state.SkipWithError("open failed");
            break;
        }
        reader->getSamples(block.data(), 0, block.size());
        benchmark::DoNotOptimize(block.data());
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainReaderUntilFirstBlock)->Unit(benchmark::kMicrosecond);

void BM_RenderLoopOf8Beats(benchmark::State& state)
{
    const ulvoFileFormats formats;
    const std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(files().track));
    const QString destination = files().folder.filePath(QStringLiteral("loop.wav"));
    for (auto _ : state) {
        QFile::remove(destination);
        TrackRenderingJob job(std::make_unique<WavAudioFormatWriter>(), reader, destination, 1000, 1000 + kLoopFrames);
        bool finished = false;
        QObject::connect(&job, &TrackRenderingJob::renderingFinished, [&] { finished = true; });
        job.render();
        if (!finished) {
            state.SkipWithError("render failed");
            break;
        }
    }
}
BENCHMARK(BM_RenderLoopOf8Beats)->Unit(benchmark::kMillisecond);

void BM_WavWriterAloneOf8Beats(benchmark::State& state)
{
    const ulvoFileFormats formats;
    const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createAudioReaderFor(files().track);
    std::vector<float> frames(static_cast<std::size_t>(2 * kLoopFrames));
    reader->getSamples(frames.data(), 2000, frames.size());
    const std::string destination = files().folder.filePath(QStringLiteral("alone.wav")).toStdString();
    for (auto _ : state) {
        WavAudioFormatWriter writer;
        writer.setOption(ulvoAudioFormatWriter::SampleRate, kRate);
        writer.setOption(ulvoAudioFormatWriter::Channels, 2);
        if (!writer.open(destination)) {
            state.SkipWithError("open failed");
            break;
        }
        for (long long done = 0; done < kLoopFrames; done += TrackRenderingJob::kRenderChunkFrames) {
            const long long chunk = std::min(kLoopFrames - done, TrackRenderingJob::kRenderChunkFrames);
            writer.writeSamples(frames.data() + 2 * done, 2 * chunk);
        }
        writer.finish();
    }
}
BENCHMARK(BM_WavWriterAloneOf8Beats)->Unit(benchmark::kMillisecond);

} // namespace
