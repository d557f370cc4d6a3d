// The audio recorder per 512 stereo frames while recording, beside the
// one-biquad reference (the "blockPercent" counter: its share of the 11.6 ms
// period at 44.1 kHz), and its save of 4 bars at 120 BPM (8 s, 24-bit
// stereo) while render runs, beside sox writing the same take as a 24-bit
// WAV from raw floats (aim: no slower than sox; the DJ waits for the file).
#include "effectbench.h"

#include "soundengine/parts/effects/audiorecorder.h"

#include <QFile>

#include <atomic>
#include <memory>
#include <thread>

// A named namespace: the program is built in batches beside the other effects' files.
namespace recorderbench
{

using namespace benchdsp;
using namespace partfxbench;

constexpr int kTakeFrames = 4 * 88200;

void BM_AudioRecorderRecordingBesideOneBiquad(benchmark::State& state)
{
    auto p = made<AudioRecorder>({ { AudioRecorder::kBars, 1.0f } });
    besideWithBlockShare(state, *p);
}

// 8 s of noise recorded on a stream of its own, then Pause on the bar line.
struct RecordedTake {
    RecordedTake()
    {
        info.setSampleRate(kRate);
        info.setMaxFrames(static_cast<int>(kFrames));
        (void)info.setTempo(120.0);
        part.prepare(kRate);
        part.setParameter(AudioRecorder::kBars, 1.0f);
        part.reset(&info);
        const Pair in = noise();
        Pair out;
        float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
        for (int at = 0; at < kTakeFrames + 2 * static_cast<int>(kFrames); at += static_cast<int>(kFrames)) {
            if (at >= kTakeFrames)
                part.setParameter(AudioRecorder::kMode, 0.5f);
            block(i, out.ptrs);
        }
    }
    void block(float** in, float** out)
    {
        long flags = 0;
        part.render(in, out, static_cast<long>(kFrames), flags, 0);
        (void)info.updateCurrentBeat(static_cast<int>(kFrames));
    }
    qkStreamInfo info;
    AudioRecorder part;
};

void BM_AudioRecorderSave4Bars(benchmark::State& state)
{
    RecordedTake take;
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("take.wav")));
    // Render keeps running (paused, passing its input through) while the caller saves.
    std::atomic<bool> done { false };
    std::thread audio([&] {
        const Pair in = noise();
        Pair out;
        float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
        while (!done.load(std::memory_order_acquire)) {
            take.block(i, out.ptrs);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    for (auto _ : state) {
        if (!take.part.setData(AudioRecorder::kSaveWav, path.constData(), path.size() + 1)) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    done.store(true, std::memory_order_release);
    audio.join();
}

void BM_SoxWrite4Bars24bit(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("take.f32"));
    {
        // The same 8 s of stereo noise as raw interleaved floats.
        const Pair n = noise();
        std::vector<float> interleaved(2 * static_cast<std::size_t>(kTakeFrames));
        for (std::size_t k = 0; k < interleaved.size() / 2; ++k) {
            interleaved[2 * k] = n.left[k % kFrames];
            interleaved[2 * k + 1] = n.right[k % kFrames];
        }
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no raw file");
            return;
        }
        f.write(
            reinterpret_cast<const char*>(interleaved.data()), static_cast<qint64>(interleaved.size() * sizeof(float)));
    }
    const QString out = folder.filePath(QStringLiteral("take.wav"));
    for (auto _ : state) {
        QProcess sox;
        sox.start(QStringLiteral("/usr/bin/sox"),
            { "-q", "-t", "f32", "-r", "44100", "-c", "2", raw, "-b", "24", "-e", "signed-integer", out });
        if (!sox.waitForFinished(120000) || sox.exitCode() != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
}

BENCHMARK(BM_AudioRecorderRecordingBesideOneBiquad);
BENCHMARK(BM_AudioRecorderSave4Bars)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxWrite4Bars24bit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace recorderbench
