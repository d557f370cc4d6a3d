// The analysis engine against its peers, measured in the same run as
// multiples of real time on one core (the counter realtime_factor):
// Rates are per CPU second of the measuring thread (per core), but for the
// full analysis, whose next blocks a second thread decodes: per second of
// wall time.
// - the full analysis of an mp3 through the runner (decode, beats, tempo,
//   downbeat, waveforms, loudness, key) and the peer pipeline over the same
//   file (FFmpeg decode, qm-dsp onsets and TempoTrackV2, qm-dsp GetKeyMode,
//   libebur128);
// - the analysis of decoded samples alone;
// - the key stage: our detector and GetKeyMode over the same samples;
// - the stages every sample passes, alone: the click bridging (on the music
//   and on a worn copy of it, crackle at 20 clicks a second), the nine RMS
//   bands and the loudness.
#include "peers.h"

#include "trackdata/analysis/analysis.h"
#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/analysis/chromakeydetector.h"
#include "trackdata/analysis/cracklerepair.h"
#include "trackdata/analysis/rmsdetection.h"
#include "trackdata/loudness/loudnessanalyzer.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr double kSeconds = 30.0;

// Drums at 126 BPM over a chord progression, a little noise: music-like material.
std::vector<float> music()
{
    std::vector<float> out(static_cast<std::size_t>(kSeconds * kRate));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double beat = 60.0 / 126.0;
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } };
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double inBeat = std::fmod(t, beat);
        const double inHalf = std::fmod(t + beat / 2, beat);
        double x = 0.6 * std::sin(2 * M_PI * (50 + 90 * std::exp(-inBeat / 0.03)) * inBeat) * std::exp(-inBeat / 0.12);
        x += 0.15 * noise(random) * std::exp(-inHalf / 0.02);
        const int* chord = chords[static_cast<int>(t / (4 * beat)) % 4];
        for (int n = 0; n < 3; ++n)
            x += 0.08 * std::sin(2 * M_PI * 440.0 * std::pow(2.0, (chord[n] - 69) / 12.0) * t);
        out[i] = static_cast<float>(x + 0.01 * noise(random));
    }
    return out;
}

class Material
{
public:
    static const Material& get()
    {
        static const Material material;
        return material;
    }
    QString mp3() const { return m_folder.filePath("music.mp3"); }
    const std::vector<float>& samples() const { return m_samples; }
    const std::vector<float>& worn() const { return m_worn; }
    const std::shared_ptr<const ulvoFileFormats>& formats() const { return m_formats; }

private:
    Material()
        : m_formats(std::make_shared<const ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false)))
    {
        const std::vector<float> signal = music();
        QByteArray pcm(static_cast<int>(signal.size() * sizeof(float)), '\0');
        std::memcpy(pcm.data(), signal.data(), static_cast<std::size_t>(pcm.size()));
        QFile raw(m_folder.filePath("music.f32"));
        raw.open(QIODevice::WriteOnly);
        raw.write(pcm);
        raw.close();
        QProcess::execute("ffmpeg",
            { "-hide_banner", "-loglevel", "error", "-y", "-f", "f32le", "-ar", QString::number(kRate), "-ac", "1",
                "-i", raw.fileName(), "-c:a", "libmp3lame", "-b:a", "192k", mp3() });
        if (const auto decoded = peers::decode(*m_formats, mp3()))
            m_samples = decoded->mono;
        m_worn = withCrackle(m_samples);
    }

    // Clicks of two to five samples, some as loud as the peaks, 20 a second at random.
    static std::vector<float> withCrackle(std::vector<float> samples)
    {
        std::mt19937 random(11);
        std::uniform_int_distribution<std::size_t> at(0, samples.size() > 8 ? samples.size() - 8 : 0);
        std::uniform_int_distribution<int> length(2, 5);
        std::uniform_real_distribution<float> height(-0.9f, 0.9f);
        const auto clicks = static_cast<std::size_t>(20.0 * static_cast<double>(samples.size()) / kRate);
        for (std::size_t c = 0; c < clicks && samples.size() > 8; ++c) {
            const std::size_t from = at(random);
            const float h = height(random);
            for (int i = 0, n = length(random); i < n; ++i)
                samples[from + static_cast<std::size_t>(i)] += h * (i % 2 == 0 ? 1.0f : -0.6f);
        }
        return samples;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<const ulvoFileFormats> m_formats;
    std::vector<float> m_samples;
    std::vector<float> m_worn;
};

void reportRealTime(benchmark::State& state, double audioSeconds)
{
    state.counters["realtime_factor"]
        = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

struct NoStop : StatusCallbackInterface {
    bool onProgress(float) override { return true; }
};

void BM_FullAnalysisOfMp3(benchmark::State& state)
{
    const Material& material = Material::get();
    BeatDetectionRunner runner(material.formats(), std::make_shared<StopAnalysisFlag>());
    double bpm = 0.0;
    QObject::connect(&runner, &BeatDetectionRunner::detectionFinished, [&](double value) { bpm = value; });
    for (auto _ : state) {
        runner.process(material.mp3(), AnalysisPreferences(), 1024);
        benchmark::DoNotOptimize(bpm);
    }
    if (std::abs(bpm - 126.0) > 0.5)
        state.SkipWithError("unexpected tempo");
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_FullAnalysisOfMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerPipelineOfMp3(benchmark::State& state)
{
    const Material& material = Material::get();
    for (auto _ : state) {
        const auto decoded = peers::decode(*material.formats(), material.mp3());
        const peers::Beats beats = peers::qmBeatTracker(decoded->mono, decoded->sampleRate);
        const std::string key = peers::qmKey(decoded->mono, decoded->sampleRate);
        const double loudness = peers::ebur128Loudness(decoded->mono, decoded->sampleRate);
        benchmark::DoNotOptimize(beats.bpm);
        benchmark::DoNotOptimize(key.size());
        benchmark::DoNotOptimize(loudness);
    }
    reportRealTime(state, kSeconds);
}
BENCHMARK(BM_PeerPipelineOfMp3)->Unit(benchmark::kMillisecond);

void analyseDecoded(benchmark::State& state, const std::vector<float>& samples, int rate)
{
    boost::shared_array<float> block(new float[BeatDetectionRunner::kNumSamplesPerBlock]);
    NoStop progress;
    for (auto _ : state) {
        Analysis analysis(rate, static_cast<int>(samples.size()), AnalysisPreferences(), 1024);
        for (std::size_t start = 0; start < samples.size(); start += BeatDetectionRunner::kNumSamplesPerBlock) {
            const std::size_t count = std::min(BeatDetectionRunner::kNumSamplesPerBlock, samples.size() - start);
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(start),
                samples.begin() + static_cast<std::ptrdiff_t>(start + count), block.get());
            analysis.process(block, start, count, start + count == samples.size(), progress);
            benchmark::DoNotOptimize(analysis.highResolutionWaveChunk());
            benchmark::DoNotOptimize(analysis.overviewWaveChunk());
        }
        benchmark::DoNotOptimize(analysis.getEstimatedBpm());
    }
    reportRealTime(state, static_cast<double>(samples.size()) / rate);
}

void BM_AnalysisOfDecodedSamples(benchmark::State& state)
{
    analyseDecoded(state, Material::get().samples(), kRate);
}
BENCHMARK(BM_AnalysisOfDecodedSamples)->Unit(benchmark::kMillisecond);

// A track at 48 kHz: its beat detection runs on the samples brought to 44.1 kHz.
void BM_AnalysisOfDecodedSamplesAt48k(benchmark::State& state)
{
    const std::vector<float>& samples = Material::get().samples();
    BeatRateConverter converter(kRate, 48000);
    std::vector<float> at48k = converter.convert(samples.data(), samples.size());
    const std::vector<float>& rest = converter.flush();
    at48k.insert(at48k.end(), rest.begin(), rest.end());
    analyseDecoded(state, at48k, 48000);
}
BENCHMARK(BM_AnalysisOfDecodedSamplesAt48k)->Unit(benchmark::kMillisecond);

void BM_KeyStageOurs(benchmark::State& state)
{
    const std::vector<float>& samples = Material::get().samples();
    for (auto _ : state) {
        ChromaKeyDetector detector(kRate);
        for (std::size_t start = 0; start < samples.size(); start += BeatDetectionRunner::kNumSamplesPerBlock) {
            const float* channels[1] = { samples.data() + start };
            detector.process(channels, std::min(BeatDetectionRunner::kNumSamplesPerBlock, samples.size() - start));
        }
        char key[32];
        detector.getKey(key, sizeof key);
        benchmark::DoNotOptimize(key[0]);
    }
    reportRealTime(state, static_cast<double>(samples.size()) / kRate);
}
BENCHMARK(BM_KeyStageOurs)->Unit(benchmark::kMillisecond);

void BM_KeyStagePeer(benchmark::State& state)
{
    const std::vector<float>& samples = Material::get().samples();
    for (auto _ : state) {
        const std::string key = peers::qmKey(samples, kRate);
        benchmark::DoNotOptimize(key.size());
    }
    reportRealTime(state, static_cast<double>(samples.size()) / kRate);
}
BENCHMARK(BM_KeyStagePeer)->Unit(benchmark::kMillisecond);

} // namespace

// One stage over the samples in the runner's blocks, made anew for every pass.
template <typename Make, typename Feed>
void runStage(benchmark::State& state, const std::vector<float>& samples, Make&& make, Feed&& feed)
{
    for (auto _ : state) {
        auto stage = make();
        for (std::size_t start = 0; start < samples.size(); start += BeatDetectionRunner::kNumSamplesPerBlock)
            feed(stage, samples.data() + start,
                std::min(BeatDetectionRunner::kNumSamplesPerBlock, samples.size() - start));
    }
    reportRealTime(state, static_cast<double>(samples.size()) / kRate);
}

void clickBridging(benchmark::State& state, const std::vector<float>& samples)
{
    runStage(
        state, samples, [] { return std::make_unique<CrackleRepair>(kRate); },
        [](auto& crackle, const float* block, std::size_t count) {
            benchmark::DoNotOptimize(crackle->process(block, count));
        });
}

void BM_ClickBridgingOfMusic(benchmark::State& state)
{
    clickBridging(state, Material::get().samples());
}
BENCHMARK(BM_ClickBridgingOfMusic)->Unit(benchmark::kMillisecond);

void BM_ClickBridgingOfWornMusic(benchmark::State& state)
{
    clickBridging(state, Material::get().worn());
}
BENCHMARK(BM_ClickBridgingOfWornMusic)->Unit(benchmark::kMillisecond);

void BM_RmsBands(benchmark::State& state)
{
    constexpr std::uint32_t kWindow = 70; // the windows' size at 44.1 kHz
    runStage(
        state, Material::get().samples(), [] { return std::make_unique<RmsDetection>(kRate); },
        [](auto& bands, const float* block, std::size_t count) {
            for (std::size_t at = 0; at + kWindow <= count; at += kWindow)
                bands->processBlock(kWindow, block + at, static_cast<std::int64_t>(at), nullptr);
            benchmark::DoNotOptimize(bands->rms(0));
        });
}
BENCHMARK(BM_RmsBands)->Unit(benchmark::kMillisecond);

void BM_Loudness(benchmark::State& state)
{
    runStage(
        state, Material::get().samples(), [] { return std::make_unique<LoudnessAnalyzer>(kRate); },
        [](auto& loudness, const float* block, std::size_t count) {
            loudness->process(block, static_cast<unsigned long>(count));
            benchmark::DoNotOptimize(loudness->maxRms());
        });
}
BENCHMARK(BM_Loudness)->Unit(benchmark::kMillisecond);
