// The streaming source's costs beside their references, in the same run, on
// files sox makes in a temporary folder:
//  - a resident frame read through the streaming buffer beside the same
//    frame read from a plain array (ratio, the buffer's time over the array's);
//  - a whole file streamed by a reader walking it block by block beside the
//    file decoded directly in the same blocks (speed, the decode's time over
//    the stream's).

#include "playback/deck/source/directaccesssource.h"

#include "trackdata/readers/fileformats.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// A stereo sweep of `seconds`, 16 bit at 44.1 kHz, as WAV or FLAC by the name.
QString makeFile(const QTemporaryDir& folder, const QString& name, double seconds)
{
    const QString path = folder.filePath(name);
    const QStringList args { "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", QString::number(seconds),
        "sine", "100-3000", "sine", "200-3500", "vol", "0.5" };
    return QProcess::execute("sox", args) == 0 ? path : QString();
}

// The whole file through a fresh clone, in the streaming buffer's blocks.
std::vector<float> decodeInterleaved(const ulvoAudioFormatReader& model)
{
    std::unique_ptr<ulvoAudioFormatReader> reader = model.clone();
    if (!reader)
        return {};
    const auto frames = static_cast<std::size_t>(reader->numFrames());
    std::vector<float> left(streaming::BlockFrames), right(streaming::BlockFrames);
    float* out[2] = { left.data(), right.data() };
    std::vector<float> interleaved(2 * frames);
    for (std::size_t start = 0; start < frames; start += streaming::BlockFrames) {
        const std::size_t n
            = reader->getFramesAsStereo(out, start, std::min<std::size_t>(streaming::BlockFrames, frames - start));
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * (start + i)] = left[i];
            interleaved[2 * (start + i) + 1] = right[i];
        }
    }
    reader->close();
    return interleaved;
}

// Waits with the tests' long limit; false when it ran out.
template <typename Condition> bool waitFor(Condition condition)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A plain interleaved array's frame: the reference for a resident read.
inline void arrayFrame(const float* frames, std::int32_t p, float* frame) noexcept
{
    frame[0] = frames[2 * static_cast<std::size_t>(p)];
    frame[1] = frames[2 * static_cast<std::size_t>(p) + 1];
}

void BM_ResidentReadFrameBesidePlainArray(benchmark::State& state)
{
    const QTemporaryDir folder;
    const QString path = makeFile(folder, "resident.wav", 10.0);
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(path.isEmpty() ? nullptr : formats.createAudioReaderFor(path));
    if (!reader) {
        state.SkipWithError("sox or the reader failed");
        return;
    }
    const std::vector<float> expected = decodeInterleaved(*reader);
    DirectAccessSource source(reader, false, formats.fileFactory());
    AudioStreamingBuffer<2>& buffer = *source.stereoBuffer();

    // The frames played over: four blocks, all loaded before timing.
    constexpr std::int32_t kFrames = 4 * streaming::BlockFrames;
    for (std::int32_t p = 0; p < kFrames; p += streaming::BlockFrames) {
        if (!waitFor([&] { return buffer.isPositionStreamed(p); })) {
            state.SkipWithError("the blocks were not streamed in time");
            return;
        }
    }
    float frame[2];
    for (std::int32_t p = 0; p < kFrames; ++p) {
        if (!buffer.readFrame(p, false, frame) || frame[0] != expected[2 * static_cast<std::size_t>(p)]) {
            state.SkipWithError("a resident frame read wrong");
            return;
        }
    }

    Clock::duration bufferTime {}, arrayTime {};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (std::int32_t p = 0; p < kFrames; ++p) {
            (void)buffer.readFrame(p, false, frame);
            benchmark::DoNotOptimize(frame);
        }
        const Clock::time_point t1 = Clock::now();
        for (std::int32_t p = 0; p < kFrames; ++p) {
            arrayFrame(expected.data(), p, frame);
            benchmark::DoNotOptimize(frame);
        }
        arrayTime += Clock::now() - t1;
        bufferTime += t1 - t0;
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["ratio"]
        = static_cast<double>(bufferTime.count()) / static_cast<double>(std::max<Clock::rep>(1, arrayTime.count()));
    state.counters["bufferNsPerFrame"] = std::chrono::duration<double, std::nano>(bufferTime).count() / frames;
    state.counters["arrayNsPerFrame"] = std::chrono::duration<double, std::nano>(arrayTime).count() / frames;
}
BENCHMARK(BM_ResidentReadFrameBesidePlainArray)->Unit(benchmark::kMicrosecond);

// Arg 0: a WAV file, 1: a FLAC file, both 30 s (120 blocks, inside the pool).
void BM_WholeFileStreamingBesideDirectDecode(benchmark::State& state)
{
    const bool flac = state.range(0) != 0;
    const QTemporaryDir folder;
    const QString path = makeFile(folder, flac ? "whole.flac" : "whole.wav", 30.0);
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(path.isEmpty() ? nullptr : formats.createAudioReaderFor(path));
    if (!reader) {
        state.SkipWithError("sox or the reader failed");
        return;
    }
    const auto length = static_cast<std::int32_t>(reader->numFrames());

    Clock::duration streamTime {}, decodeTime {};
    // The stream's time in its three steps: built, walked, destroyed.
    Clock::duration buildTime {}, walkTime {}, destroyTime {};
    long wrong = 0;
    for (auto _ : state) {
        // The stream: built, then walked block by block as fast as its loaders
        // deliver, as a deck playing at top speed would.
        const Clock::time_point t0 = Clock::now();
        std::vector<float> firstFrames;
        {
            auto source = std::make_unique<DirectAccessSource>(reader, false, formats.fileFactory());
            AudioStreamingBuffer<2>& buffer = *source->stereoBuffer();
            const Clock::time_point built = Clock::now();
            float frame[2];
            for (std::int32_t p = 0; p < length; p += streaming::BlockFrames) {
                (void)buffer.readFrame(p, false, frame);
                if (!waitFor([&] { return buffer.isPositionStreamed(p); })) {
                    state.SkipWithError("a block was not streamed in time");
                    return;
                }
                (void)buffer.readFrame(p, false, frame);
                firstFrames.push_back(frame[0]);
            }
            const Clock::time_point walked = Clock::now();
            source.reset();
            buildTime += built - t0;
            walkTime += walked - built;
            destroyTime += Clock::now() - walked;
        }
        const Clock::time_point t1 = Clock::now();
        const std::vector<float> decoded = decodeInterleaved(*reader);
        decodeTime += Clock::now() - t1;
        streamTime += t1 - t0;
        for (std::size_t i = 0; i < firstFrames.size(); ++i)
            wrong += firstFrames[i] != decoded[2 * i * streaming::BlockFrames] ? 1 : 0;
    }
    if (wrong != 0)
        state.SkipWithError("a streamed block differs from the direct decode");
    state.counters["speed"]
        = static_cast<double>(decodeTime.count()) / static_cast<double>(std::max<Clock::rep>(1, streamTime.count()));
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["streamMs"] = std::chrono::duration<double, std::milli>(streamTime).count() / n;
    state.counters["buildMs"] = std::chrono::duration<double, std::milli>(buildTime).count() / n;
    state.counters["walkMs"] = std::chrono::duration<double, std::milli>(walkTime).count() / n;
    state.counters["destroyMs"] = std::chrono::duration<double, std::milli>(destroyTime).count() / n;
    state.counters["decodeMs"] = std::chrono::duration<double, std::milli>(decodeTime).count() / n;
}
BENCHMARK(BM_WholeFileStreamingBesideDirectDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
