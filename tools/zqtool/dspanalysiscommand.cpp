#include "dspanalysiscommand.h"

#include "playback/dsp/denormalguard.h"
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/chromagram.h"
#include "soundengine/dsp/analysis/fft.h"
#include "soundengine/dsp/analysis/pitchanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/realtimescope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace zqtool
{

namespace
{

constexpr double kMaxAnalysedSeconds = 600.0;
constexpr int kSpectrumSize = 2048;
// The chord display's bins: up to 819 of a 2048-point spectrum.
constexpr int kLastChromaBin = 819;

void complainAbout(const QString& text)
{
    std::fputs(("zqtool: " + text + "\n").toLocal8Bit().constData(), stderr);
}

void printJson(const QJsonObject& result)
{
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

// The value after --key, or nullopt.
std::optional<QString> optionOf(const QStringList& args, const QString& key)
{
    const int at = args.indexOf("--" + key);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args[at + 1];
}

struct LoadedFile {
    std::vector<float> interleaved;
    int channels = 0;
    int frames = 0;
    float sampleRate = 0.0f;
};

std::optional<LoadedFile> load(const QString& path)
{
    const ulvoFileFormats formats;
    const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(path);
    if (!reader || !reader->isValid() || reader->numChannels() == 0) {
        complainAbout("cannot read " + path);
        return std::nullopt;
    }
    LoadedFile file;
    file.sampleRate = static_cast<float>(reader->sampleRate());
    if (!(file.sampleRate > 0.0f && file.sampleRate <= sampleanalysis::kMaxSampleRate)) {
        complainAbout(QString("%1 Hz is above the analyses' 192 kHz").arg(reader->sampleRate()));
        return std::nullopt;
    }
    file.channels = static_cast<int>(std::min<std::uint32_t>(reader->numChannels(), 8));
    const std::int64_t frames
        = std::min<std::int64_t>(reader->numFrames(), static_cast<std::int64_t>(file.sampleRate * kMaxAnalysedSeconds));
    if (frames <= 0)
        return file;
    std::vector<std::vector<float>> planar(
        static_cast<std::size_t>(file.channels), std::vector<float>(static_cast<std::size_t>(frames)));
    std::vector<float*> pointers;
    for (std::vector<float>& channel : planar)
        pointers.push_back(channel.data());
    const std::size_t got
        = reader->getFrames(pointers.data(), 0, static_cast<std::size_t>(frames), static_cast<unsigned>(file.channels));
    file.frames = static_cast<int>(got);
    file.interleaved.resize(got * static_cast<std::size_t>(file.channels));
    for (std::size_t i = 0; i < got; ++i) {
        for (std::size_t c = 0; c < planar.size(); ++c)
            file.interleaved[i * planar.size() + c] = planar[c][i];
    }
    return file;
}

// The key of the mean magnitude spectrum of 2048-frame Hann windows.
// A failed analysis writes no record (null, 0 bytes): two of those are the same.
bool sameBytes(const char* a, const char* b, int bytes)
{
    return bytes <= 0 || (a && b && std::memcmp(a, b, static_cast<std::size_t>(bytes)) == 0);
}

std::pair<int, bool> keyOf(const std::vector<float>& mono, float sampleRate)
{
    std::vector<float> mean(kSpectrumSize / 2, 0.0f);
    std::vector<float> frame(2 * kSpectrumSize);
    for (std::size_t start = 0; start + kSpectrumSize <= mono.size(); start += kSpectrumSize) {
        for (int i = 0; i < kSpectrumSize; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kSpectrumSize);
            frame[2 * static_cast<std::size_t>(i)] = static_cast<float>(mono[start + static_cast<std::size_t>(i)] * w);
            frame[2 * static_cast<std::size_t>(i) + 1] = 0.0f;
        }
        if (!FFT(frame.data(), kSpectrumSize, false))
            break;
        for (std::size_t k = 0; k < mean.size(); ++k)
            mean[k] += std::hypot(frame[2 * k], frame[2 * k + 1]);
    }
    Chromagram chroma;
    // The bins below 7.94 Hz (bin 0) are skipped by the fold.
    chroma.fromFFT(mean.data(), 0, kLastChromaBin, sampleRate / kSpectrumSize);
    bool minor = false;
    const int key = chroma.key(&minor);
    return { key, minor };
}

} // namespace

int runDspAnalyse(const QStringList& args)
{
    if (args.size() < 2 || args[1].startsWith("--")) {
        complainAbout("analyse needs FILE.wav");
        return 2;
    }
    BeatAnalysis::Slicer slicer = BeatAnalysis::Slicer::Automatic;
    if (const std::optional<QString> choice = optionOf(args, "slicer")) {
        if (*choice == QLatin1String("simple"))
            slicer = BeatAnalysis::Slicer::Simple;
        else if (*choice == QLatin1String("transient"))
            slicer = BeatAnalysis::Slicer::Transient;
        else {
            complainAbout("--slicer is simple or transient");
            return 2;
        }
    }
    const std::optional<LoadedFile> file = load(args[1]);
    if (!file)
        return 2;

    std::unique_ptr<BeatAnalysis> beats;
    std::unique_ptr<PitchAnalysis> pitch;
    std::unique_ptr<WaveformOverview> overview;
    std::vector<float> mono;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        mono = BeatAnalysis::downmixToMonoFloat(file->interleaved.data(), 32, file->channels, file->frames);
        BeatAnalysis::SampleFacts facts;
        facts.frames = file->frames;
        facts.sampleRate = file->sampleRate;
        beats = std::make_unique<BeatAnalysis>(mono.data(), facts, false, slicer);
        pitch = std::make_unique<PitchAnalysis>(mono.data(), file->frames, file->sampleRate);
        overview = std::make_unique<WaveformOverview>(file->interleaved.data(), 32, file->channels, file->frames);
        counts = scope.counts();
    }

    QJsonObject result;
    result["tempo"] = static_cast<double>(beats->tempo());
    result["confidence"] = static_cast<double>(beats->tempoConfidence());
    result["barLength"] = beats->tempo() > 0.0f ? 240.0 * file->sampleRate / beats->tempo() : 0.0;
    result["ok"] = beats->ok();
    int count = 0;
    const BeatAnalysis::Slice* slices = beats->getSlices(count);
    QJsonArray sliceFrames, classes;
    for (int i = 0; i < count; ++i) {
        sliceFrames.append(slices[i].attackFrame);
        classes.append(slices[i].flags);
    }
    result["slices"] = sliceFrames;
    result["classes"] = classes;
    QJsonArray periods;
    for (int i = 0; i < pitch->count(); ++i)
        periods.append(static_cast<double>(pitch->points()[i].period));
    result["pitchPeriods"] = periods;
    QJsonArray points;
    for (int i = 0; i < overview->pointCount(); ++i)
        points.append(QJsonArray { overview->points()[i].minimum, overview->points()[i].maximum });
    result["overview"] = points;
    const auto [key, minor] = keyOf(mono, file->sampleRate);
    result["key"] = key;
    result["mode"] = minor ? "minor" : "major";

    std::int32_t kind = 0;
    int beatBytes = 0, pitchBytes = 0;
    const char* beatRecord = beats->serialize(kind, beatBytes);
    const char* pitchRecord = pitch->serialize(kind, pitchBytes);
    result["beatBytes"] = beatBytes;
    result["pitchBytes"] = pitchBytes;
    const BeatAnalysis beatsAgain(beatRecord, beatBytes, false, file->frames);
    const PitchAnalysis pitchAgain(pitchRecord, pitchBytes, false, file->frames);
    int againBytes = 0, pitchAgainBytes = 0;
    const char* beatAgainRecord = beatsAgain.serialize(kind, againBytes);
    const char* pitchAgainRecord = pitchAgain.serialize(kind, pitchAgainBytes);
    result["restoreOk"] = beatsAgain.ok() == beats->ok() && beatsAgain.tempo() == beats->tempo()
        && againBytes == beatBytes && pitchAgain.ok() && pitchAgainBytes == pitchBytes
        && sameBytes(beatAgainRecord, beatRecord, beatBytes) && sameBytes(pitchAgainRecord, pitchRecord, pitchBytes);
    result["allocations"] = static_cast<double>(counts.allocations);
    result["sampleRate"] = static_cast<double>(file->sampleRate);
    result["frames"] = file->frames;
    printJson(result);
    return 0;
}

namespace
{

class UnchangedSpectrum : public OverlapFFT
{
protected:
    void processSpectrum(float*, int) noexcept override { }
};

} // namespace

int runDspFft(const QStringList& args)
{
    bool sizeOk = false, overlapOk = false;
    const int size = optionOf(args, "size").value_or(QString()).toInt(&sizeOk);
    const int overlap = optionOf(args, "overlap").value_or("4").toInt(&overlapOk);
    const bool powerOfTwo = size >= 2 && size <= (1 << 20) && (size & (size - 1)) == 0;
    if (!sizeOk || !overlapOk || !powerOfTwo || overlap < 1 || overlap > OverlapFFT::kMaxOverlap) {
        complainAbout("fft needs --size N (a power of two, 2 to 2^20) and --overlap K (1 to 4)");
        return 2;
    }
    const auto n = static_cast<std::size_t>(size);
    std::vector<float> impulse(2 * n, 0.0f);
    impulse[0] = 1.0f;
    bool flat = FFT(impulse.data(), size, false);
    for (std::size_t k = 0; k < n && flat; ++k)
        flat = std::fabs(impulse[2 * k] - 1.0f) < 1e-5f && std::fabs(impulse[2 * k + 1]) < 1e-5f;

    std::vector<float> x(2 * n), y(2 * n);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(0.731 * static_cast<double>(i)) + 0.25);
    y = x;
    double scale = 0.0;
    if (FFT(y.data(), size, false) && FFT(y.data(), size, true)) {
        double dot = 0.0, norm = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            dot += static_cast<double>(y[i]) * x[i];
            norm += static_cast<double>(x[i]) * x[i];
        }
        scale = dot / norm;
    }

    // A sine through the overlapped frames: the output against the input N frames before.
    UnchangedSpectrum frames;
    if (!frames.reset(size, overlap)) {
        complainAbout("the overlapped frames refused the size");
        return 2;
    }
    const std::size_t length = 4 * n + 4096;
    std::vector<float> in(length), left(length), right(length);
    for (std::size_t i = 0; i < length; ++i)
        in[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    float* inputs[] = { in.data() };
    float* outputs[] = { left.data(), right.data() };
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::DenormalGuard denormals;
        ulvo::RealtimeScope scope;
        for (std::size_t at = 0; at < length; at += 512)
            frames.render(
                inputs, outputs, static_cast<long>(std::min<std::size_t>(512, length - at)), static_cast<long>(at));
        counts = scope.counts();
    }
    double dot = 0.0, norm = 0.0;
    for (std::size_t i = 2 * n; i < length; ++i) {
        dot += static_cast<double>(left[i]) * in[i - n];
        norm += static_cast<double>(in[i - n]) * in[i - n];
    }
    QJsonObject result { { "size", size }, { "overlap", overlap }, { "impulseFlat", flat }, { "roundTripScale", scale },
        { "overlapGain", norm > 0.0 ? dot / norm : 0.0 }, { "latency", size },
        { "allocations", static_cast<double>(counts.allocations) } };
    printJson(result);
    return 0;
}

} // namespace zqtool
