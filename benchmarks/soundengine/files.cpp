// The engine's file readers and writers, each against its aim:
// - WavStream24/600: a streaming 24-bit stereo WAV write of 10 minutes at
//   44.1 kHz in 512-frame blocks with a size patch every block, beside
//   SoxWrite24/600, sox writing the same frames. Aim: no slower than sox: a
//   recording must keep up with the audio.
// - SfzRead/N: an SFZ map of N regions over one sample read through the
//   content cache. Must: /10000 costs at most 12× /1000 (a linear reader).
// - SmfReadMB/N: a standard MIDI file of about N MB read. Must: /10 costs at
//   most 12× /1.
#include "soundengine/framework/samplemapsfz.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

QTemporaryDir& scratch()
{
    static QTemporaryDir dir(QStringLiteral("/tmp/bench-files-XXXXXX"));
    return dir;
}

void WavStream24(benchmark::State& state)
{
    const long frames = state.range(0) * 44100L;
    constexpr int kBlock = 512;
    std::vector<float> planar(2 * kBlock);
    for (int i = 0; i < kBlock; ++i) {
        planar[static_cast<size_t>(i)] = 0.5f * std::sin(i * 0.0627f);
        planar[static_cast<size_t>(kBlock + i)] = -planar[static_cast<size_t>(i)];
    }
    const std::string path = scratch().filePath(QStringLiteral("stream.wav")).toStdString();
    for (auto _ : state) {
        std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::Write);
        WriteWAV wav(file.get(), 44100, 24, 2);
        bool ok = wav.startDataSegment();
        for (long written = 0; ok && written < frames; written += kBlock)
            ok = wav.writeAndConvertToInterleaved24bitData(planar.data(), 2 * kBlock, 2) && wav.updateDataSegment();
        ok = wav.finish() && ok;
        if (!ok)
            state.SkipWithError("the write failed");
    }
    QFile::remove(QString::fromStdString(path));
}
BENCHMARK(WavStream24)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);

void SoxWrite24(benchmark::State& state)
{
    const QString path = scratch().filePath(QStringLiteral("sox.wav"));
    for (auto _ : state) {
        if (QProcess::execute(QStringLiteral("sox"),
                { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                    QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("24"), path, QStringLiteral("synth"),
                    QString::number(state.range(0)), QStringLiteral("sine"), QStringLiteral("440") })
            != 0)
            state.SkipWithError("sox failed");
    }
    QFile::remove(path);
}
BENCHMARK(SoxWrite24)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(3);

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void SfzRead(benchmark::State& state)
{
    const QString folder = scratch().path();
    const QString wav = folder + QStringLiteral("/one.wav");
    if (!QFile::exists(wav))
        QProcess::execute(QStringLiteral("sox"),
            { QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                QStringLiteral("0.01"), QStringLiteral("sine"), QStringLiteral("440") });
    std::string text;
    for (long i = 0; i < state.range(0); ++i)
        text += "<region> sample=one.wav lokey=" + std::to_string(i % 128) + " hikey=" + std::to_string(i % 128)
            + " lovel=" + std::to_string(i % 100) + " volume=-3 tune=10\n";
    const std::string path = (folder + QStringLiteral("/map%1.sfz").arg(state.range(0))).toStdString();
    writeFile(path, text);
    ZqContent content;
    for (auto _ : state) {
        ZqContentItem* item = content.load(path.c_str(), false, false);
        if (!item)
            state.SkipWithError("no map");
        benchmark::DoNotOptimize(item);
        if (item)
            item->release();
    }
}
BENCHMARK(SfzRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void SmfReadMB(benchmark::State& state)
{
    // The 10 MB file's events (80 MB) would otherwise come from fresh pages
    // on every read while the 1 MB file's stay in the heap: the allocator's
    // cost, not the reader's. Both sizes get heap memory here.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    // Notes on and off in one track until the file is about N MB.
    const long events = state.range(0) * 1000000L / 4;
    WriteSMF writer(static_cast<int>(events * 4 + 1024));
    writer.init("bench", nullptr, 480);
    writer.tempo(120, 4, 4);
    for (long i = 0; i < events; ++i) {
        writer.addTime(0.125);
        writer.event(i % 2 ? 0x80 : 0x90, static_cast<int>(36 + i % 48), 100);
    }
    const std::string path = scratch().filePath(QStringLiteral("big%1.mid").arg(state.range(0))).toStdString();
    if (writer.save(path) <= 0)
        state.SkipWithError("no file");
    for (auto _ : state) {
        const ReadSMF smf(path);
        benchmark::DoNotOptimize(smf.numTracks());
    }
}
BENCHMARK(SmfReadMB)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
