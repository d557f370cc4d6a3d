// The content cache and the patch tree, each against its aim:
// - ContentLoadMB/N and ContentLoad24MB/N: an unshared load of an N MB 16-bit
//   (24-bit) stereo WAV through the content cache, beside SoxDecodeMB/N,
//   sox decoding the same file to raw samples. Aim: no slower than sox, since
//   pads and kits wait on these loads. Must: /10 costs at most 12× /1.
// - PatchPassThrough16: a patch of 16 pass-through parts rendering one
//   512-frame block of live input. Aim: under 1 % of the block's 11.6 ms
//   period at 44.1 kHz (116 µs): the tree's own cost stays small beside its parts.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqstreammanager.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace
{

// The benchmark's WAV files, made once with sox.
class Files
{
public:
    static Files& instance()
    {
        static Files files;
        return files;
    }
    // A stereo WAV of about `megabytes` MB at `bits`.
    std::string wav(int megabytes, int bits)
    {
        const auto key = std::make_pair(megabytes, bits);
        auto found = m_made.find(key);
        if (found != m_made.end())
            return found->second;
        const QString path = m_dir.filePath(QStringLiteral("%1mb_%2.wav").arg(megabytes).arg(bits));
        const long frames = static_cast<long>(megabytes) * 1000000L / (2 * bits / 8);
        QProcess::execute(QStringLiteral("sox"),
            { QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"),
                QStringLiteral("-n"), QStringLiteral("-b"), QString::number(bits), path, QStringLiteral("synth"),
                QStringLiteral("%1s").arg(frames), QStringLiteral("pinknoise"), QStringLiteral("vol"),
                QStringLiteral("0.5") });
        return m_made[key] = path.toStdString();
    }

private:
    QTemporaryDir m_dir;
    std::map<std::pair<int, int>, std::string> m_made;
};

void loadThroughTheCache(benchmark::State& state, int bits)
{
    const std::string path = Files::instance().wav(static_cast<int>(state.range(0)), bits);
    ZqContent content;
    for (auto _ : state) {
        ZqContentItem* item = content.load(path.c_str(), false, false);
        if (!item) {
            state.SkipWithError("the file did not load");
            return;
        }
        benchmark::DoNotOptimize(item->data());
        item->release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 1000000);
}

void ContentLoadMB(benchmark::State& state)
{
    loadThroughTheCache(state, 16);
}
BENCHMARK(ContentLoadMB)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void ContentLoad24MB(benchmark::State& state)
{
    loadThroughTheCache(state, 24);
}
BENCHMARK(ContentLoad24MB)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void SoxDecodeMB(benchmark::State& state)
{
    const std::string path = Files::instance().wav(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        QProcess sox;
        sox.setStandardOutputFile(QProcess::nullDevice());
        sox.start(QStringLiteral("sox"),
            { QString::fromStdString(path), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-") });
        sox.waitForFinished(-1);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0) * 1000000);
}
BENCHMARK(SoxDecodeMB)->Args({ 1, 16 })->Args({ 10, 16 })->Args({ 10, 24 })->Unit(benchmark::kMillisecond);

void PatchPassThrough16(benchmark::State& state)
{
    constexpr int kBlock = 512;
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.setMaxFrames(kBlock);
    ZqStreamManager streams;
    if (!streams.reset(kBlock, 2, 0)) {
        state.SkipWithError("no stream manager");
        return;
    }
    ZqPatch patch(nullptr, &stream, nullptr, nullptr, &streams);
    std::vector<ZqPatch::PartSpec> parts(16, ZqPatch::PartSpec { "ZqPart", "p", 0 });
    if (!patch.setPartTree(parts)) {
        state.SkipWithError("no patch");
        return;
    }
    patch.reset(&stream);
    std::vector<float> left(kBlock, 0.25f), right(kBlock, 0.25f);
    float* buffers[ZqStreamManager::kSlots] = { left.data(), right.data() };
    for (auto _ : state) {
        long flags = qkDSP::kFlagOutputSilent;
        patch.render(nullptr, buffers, kBlock, flags, 0);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(PatchPassThrough16)->Unit(benchmark::kMicrosecond);

} // namespace
