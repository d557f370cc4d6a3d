#include "dspcommand.h"
#include "dspanalysiscommand.h"
#include "dspvoicecommand.h"
#include "zqtoolcommand.h"

#include "playback/dsp/denormalguard.h"
#include "soundengine/dsp/envelopes.h"
#include "soundengine/dsp/filterfirstorder.h"
#include "soundengine/dsp/filterrbj.h"
#include "soundengine/dsp/grainstretch.h"
#include "soundengine/dsp/inoutcurves.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/realtimescope.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <optional>
#include <vector>

namespace zqtool
{

namespace
{

constexpr double kMaxInputSeconds = 600.0;

void complain(const QString& text)
{
    std::fputs(("zqtool: " + text + "\n").toLocal8Bit().constData(), stderr);
}

void print(const QJsonObject& result)
{
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

// "--key value" pairs after the positional words.
struct Arguments {
    QStringList words;
    QMap<QString, QString> options;

    static std::optional<Arguments> parse(const QStringList& args)
    {
        Arguments a;
        for (int i = 0; i < args.size(); ++i) {
            if (!args[i].startsWith(QLatin1String("--"))) {
                a.words << args[i];
                continue;
            }
            if (i + 1 >= args.size()) {
                complain(args[i] + " needs a value");
                return std::nullopt;
            }
            a.options.insert(args[i].mid(2), args[i + 1]);
            ++i;
        }
        return a;
    }
    // The option as a finite number; nullopt (with a message) when missing or not one.
    std::optional<double> number(const QString& key, std::optional<double> fallback = std::nullopt) const
    {
        if (!options.contains(key)) {
            if (!fallback)
                complain("--" + key + " is missing");
            return fallback;
        }
        bool ok = false;
        const double v = options.value(key).toDouble(&ok);
        if (!ok || !std::isfinite(v)) {
            complain("--" + key + " is not a number: " + options.value(key));
            return std::nullopt;
        }
        return v;
    }
};

// What the processing loop did that an audio thread must not, and how many
// of its values were not finite.
struct LoopReport {
    long allocations = 0;
    long nonFinite = 0;

    void count(float v) noexcept { nonFinite += std::isfinite(v) ? 0 : 1; }
    void addTo(QJsonObject& o) const
    {
        o["allocations"] = static_cast<double>(allocations);
        o["nonFinite"] = static_cast<double>(nonFinite);
    }
};

template <typename Work> void inRealtimeScope(LoopReport& report, Work&& work)
{
    const ulvo::DenormalGuard denormals;
    ulvo::RealtimeScope scope;
    work();
    report.allocations += scope.counts().allocations;
}

// A filter over one channel in place.
using ChannelFilter = std::function<void(float*, int)>;

struct FilterChoice {
    ulvoFilter::FilterSosCoeffs coefficients;
    // A new filter with zero states.
    std::function<ChannelFilter()> make;
};

std::optional<FilterChoice> filterOf(const QString& kind, const Arguments& a)
{
    const std::optional<double> rate = a.number("rate");
    if (!rate)
        return std::nullopt;
    // The designs take no check of their own: the tool keeps its outside values in range.
    if (!(*rate > 0.0 && *rate <= 768000.0)) {
        complain("--rate must be above 0 and at most 768000");
        return std::nullopt;
    }
    const auto sampleRate = static_cast<float>(*rate);
    if (kind == QLatin1String("default")) {
        const ulvoFilter::FilterSosCoeffs c = ulvoFilter::FilterRbjLowpass(sampleRate).getCoefficients();
        return FilterChoice { c, [c] {
                                 return ChannelFilter([s = ulvoFilter::FilterSecondOrder(c)](
                                                          float* x, int n) mutable { s.processInPlace(x, n); });
                             } };
    }
    const std::optional<double> freq = a.number("freq");
    const std::optional<double> q = a.number("q", 0.70710678);
    if (!freq || !q)
        return std::nullopt;
    if (!(*freq > 0.0 && *freq < 0.5 * *rate)) {
        complain("--freq must lie between 0 and half the rate");
        return std::nullopt;
    }
    if (!(*q > 0.0 && *q <= 100.0)) {
        complain("--q must be above 0 and at most 100");
        return std::nullopt;
    }
    const auto hz = static_cast<float>(*freq);
    if (kind == QLatin1String("first-order-hp")) {
        const ulvoFilter::FilterFirstOrder f(hz, 1, sampleRate);
        return FilterChoice { { f.b0(), f.b1(), 0.0f, f.a1(), 0.0f }, [hz, sampleRate] {
                                 return ChannelFilter([f = std::make_shared<ulvoFilter::FilterFirstOrder>(
                                                           hz, 1, sampleRate)](float* x, int n) {
                                     float* channels[1] = { x };
                                     f->render(channels, 1, static_cast<unsigned>(n));
                                 });
                             } };
    }
    std::unique_ptr<ulvoFilter::FilterRbjBase> design;
    if (kind == QLatin1String("rbj-lowpass"))
        design = std::make_unique<ulvoFilter::FilterRbjLowpass>(sampleRate, hz, static_cast<float>(*q));
    else if (kind == QLatin1String("rbj-highpass"))
        design = std::make_unique<ulvoFilter::FilterRbjHighpass>(sampleRate, hz, static_cast<float>(*q));
    if (!design) {
        complain("unknown filter " + kind + " (rbj-lowpass, rbj-highpass, first-order-hp, default)");
        return std::nullopt;
    }
    const ulvoFilter::FilterSosCoeffs c = design->getCoefficients();
    return FilterChoice { c, [c] {
                             return ChannelFilter([s = ulvoFilter::FilterSecondOrder(c)](
                                                      float* x, int n) mutable { s.processInPlace(x, n); });
                         } };
}

QJsonObject coefficientsJson(const ulvoFilter::FilterSosCoeffs& c)
{
    return { { "b0", c.b.b0 }, { "b1", c.b.b1 }, { "b2", c.b.b2 }, { "a1", c.a.a1 }, { "a2", c.a.a2 } };
}

int runCoeffs(const Arguments& a)
{
    if (a.words.size() != 2) {
        complain("coeffs needs one filter kind");
        return 2;
    }
    const std::optional<FilterChoice> filter = filterOf(a.words[1], a);
    if (!filter)
        return 2;
    QJsonObject result = coefficientsJson(filter->coefficients);
    result["kind"] = a.words[1];
    LoopReport report;
    for (const float v : { filter->coefficients.b.b0, filter->coefficients.b.b1, filter->coefficients.b.b2,
             filter->coefficients.a.a1, filter->coefficients.a.a2 })
        report.count(v);
    report.addTo(result);
    print(result);
    return 0;
}

int runResponse(const Arguments& a)
{
    if (a.words.size() != 2) {
        complain("response needs one filter kind");
        return 2;
    }
    const std::optional<FilterChoice> filter = filterOf(a.words[1], a);
    if (!filter)
        return 2;
    const double rate = *a.number("rate");
    const QStringList probes = a.options.value("probe").split(',', Qt::SkipEmptyParts);
    if (probes.isEmpty() || probes.size() > 64) {
        complain("--probe needs 1 to 64 frequencies");
        return 2;
    }
    const auto frames = static_cast<std::size_t>(std::min(rate, 192000.0));
    std::vector<float> signal(frames);
    LoopReport report;
    QJsonArray answers;
    for (const QString& probe : probes) {
        bool ok = false;
        const double hz = probe.toDouble(&ok);
        if (!ok || !(hz > 0.0 && hz < 0.5 * rate)) {
            complain("a probe must lie between 0 and half the rate: " + probe);
            return 2;
        }
        for (std::size_t i = 0; i < frames; ++i)
            signal[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        ChannelFilter run = filter->make();
        inRealtimeScope(report, [&] {
            for (std::size_t at = 0; at < frames; at += 512)
                run(signal.data() + at, static_cast<int>(std::min<std::size_t>(512, frames - at)));
        });
        double sumOut = 0.0;
        for (std::size_t i = frames / 2; i < frames; ++i) {
            report.count(signal[i]);
            sumOut += static_cast<double>(signal[i]) * signal[i];
        }
        // A sine of amplitude 0.5 has the mean square 0.125.
        const double meanSquare = sumOut / static_cast<double>(frames - frames / 2);
        answers.append(QJsonObject {
            { "hz", hz }, { "magnitudeDb", meanSquare > 0.0 ? 10.0 * std::log10(meanSquare / 0.125) : -400.0 } });
    }
    QJsonObject result { { "kind", a.words[1] }, { "probes", answers } };
    report.addTo(result);
    print(result);
    return 0;
}

int runFollower(const Arguments& a)
{
    const std::optional<double> ms = a.number("ms");
    const std::optional<double> rate = a.number("rate");
    if (!ms || !rate)
        return 2;
    if (!(*rate > 0.0 && *rate <= 768000.0) || !(std::fabs(*ms) <= 60000.0)) {
        complain("--rate must be above 0 and at most 768000, --ms at most a minute");
        return 2;
    }
    const auto t = static_cast<float>(*ms);
    const auto r = static_cast<float>(*rate);
    ulvoEnvelopes::FirstOrderEnvelope envelope(r, t, t);
    LoopReport report;
    // At most a minute's worth of steps.
    const auto limit = static_cast<long>(*rate * 60.0);
    long steps = 0;
    inRealtimeScope(report, [&] {
        const float goal = 1.0f - static_cast<float>(std::exp(-1.0));
        float v = 0.0f;
        while (steps < limit && v < goal) {
            v = envelope.processSample(1.0f);
            ++steps;
            report.count(v);
        }
    });
    QJsonObject result { { "coeff", ulvoEnvelopes::getSmoothCoeffByTime(t, r) },
        { "samplesTo632", steps < limit ? QJsonValue(static_cast<double>(steps)) : QJsonValue() } };
    report.addTo(result);
    print(result);
    return 0;
}

int runInOut(const Arguments& a)
{
    if (a.words.size() != 2) {
        complain("inout needs exp or log");
        return 2;
    }
    std::unique_ptr<ulvoInOutCurves::NormInOut> curve;
    if (a.words[1] == QLatin1String("exp"))
        curve = std::make_unique<ulvoInOutCurves::NormExponential>();
    else if (a.words[1] == QLatin1String("log"))
        curve = std::make_unique<ulvoInOutCurves::NormLogarithm>();
    if (!curve) {
        complain("unknown curve " + a.words[1] + " (exp, log)");
        return 2;
    }
    const std::optional<double> gain = a.number("gain-db", 0.0);
    const std::optional<double> in = a.number("in");
    const std::optional<double> strength = a.number("strength", 0.0);
    if (!gain || !in || !strength)
        return 2;
    curve->setStrength(static_cast<float>(*strength));
    curve->setGainDb(static_cast<float>(*gain));
    LoopReport report;
    float out = 0.0f;
    inRealtimeScope(report, [&] { out = curve->mapInput(static_cast<float>(*in)); });
    report.count(out);
    QJsonObject result { { "curve", a.words[1] }, { "in", *in }, { "out", out } };
    report.addTo(result);
    print(result);
    return 0;
}

int runStretch(const Arguments& a)
{
    const QString in = a.options.value("in");
    const QString out = a.options.value("out");
    const std::optional<double> rate = a.number("rate");
    const std::optional<double> transpose = a.number("transpose", 0.0);
    const std::optional<double> heads = a.number("heads", 2.0);
    if (in.isEmpty() || out.isEmpty() || !rate || !transpose || !heads) {
        complain("stretch needs --in FILE.wav --out FILE.wav --rate RATIO");
        return 2;
    }
    const ulvoFileFormats formats;
    const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createReaderFor(in);
    if (!reader || !reader->isValid() || !reader->readsAsStereo()) {
        complain("cannot read " + in);
        return 1;
    }
    const double sampleRate = reader->sampleRate();
    const std::int64_t frames
        = std::min<std::int64_t>(reader->numFrames(), static_cast<std::int64_t>(sampleRate * kMaxInputSeconds));
    if (frames < 2 || sampleRate <= 0.0) {
        complain("no audio in " + in);
        return 1;
    }
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    float* planar[2] = { left.data(), right.data() };
    const std::size_t got = reader->getFramesAsStereo(planar, 0, left.size());
    if (got < 2) {
        complain("cannot decode " + in);
        return 1;
    }
    std::vector<float> interleaved(2 * got);
    for (std::size_t i = 0; i < got; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    GrainStretch stretch;
    stretch.bind(interleaved.data(), 2, static_cast<int>(got), static_cast<float>(sampleRate));
    GrainStretch::Settings settings;
    settings.rate = static_cast<float>(*rate);
    settings.transpose = static_cast<float>(*transpose);
    settings.heads = static_cast<int>(*heads);
    if (!stretch.start(settings)) {
        complain("--rate must lie in [0.125, 8], --transpose within three octaves, --heads 1, 2 or 4");
        return 2;
    }
    // Rendered in blocks into one buffer sized before the loop (the output
    // is at most the input at the slowest rate plus a block).
    const auto capacity = std::min(static_cast<std::size_t>(static_cast<double>(got) / settings.rate) + 1024,
        static_cast<std::size_t>(sampleRate * kMaxInputSeconds));
    std::vector<float> outLeft(capacity), outRight(capacity);
    std::size_t written = 0;
    LoopReport report;
    inRealtimeScope(report, [&] {
        while (written < capacity && !stretch.finished()) {
            const int block = static_cast<int>(std::min<std::size_t>(512, capacity - written));
            const int n = stretch.render(outLeft.data() + written, outRight.data() + written, block);
            written += static_cast<std::size_t>(n);
            if (n < block)
                break;
        }
    });
    for (std::size_t i = 0; i < written; ++i) {
        report.count(outLeft[i]);
        report.count(outRight[i]);
    }
    outLeft.resize(written);
    outRight.resize(written);
    outLeft.insert(outLeft.end(), outRight.begin(), outRight.end());
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(out).constData(), ZqFile::Write);
    if (!file) {
        complain("cannot write " + out);
        return 1;
    }
    WriteWAV wav(file.get(), static_cast<int>(sampleRate), 32, 2);
    if (!wav.isValid() || !wav.startDataSegment()
        || !wav.writeInterleavedFloatData(outLeft.data(), static_cast<int>(outLeft.size()), 2)
        || !wav.updateDataSegment() || !wav.finish()) {
        complain("cannot write " + out);
        return 1;
    }
    QJsonObject result { { "framesIn", static_cast<double>(got) }, { "framesOut", static_cast<double>(written) },
        { "sampleRate", sampleRate }, { "badValues", static_cast<double>(stretch.stretcher().badValues) } };
    report.addTo(result);
    print(result);
    return 0;
}

} // namespace

const char* dspUsage()
{
    return "usage: zqtool dsp coeffs rbj-lowpass|rbj-highpass|first-order-hp|default --rate R --freq F [--q Q]\n"
           "       zqtool dsp response KIND --rate R --freq F [--q Q] --probe F1,F2,...\n"
           "       zqtool dsp follower --ms T --rate R\n"
           "       zqtool dsp inout exp|log --gain-db G --in X [--strength S]\n"
           "       zqtool dsp stretch --in FILE.wav --out FILE.wav --rate RATIO [--transpose ST] [--heads 1|2|4]\n"
           "       zqtool dsp analyse FILE.wav [--slicer simple|transient]\n"
           "       zqtool dsp fft --size N [--overlap K]\n";
}

int runDspCommand(const QStringList& args)
{
    if (!args.isEmpty() && args.first() == QLatin1String("analyse"))
        return runDspAnalyse(args);
    if (!args.isEmpty() && args.first() == QLatin1String("fft"))
        return runDspFft(args);
    const std::optional<Arguments> a = Arguments::parse(args);
    if (!a || a->words.isEmpty()) {
        std::fputs(dspUsage(), stderr);
        return 2;
    }
    const QString command = a->words.first();
    if (command == QLatin1String("coeffs"))
        return runCoeffs(*a);
    if (command == QLatin1String("response"))
        return runResponse(*a);
    if (command == QLatin1String("follower"))
        return runFollower(*a);
    if (command == QLatin1String("inout"))
        return runInOut(*a);
    if (command == QLatin1String("stretch"))
        return runStretch(*a);
    if (isVoiceCommand(command))
        return runVoiceCommand(args);
    std::fputs(dspUsage(), stderr);
    std::fputs(voiceUsage(), stderr);
    return 2;
}

} // namespace zqtool

namespace
{

// The dsp commands in zqtool's table (main installs the real-time hooks
// their processing loops count with).
int runDsp(const std::vector<std::string>& arguments)
{
    QStringList args;
    for (const std::string& argument : arguments)
        args << QString::fromStdString(argument);
    return zqtool::runDspCommand(args);
}

const ZqToolCommand::Registration kRegistration(
    { "dsp", "coeffs|response|follower|inout|stretch|analyse|fft ...", &runDsp });

} // namespace
