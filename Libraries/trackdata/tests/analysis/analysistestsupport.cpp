#include "analysis/analysistestsupport.h"

#include "trackdata/analysis/beatdetectionrunner.h"
#include "trackdata/readers/fileformats.h"

#include "ulvo/filefactory.h"

#include <QTemporaryDir>

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <random>

namespace analysistest
{

ClipAnalysis::ClipAnalysis()
    : m_folder(std::make_unique<QTemporaryDir>())
    , m_formats(std::make_shared<const ulvoFileFormats>(std::make_shared<ulvoFileFactory>(false)))
{
    EXPECT_TRUE(m_folder->isValid()) << "no temporary folder";
}

ClipAnalysis::~ClipAnalysis() = default;

RunnerOutput ClipAnalysis::analyse(const std::vector<float>& signal, int rate, const AnalysisPreferences& preferences)
{
    const QString path = m_folder->filePath(QString("clip-%1.wav").arg(++m_files));
    writeWav(path, rate, signal);
    return analyseFile(path, preferences);
}

RunnerOutput ClipAnalysis::analyseStereo(
    const std::vector<float>& left, const std::vector<float>& right, int rate, const AnalysisPreferences& preferences)
{
    const QString path = m_folder->filePath(QString("clip-%1.wav").arg(++m_files));
    writeStereoWav(path, rate, left, right);
    return analyseFile(path, preferences);
}

RunnerOutput ClipAnalysis::analyseFile(const QString& path, const AnalysisPreferences& preferences)
{
    BeatDetectionRunner runner(m_formats, std::make_shared<StopAnalysisFlag>());
    RunnerOutput output;
    QObject::connect(
        &runner, &BeatDetectionRunner::beatDataChunkProcessed, [&](const QByteArray& c) { output.grid = c; });
    QObject::connect(
        &runner, &BeatDetectionRunner::trackDataChunkProcessed, [&](const QByteArray& c) { output.trackData = c; });
    QObject::connect(&runner, &BeatDetectionRunner::detectionFinished, [&](double bpm) {
        output.finished = true;
        output.bpm = bpm;
    });
    runner.process(path, preferences, 100);
    return output;
}

namespace
{

void addHit(std::vector<float>& out, std::size_t at, const std::vector<float>& hit, float gain)
{
    for (std::size_t i = 0; i < hit.size() && at + i < out.size(); ++i)
        out[at + i] += gain * hit[i];
}

std::vector<float> kick(int rate)
{
    std::vector<float> hit(static_cast<std::size_t>(0.3 * rate));
    double phase = 0.0;
    for (std::size_t i = 0; i < hit.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp(-t / 0.03)) / rate;
        hit[i] = static_cast<float>(std::sin(phase) * std::exp(-t / 0.15));
    }
    return hit;
}

std::vector<float> snare(int rate)
{
    std::mt19937 random(2);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> hit(static_cast<std::size_t>(0.2 * rate));
    for (std::size_t i = 0; i < hit.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        hit[i]
            = static_cast<float>((0.6 * noise(random) + 0.6 * std::sin(2.0 * M_PI * 200.0 * t)) * std::exp(-t / 0.07));
    }
    return hit;
}

std::vector<float> noiseHit(int rate, double seconds, double decay, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> hit(static_cast<std::size_t>(seconds * rate));
    float previous = 0.0f;
    for (std::size_t i = 0; i < hit.size(); ++i) {
        const float x = noise(random);
        hit[i] = (x - previous) * 0.5f * static_cast<float>(std::exp(-static_cast<double>(i) / rate / decay));
        previous = x;
    }
    return hit;
}

void writeBytes(const QString& path, int rate, int format, int bits, const QByteArray& data, std::uint32_t dataSize,
    int channels = 1)
{
    const auto le = [](std::uint32_t value, int size) {
        QByteArray out;
        for (int b = 0; b < size; ++b)
            out.append(static_cast<char>((value >> (8 * b)) & 0xff));
        return out;
    };
    const int bytes = bits / 8;
    const auto frame = static_cast<std::uint32_t>(channels * bytes);
    const QByteArray file = "RIFF" + le(36 + dataSize, 4) + "WAVEfmt " + le(16, 4) + le(format, 2)
        + le(static_cast<std::uint32_t>(channels), 2) + le(rate, 4) + le(static_cast<std::uint32_t>(rate) * frame, 4)
        + le(frame, 2) + le(bits, 2) + "data" + le(dataSize, 4) + data;
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(out.write(file), file.size());
}

QByteArray pcm16(const std::vector<float>& samples)
{
    QByteArray data;
    for (float x : samples) {
        const auto v = static_cast<std::int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, x)) * 32767.0f));
        data.append(static_cast<char>(v & 0xff));
        data.append(static_cast<char>((v >> 8) & 0xff));
    }
    return data;
}

} // namespace

std::vector<float> pattern(
    double bpm, double seconds, int rate, const std::vector<DrumPart>& parts, int stepsPerBar, double start)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    const std::vector<float> kickHit = kick(rate);
    const std::vector<float> snareHit = snare(rate);
    const std::vector<float> hatHit = noiseHit(rate, 0.08, 0.015, 3);
    const double sixteenth = 15.0 / bpm;
    for (int bar = 0; start + bar * stepsPerBar * sixteenth < seconds; ++bar)
        for (const DrumPart& part : parts)
            for (const double step : part.steps) {
                const double t = start + (bar * stepsPerBar + step) * sixteenth;
                if (t >= seconds)
                    continue;
                const std::vector<float>& hit
                    = part.drum == Drum::Kick ? kickHit : (part.drum == Drum::Snare ? snareHit : hatHit);
                addHit(out, static_cast<std::size_t>(std::lround(t * rate)), hit, part.gain);
            }
    return out;
}

std::vector<float> drums(double bpm, double seconds, int rate, bool twoStep, double start)
{
    const std::vector<DrumPart> parts = twoStep
        ? std::vector<DrumPart> { { Drum::Kick, { 0, 10 }, 0.6f }, { Drum::Snare, { 4, 12 }, 1.0f },
              { Drum::Hat, { 0, 2, 4, 6, 8, 10, 12, 14 }, 0.3f } }
        : std::vector<DrumPart> { { Drum::Kick, { 0, 4, 8, 12 }, 0.8f }, { Drum::Hat, { 2, 6, 10, 14 }, 0.3f } };
    return pattern(bpm, seconds, rate, parts, 16, start);
}

std::vector<double> rampBeats(double fromBpm, double toBpm, int beats, double start)
{
    std::vector<double> times { start };
    for (int beat = 0; beat < beats; ++beat)
        times.push_back(times.back() + 60.0 / (fromBpm + (toBpm - fromBpm) * beat / std::max(1, beats - 1)));
    return times;
}

std::vector<float> drumsRamp(double fromBpm, double toBpm, int beats, int rate, double start)
{
    const std::vector<double> times = rampBeats(fromBpm, toBpm, beats, start);
    std::vector<float> out(static_cast<std::size_t>((times.back() + 1.0) * rate), 0.0f);
    const std::vector<float> kickHit = kick(rate);
    const std::vector<float> hatHit = noiseHit(rate, 0.08, 0.015, 3);
    for (int beat = 0; beat < beats; ++beat) {
        const double t = times[static_cast<std::size_t>(beat)];
        const double half = (times[static_cast<std::size_t>(beat) + 1] - t) / 2.0;
        addHit(out, static_cast<std::size_t>(std::lround(t * rate)), kickHit, 0.8f);
        addHit(out, static_cast<std::size_t>(std::lround((t + half) * rate)), hatHit, 0.3f);
    }
    return out;
}

std::vector<float> sixteenBitCopy(std::vector<float> signal, int down, unsigned channel)
{
    std::mt19937 random(static_cast<unsigned>(down) + 7919u * channel);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double gain = std::pow(10.0, -down / 20.0) * 32767.0;
    for (float& x : signal)
        x = static_cast<float>(std::round(x * gain + u(random) - u(random)) / 32767.0);
    return signal;
}

void addPlucks(std::vector<float>& signal, const std::vector<double>& seconds, int rate)
{
    static constexpr double kNotes[] = { 196.0, 246.9, 293.7, 392.0 };
    std::size_t n = 0;
    for (const double t : seconds) {
        std::vector<float> note(static_cast<std::size_t>(0.8 * rate));
        const double frequency = kNotes[n++ % std::size(kNotes)];
        for (std::size_t i = 0; i < note.size(); ++i) {
            const double s = static_cast<double>(i) / rate;
            note[i]
                = static_cast<float>((std::sin(2.0 * M_PI * frequency * s) + 0.4 * std::sin(4.0 * M_PI * frequency * s))
                    * std::exp(-s / 0.25));
        }
        addHit(signal, static_cast<std::size_t>(std::lround(t * rate)), note, 0.5f);
    }
}

std::vector<float> chord(const std::vector<int>& midiNotes, double seconds, int rate)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (int note : midiNotes) {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] += static_cast<float>(0.2 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return out;
}

void writeWav(const QString& path, int rate, const std::vector<float>& samples, bool floats)
{
    if (!floats) {
        const QByteArray data = pcm16(samples);
        writeBytes(path, rate, 1, 16, data, static_cast<std::uint32_t>(data.size()));
        return;
    }
    QByteArray data(static_cast<int>(samples.size() * sizeof(float)), '\0');
    std::memcpy(data.data(), samples.data(), static_cast<std::size_t>(data.size()));
    writeBytes(path, rate, 3, 32, data, static_cast<std::uint32_t>(data.size()));
}

void writeStereoWav(
    const QString& path, int rate, const std::vector<float>& left, const std::vector<float>& right, bool floats)
{
    ASSERT_EQ(left.size(), right.size());
    std::vector<float> interleaved;
    interleaved.reserve(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    if (floats) {
        QByteArray data(static_cast<int>(interleaved.size() * sizeof(float)), '\0');
        std::memcpy(data.data(), interleaved.data(), static_cast<std::size_t>(data.size()));
        writeBytes(path, rate, 3, 32, data, static_cast<std::uint32_t>(data.size()), 2);
        return;
    }
    const QByteArray data = pcm16(interleaved);
    writeBytes(path, rate, 1, 16, data, static_cast<std::uint32_t>(data.size()), 2);
}

} // namespace analysistest
