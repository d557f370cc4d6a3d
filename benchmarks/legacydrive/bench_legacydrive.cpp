// The drive track records:
//   BM_NewMemo              a new memo (3 beats, 2 anchors, 4308 bytes) written through the
//                           record, its folder and existence checks included
//   BM_NewMemoFile          the same memo written to a known path
//   BM_FwriteSameBytes      the floor: fopen, fwrite of the same bytes, fclose
//                           (target: BM_NewMemo within 3x)
//   BM_WaveformValues       the 1024 waveform points of 10 s of 44.1 kHz stereo; the
//                           counter "realtime" is seconds of audio per second (target >= 1000)
#include "legacy/memofile.h"
#include "legacy/util.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{

Legacy::Track sampleTrack()
{
    Legacy::Track track;
    static_cast<void>(track.setCuePoint(0, 1000));
    track.setAverageBPM(128.0f);
    track.beatPoints().setAverageBPM(128.0f);
    for (unsigned i = 0; i < 3; ++i)
        track.beatPoints().addBeat(500 + 470 * i, 1280);
    track.beatAnchors().addPrimeBeatPoint(500, 0);
    track.beatAnchors().addPrimeBeatPoint(2380, 4);
    return track;
}

void require(bool ok, const char* step)
{
    if (ok)
        return;
    std::fprintf(stderr, "benchmark: %s failed\n", step);
    std::exit(1);
}

void BM_NewMemo(benchmark::State& state)
{
    QTemporaryDir temp;
    require(temp.isValid(), "temporary folder");
    Legacy::Track track = sampleTrack();
    track.setDriveRoot(Util::StringToWString(temp.path().toStdString()));
    static_cast<void>(track.setStringMetadataValue(Legacy::Track::Path, L"Music/Artist/"));
    track.setFileName(L"Track.mp3");
    const std::string path = Util::WStringToString(track.getMemoFilePath());
    for (auto _ : state) {
        require(track.setMemoData(), "memo");
        ::unlink(path.c_str());
    }
}
BENCHMARK(BM_NewMemo);

void BM_NewMemoFile(benchmark::State& state)
{
    QTemporaryDir temp;
    require(temp.isValid(), "temporary folder");
    const Legacy::Track track = sampleTrack();
    const std::string path = temp.path().toStdString() + "/Track.mmp";
    for (auto _ : state) {
        require(Legacy::writeMemoFile(path, track) == Legacy::MemoWrite::Created, "memo");
        ::unlink(path.c_str());
    }
}
BENCHMARK(BM_NewMemoFile);

void BM_FwriteSameBytes(benchmark::State& state)
{
    QTemporaryDir temp;
    require(temp.isValid(), "temporary folder");
    const std::vector<std::uint8_t> bytes = Legacy::newMemoBytes(sampleTrack());
    const std::string path = temp.path().toStdString() + "/Track.mmp";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        require(file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(), "fwrite");
        require(std::fclose(file) == 0, "fclose");
        ::unlink(path.c_str());
    }
}
BENCHMARK(BM_FwriteSameBytes);

void BM_WaveformValues(benchmark::State& state)
{
    constexpr double kSeconds = 10.0;
    std::vector<float> samples(static_cast<std::size_t>(44100 * kSeconds) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.8f * std::sin(static_cast<float>(i) * 0.013f) * std::sin(static_cast<float>(i) * 0.0007f);
    const std::size_t block = samples.size() / Legacy::Waveform::kPoints;
    Legacy::Waveform waveform;
    for (auto _ : state) {
        for (std::size_t point = 0; point < Legacy::Waveform::kPoints; ++point)
            waveform.processWaveformBuffer(samples.data() + point * block, point, block);
        benchmark::DoNotOptimize(waveform);
    }
    state.counters["realtime"]
        = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveformValues)->Unit(benchmark::kMillisecond);

} // namespace
