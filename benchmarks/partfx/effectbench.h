// What the effect-part benchmarks share: the 44.1 kHz stream a part is reset
// with, a part's own share of the block period beside the one-biquad
// reference, 60 s of stereo noise through a part in 512-frame blocks, and sox
// doing the same job on the same length of noise, to the null output.
#pragma once

#include "../mixerdsp/onebiquad.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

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

// A part made, set and reset for the noise runs and the block measures.
template <class Part> std::unique_ptr<Part> made(std::initializer_list<std::pair<long, float>> values)
{
    auto part = std::make_unique<Part>();
    part->prepare(kRate);
    for (const auto& [index, value] : values)
        part->setParameter(index, value);
    part->reset(&stream());
    return part;
}

constexpr double kBlockPeriodNs = 1e9 * 512.0 / 44100.0;

// The part's own time per block, as a share of the block's period, beside the reference.
template <class Part> void besideWithBlockShare(benchmark::State& state, Part& part)
{
    using benchdsp::Clock;
    Clock::duration spent {};
    long blocks = 0;
    benchdsp::besideOneBiquad(state, [&](float** in, float** out) {
        const Clock::time_point t0 = Clock::now();
        long flags = 0;
        part.render(in, out, static_cast<long>(benchdsp::kFrames), flags, 0);
        spent += Clock::now() - t0;
        ++blocks;
    });
    const double ns
        = std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(std::max(1L, blocks));
    state.counters["blockPercent"] = 100.0 * ns / kBlockPeriodNs;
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
