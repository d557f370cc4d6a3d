#include "dspvoicecommand.h"

#include "playback/dsp/denormalguard.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/dsp/voice/realtimebuffercache.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/framework/zqlog.h"
#include "ulvo/realtimescope.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace zqtool
{

namespace
{

constexpr double kMaxSeconds = 600.0;
// A curve block of more than the 1000 records a curve takes still reaches the
// curve (to be refused there); beyond this the tool refuses it itself.
constexpr int kMaxBlockBytes = 65536;
constexpr int kMaxPositions = 10000;

void complain(const QString& text)
{
    std::fputs(("zqtool: " + text + "\n").toLocal8Bit().constData(), stderr);
}

void print(const QJsonObject& result)
{
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

QJsonValue jsonNumber(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

struct Options {
    QMap<QString, QString> values;

    static std::optional<Options> parse(const QStringList& args)
    {
        Options o;
        for (int i = 1; i < args.size(); ++i) {
            if (!args[i].startsWith(QLatin1String("--")) || i + 1 >= args.size()) {
                complain("expected --option value, got " + args[i]);
                return std::nullopt;
            }
            o.values.insert(args[i].mid(2), args[i + 1]);
            ++i;
        }
        return o;
    }
    bool has(const QString& key) const { return values.contains(key); }
    QString text(const QString& key) const { return values.value(key); }
    // A finite number within [low, high]; nullopt (with a message) otherwise.
    std::optional<double> number(
        const QString& key, double low, double high, std::optional<double> fallback = std::nullopt) const
    {
        if (!values.contains(key)) {
            if (!fallback)
                complain("--" + key + " is missing");
            return fallback;
        }
        bool ok = false;
        const double v = values.value(key).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < low || v > high) {
            complain(QStringLiteral("--%1 must be a number from %2 to %3").arg(key).arg(low).arg(high));
            return std::nullopt;
        }
        return v;
    }
};

// Runs `work` as an audio thread would; its allocations.
template <typename Work> long allocationsOf(Work&& work)
{
    const ulvo::DenormalGuard denormals;
    ulvo::RealtimeScope scope;
    work();
    return scope.counts().allocations;
}

bool writeMonoWav(const QString& path, const std::vector<float>& samples, int sampleRate)
{
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Write);
    if (!file)
        return false;
    WriteWAV wav(file.get(), sampleRate, 32, 1);
    return wav.isValid() && wav.startDataSegment()
        && wav.writeInterleavedFloatData(samples.data(), static_cast<int>(samples.size()), 1) && wav.updateDataSegment()
        && wav.finish();
}

int runEnvelope(const Options& o)
{
    const auto attack = o.number("attack", 0, 1);
    const auto hold = o.number("hold", 0, 1);
    const auto decay = o.number("decay", 0, 1);
    const auto sustain = o.number("sustain", 0, 1);
    const auto release = o.number("release", 0, 1);
    const auto rate = o.number("rate", 8000, 768000);
    const auto gate = o.number("gate", 0, kMaxSeconds);
    const auto seconds = o.number("seconds", 0.001, kMaxSeconds);
    const auto velocity = o.number("velocity", 0, 1, 1.0);
    const auto curve = o.number("curve", 0, 1, 0.5);
    if (!attack || !hold || !decay || !sustain || !release || !rate || !gate || !seconds || !velocity || !curve)
        return 2;
    if (!o.has("out")) {
        complain("--out is missing");
        return 2;
    }
    const auto sampleRate = static_cast<float>(*rate);
    EnvelopeParams params;
    params.reset(sampleRate / 32.0f);
    const struct {
        int index;
        double value;
    } settings[] = { { EnvelopeParams::kAttackTime, *attack }, { EnvelopeParams::kHoldTime, *hold },
        { EnvelopeParams::kDecayTime, *decay }, { EnvelopeParams::kSustainLevel, *sustain },
        { EnvelopeParams::kReleaseTime, *release }, { EnvelopeParams::kAttackCurve, *curve },
        { EnvelopeParams::kHoldCurve, *curve }, { EnvelopeParams::kDecayCurve, *curve },
        { EnvelopeParams::kReleaseCurve, *curve } };
    for (const auto& s : settings)
        params.setParameter(s.index, static_cast<float>(s.value));

    const auto frames = static_cast<std::size_t>(*seconds * *rate);
    const std::size_t steps = frames / 32 + 2;
    const auto gateStep = static_cast<std::size_t>(std::lround(*gate * *rate / 32.0));
    std::vector<float> levels(steps + 1);
    std::vector<float> audio(frames);
    Envelope envelope;
    const long allocations = allocationsOf([&] {
        levels[0] = envelope.init(&params, static_cast<float>(*velocity), 0.0f);
        for (std::size_t k = 0; k < steps; ++k) {
            if (k == gateStep)
                envelope.release(false);
            levels[k + 1] = envelope.step();
        }
        // Between control steps the level ramps, as a voice applies it.
        for (std::size_t n = 0; n < frames; ++n) {
            const std::size_t k = n / 32;
            const float t = static_cast<float>(n % 32) / 32.0f;
            audio[n] = levels[k] + (levels[k + 1] - levels[k]) * t;
        }
    });

    const std::size_t gateFrame = std::min(frames, gateStep * 32);
    const auto secondsOf = [&](std::size_t n) { return static_cast<double>(n) / *rate; };
    float peak = 0.0f;
    for (std::size_t n = 0; n < gateFrame; ++n)
        peak = std::max(peak, audio[n]);
    std::size_t peakFrame = 0;
    while (peakFrame < gateFrame && audio[peakFrame] < peak - 1e-6f)
        ++peakFrame;
    const float sustainLevel = static_cast<float>(*sustain * *sustain) * envelope.velocityScale;
    double decaySeconds = NAN;
    for (std::size_t n = peakFrame; n < gateFrame; ++n) {
        if (std::fabs(audio[n] - sustainLevel) <= std::max(0.01f * sustainLevel, 1e-6f)) {
            decaySeconds = secondsOf(n - peakFrame);
            break;
        }
    }
    double releaseSeconds = NAN;
    if (gateFrame < frames) {
        const float threshold = audio[gateFrame] * 0.001f;
        for (std::size_t n = gateFrame; n < frames; ++n) {
            if (audio[n] <= threshold) {
                releaseSeconds = secondsOf(n - gateFrame);
                break;
            }
        }
    }
    if (!writeMonoWav(o.text("out"), audio, static_cast<int>(sampleRate))) {
        complain("cannot write " + o.text("out"));
        return 1;
    }
    print({ { "attackSeconds", jsonNumber(gateFrame > 0 ? secondsOf(peakFrame) : NAN) },
        { "decaySeconds", jsonNumber(decaySeconds) }, { "releaseSeconds", jsonNumber(releaseSeconds) },
        { "peak", peak }, { "sustainLevel", sustainLevel }, { "frames", static_cast<double>(frames) },
        { "allocations", static_cast<double>(allocations) } });
    return 0;
}

std::vector<double> numberList(const QString& text, bool& ok)
{
    std::vector<double> numbers;
    ok = true;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() > kMaxPositions) {
        ok = false;
        return numbers;
    }
    for (const QString& part : parts) {
        bool good = false;
        const double v = part.trimmed().toDouble(&good);
        if (!good || !std::isfinite(v)) {
            ok = false;
            return {};
        }
        numbers.push_back(v);
    }
    return numbers;
}

int runCurve(const Options& o)
{
    const QString block = o.text("block");
    if (!block.startsWith(QLatin1String("hex:"))) {
        complain("--block must be hex:<bytes>");
        return 2;
    }
    const QByteArray hex = block.mid(4).toLatin1();
    if (hex.size() % 2 != 0 || hex.size() > 2 * kMaxBlockBytes
        || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        complain(
            QStringLiteral("--block must hold an even number of hex digits, at most %1 bytes").arg(kMaxBlockBytes));
        return 2;
    }
    bool ok = false;
    const std::vector<double> positions = numberList(o.text("at"), ok);
    if (!ok || positions.empty()) {
        complain(QStringLiteral("--at must list numbers (at most %1)").arg(kMaxPositions));
        return 2;
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    MultiPointCurve curve;
    const bool accepted = curve.setData(bytes.isEmpty() ? nullptr : bytes.constData(), bytes.size());
    std::vector<float> values(positions.size());
    const long allocations = allocationsOf([&] {
        MultiPointCurve::BlockRead read(curve);
        MultiPointCurveReader reader;
        reader.init(&curve);
        for (std::size_t i = 0; i < positions.size(); ++i)
            values[i] = reader.valueAt(positions[i]);
    });
    QJsonArray list;
    for (const float v : values)
        list.append(jsonNumber(v));
    long length = 0;
    curve.getData(length);
    print({ { "accepted", accepted }, { "values", list }, { "points", static_cast<double>(length / 8) },
        { "allocations", static_cast<double>(allocations) } });
    return 0;
}

int runModulator(const Options& o)
{
    const auto preset = o.number("preset", 0, ModulatorParams::kNumPresets - 1, 0.0);
    const auto tempo = o.number("tempo", 1, 999, 120.0);
    const auto rate = o.number("rate", 8000, 768000, 44100.0);
    const auto seconds = o.number("seconds", 0.01, kMaxSeconds, 10.0);
    if (!preset || !tempo || !rate || !seconds)
        return 2;
    const bool synced = o.has("sync");
    float rateValue = 0.5f;
    if (synced) {
        int count = 0;
        const char* const* items = ModulatorParams::P_ModRateSync().getItemText(count);
        int choice = -1;
        for (int i = 0; i < count; ++i)
            if (o.text("sync") == QLatin1String(items[i]))
                choice = i;
        if (choice < 0) {
            complain("--sync must be one of 8/4 6/4 5/4 4/4 3/4 1T 2 4D 2T 4 8D 4T 8 16D 8T 16");
            return 2;
        }
        rateValue = ModulatorParams::P_ModRateSync().int2value(choice);
    } else if (o.has("hz")) {
        const auto hz = o.number("hz", 0.01, 20);
        if (!hz)
            return 2;
        rateValue = ModulatorParams::P_ModRate().string2value(QByteArray::number(*hz).constData(), 0.5f);
    }

    const auto sampleRate = static_cast<float>(*rate);
    const float controlRate = sampleRate / 32.0f;
    qkStreamInfo stream;
    stream.setSampleRate(sampleRate);
    stream.setTempo(*tempo);
    ModulatorParams params;
    params.reset(controlRate, &stream);
    params.setParameter(ModulatorParams::kOn, 1.0f);
    params.setParameter(ModulatorParams::kTrigger, 1.0f);
    params.setParameter(ModulatorParams::kSync, synced ? 1.0f : 0.0f);
    params.setParameter(ModulatorParams::kRate, rateValue);
    if (!params.setData(ModulatorParams::getPreset(static_cast<int>(*preset)) + 12, ModulatorParams::kShapeBytes)) {
        complain("the preset was refused");
        return 1;
    }
    const double expectedHz = synced ? params.cyclesPerBeat() * *tempo / 60.0 : params.cyclesPerStep() * controlRate;

    const auto steps = static_cast<std::size_t>(*seconds * controlRate);
    std::vector<float> out(steps);
    Modulator voice;
    const long allocations = allocationsOf([&] {
        double beat = 0.0;
        params.render(512, beat);
        voice.init(&params, true);
        for (std::size_t k = 0; k < steps; ++k) {
            if (k % 16 == 15) {
                beat += 512.0 * stream.getBeatsPerFrame();
                params.render(512, beat);
                voice.update();
            }
            out[k] = voice.step();
        }
    });
    // Rising crossings of the mean, counted between the first and the last.
    double mean = 0.0;
    for (const float y : out)
        mean += y;
    mean /= static_cast<double>(std::max<std::size_t>(1, steps));
    long crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t k = 1; k < steps; ++k) {
        if (out[k - 1] < mean && out[k] >= mean) {
            if (crossings == 0)
                first = k;
            last = k;
            ++crossings;
        }
    }
    const double cycleHz
        = crossings >= 2 ? static_cast<double>(crossings - 1) * controlRate / static_cast<double>(last - first) : 0.0;
    print({ { "cycleHz", cycleHz }, { "expectedHz", expectedHz }, { "steps", static_cast<double>(steps) },
        { "allocations", static_cast<double>(allocations) } });
    return 0;
}

std::vector<std::string>& cacheLogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void keepLogLine(const char* text)
{
    cacheLogLines().emplace_back(text);
}

int runRtCache(const Options& o)
{
    const auto frames = o.number("frames", 0, 1 << 20);
    const auto count = o.number("count", 0, 1024);
    const auto requests = o.number("requests", 0, 100000);
    if (!frames || !count || !requests)
        return 2;
    const int mask = ZqLOGMask();
    ZqLOGEnable(mask | 1);
    ZqLOGDestination(&keepLogLine);
    RealtimeBufferCache cache;
    cache.reset(static_cast<int>(*frames), static_cast<int>(*count));
    std::vector<RealtimeBufferCache::Buffer*> granted(static_cast<std::size_t>(*requests), nullptr);
    long allocations = allocationsOf([&] {
        for (auto*& b : granted)
            b = cache.request();
    });
    const auto grantedNow = std::count_if(granted.begin(), granted.end(), [](auto* b) { return b != nullptr; });
    cache.idle();
    allocations += allocationsOf([&] {
        for (auto*& b : granted)
            if (!b)
                b = cache.request();
    });
    const auto grantedAfterIdle = std::count_if(granted.begin(), granted.end(), [](auto* b) { return b != nullptr; });
    for (auto* b : granted)
        cache.release(b);
    ZqLOGDestination(nullptr);
    ZqLOGEnable(mask);
    QJsonArray logs;
    for (const std::string& line : cacheLogLines())
        logs.append(QString::fromStdString(line));
    print({ { "granted", static_cast<double>(grantedNow) },
        { "grantedAfterIdle", static_cast<double>(grantedAfterIdle) }, { "created", cache.createdCount() },
        { "logs", logs }, { "allocations", static_cast<double>(allocations) } });
    return 0;
}

} // namespace

bool isVoiceCommand(const QString& command)
{
    return command == QLatin1String("envelope") || command == QLatin1String("curve")
        || command == QLatin1String("modulator") || command == QLatin1String("rtcache");
}

const char* voiceUsage()
{
    return "       zqtool dsp envelope --attack V --hold V --decay V --sustain V --release V --rate R --gate SECONDS\n"
           "                           --seconds S [--velocity V] [--curve C] --out FILE.wav\n"
           "       zqtool dsp curve --block hex:HEX --at X,...\n"
           "       zqtool dsp modulator --preset N (--sync TEXT | --hz F) --tempo BPM --rate R --seconds S\n"
           "       zqtool dsp rtcache --frames N --count K --requests M\n";
}

int runVoiceCommand(const QStringList& args)
{
    const std::optional<Options> o = Options::parse(args);
    if (!o || args.isEmpty()) {
        std::fputs(voiceUsage(), stderr);
        return 2;
    }
    const QString& command = args.first();
    if (command == QLatin1String("envelope"))
        return runEnvelope(*o);
    if (command == QLatin1String("curve"))
        return runCurve(*o);
    if (command == QLatin1String("modulator"))
        return runModulator(*o);
    return runRtCache(*o);
}

} // namespace zqtool
