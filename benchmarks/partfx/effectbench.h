// What the effect-part benchmarks share: the 44.1 kHz stream a part is reset
// with, 60 s of stereo noise through a part in 512-frame blocks, and sox
// doing the same job on the same length of noise, to the null output.
#pragma once

#include "../mixerdsp/onebiquad.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace partfxbench
{

constexpr float kRate = 44100.0f;
constexpr int kNoiseSeconds = 60;

inline qkStreamInfo& stream()
{
    static qkStreamInfo info = [] {
        qkStreamInfo i;
        i.setSampleRate(kRate);
        i.setMaxFrames(static_cast<int>(benchdsp::kFrames));
        (void)i.setTempo(120.0);
        return i;
    }();
    return info;
}

// 60 s of stereo noise through a part, in 512-frame blocks.
template <class Part> void sixtySeconds(benchmark::State& state, Part& part)
{
    using benchdsp::kFrames;
    const benchdsp::Pair in = benchdsp::noise();
    benchdsp::Pair out;
    float* i[2] = { const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data()) };
    const long blocks = static_cast<long>(kRate) * kNoiseSeconds / static_cast<long>(kFrames);
    for (auto _ : state) {
        for (long b = 0; b < blocks; ++b) {
            long flags = 0;
            part.render(i, out.ptrs, static_cast<long>(kFrames), flags, 0);
        }
        benchmark::DoNotOptimize(out.left.data());
    }
}

// The sox side: the noise file written once, each run to the null output.
class SoxNoise
{
public:
    static const SoxNoise& get()
    {
        static const SoxNoise noise;
        return noise;
    }
    QString file() const { return m_folder.filePath(QStringLiteral("noise.wav")); }

private:
    SoxNoise()
    {
        QProcess sox;
        sox.start(QStringLiteral("/usr/bin/sox"),
            { "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", file(), "synth",
                QString::number(kNoiseSeconds), "whitenoise", "vol", "0.5" });
        sox.waitForFinished(120000);
    }
    QTemporaryDir m_folder;
};

inline void runSox(benchmark::State& state, const QStringList& effect)
{
    const SoxNoise& noise = SoxNoise::get();
    const QStringList arguments
        = QStringList { "-q", noise.file(), "-b", "32", "-e", "floating-point", "-t", "null", "-" } + effect;
    for (auto _ : state) {
        QProcess sox;
        sox.start(QStringLiteral("/usr/bin/sox"), arguments);
        if (!sox.waitForFinished(120000) || sox.exitCode() != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
}

} // namespace partfxbench
