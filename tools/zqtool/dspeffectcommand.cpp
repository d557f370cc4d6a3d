#include "dspeffectcommand.h"

#include "playback/dsp/denormalguard.h"
#include "soundengine/dsp/eq/equalizer.h"
#include "soundengine/dsp/reverbcores.h"
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace zqtool
{

namespace
{

constexpr double kMaxSeconds = 120.0;

void complain(const QString& text)
{
    std::fputs(("zqtool: " + text + "\n").toLocal8Bit().constData(), stderr);
}

void print(const QJsonObject& result)
{
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
}

struct Setting {
    QString name;
    double value = 0.0;
};

// "--key value" options; --param may repeat.
struct Options {
    QMap<QString, QString> single;
    std::vector<Setting> params;

    static std::optional<Setting> setting(const QString& text)
    {
        const int eq = text.indexOf('=');
        bool ok = false;
        const double v = eq > 0 ? text.mid(eq + 1).toDouble(&ok) : 0.0;
        if (!ok || !std::isfinite(v)) {
            complain("expected NAME=VALUE: " + text);
            return std::nullopt;
        }
        return Setting { text.left(eq), v };
    }

    static std::optional<Options> parse(const QStringList& args)
    {
        Options o;
        for (int i = 1; i < args.size(); ++i) {
            if (!args[i].startsWith(QLatin1String("--")) || i + 1 >= args.size()) {
                complain("unexpected " + args[i]);
                return std::nullopt;
            }
            const QString key = args[i].mid(2);
            const QString value = args[++i];
            if (key == QLatin1String("param")) {
                const std::optional<Setting> s = setting(value);
                if (!s)
                    return std::nullopt;
                o.params.push_back(*s);
            } else {
                o.single.insert(key, value);
            }
        }
        return o;
    }

    std::optional<double> number(const QString& key, double low, double high) const
    {
        bool ok = false;
        const double v = single.value(key).toDouble(&ok);
        if (!single.contains(key) || !ok || !(v >= low && v <= high)) {
            complain(QString("--%1 needs a number from %2 to %3").arg(key).arg(low).arg(high));
            return std::nullopt;
        }
        return v;
    }
};

struct ReverbPair {
    ReverbERdelayW2 er;
    ReverbAlgoW2eco late;
    float rate = 44100.0f;

    explicit ReverbPair(float sampleRate)
        : rate(sampleRate)
    {
        er.reset(rate);
        late.reset(rate);
    }

    [[nodiscard]] bool set(const Setting& s)
    {
        const auto v = static_cast<float>(s.value);
        const QString& n = s.name;
        if (n == QLatin1String("PreDelay"))
            er.setPredelay(v * v);
        else if (n == QLatin1String("ReverbDelay"))
            er.setReverbDelay(v * v);
        else if (n == QLatin1String("ERType"))
            er.setERType(static_cast<int>(s.value));
        else if (n == QLatin1String("ERSpread"))
            er.setERSpread(v);
        else if (n == QLatin1String("RoomSize"))
            late.setroomsize(v);
        else if (n == QLatin1String("Density"))
            late.setdensity(v);
        else if (n == QLatin1String("Ambience"))
            late.setambience(v);
        else if (n == QLatin1String("RTimeMain"))
            late.setrtimemain(v);
        else if (n == QLatin1String("RTimeLow"))
            late.setrtimelow(v);
        else if (n == QLatin1String("RTimeHigh"))
            late.setrtimehigh(v);
        else if (n == QLatin1String("RTFreqLow"))
            late.setrtfreqlow(2.0f * v / rate);
        else if (n == QLatin1String("RTFreqHigh"))
            late.setrtfreqhigh(2.0f * v / rate);
        else
            return false;
        return true;
    }

    // In place; erL and erR are work space.
    void render(float* left, float* right, float* erL, float* erR, long frames)
    {
        er.render(left, right, erL, erR, frames);
        late.render(left, right, frames);
        if (er.erActive()) {
            for (long i = 0; i < frames; ++i) {
                left[i] += erL[i];
                right[i] += erR[i];
            }
        }
    }
};

constexpr long kBlock = 512;

// Renders `in` (both channels alike) with an optional change at frame `at`.
void renderThrough(ReverbPair& reverb, std::vector<float>& left, std::vector<float>& right,
    const std::optional<Setting>& change, std::size_t at)
{
    std::vector<float> erL(kBlock), erR(kBlock);
    bool changed = false;
    for (std::size_t from = 0; from < left.size(); from += kBlock) {
        if (change && !changed && from >= at) {
            (void)reverb.set(*change);
            changed = true;
        }
        const auto n = static_cast<long>(std::min<std::size_t>(kBlock, left.size() - from));
        reverb.render(left.data() + from, right.data() + from, erL.data(), erR.data(), n);
    }
}

double rt60Of(const std::vector<float>& x, float rate)
{
    std::vector<double> energy(x.size() + 1, 0.0);
    for (std::size_t i = x.size(); i-- > 0;)
        energy[i] = energy[i + 1] + static_cast<double>(x[i]) * x[i];
    if (energy[0] <= 0.0)
        return 0.0;
    std::optional<std::size_t> at5, at35;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double db = 10.0 * std::log10(energy[i] / energy[0] + 1e-300);
        if (!at5 && db <= -5.0)
            at5 = i;
        if (!at35 && db <= -35.0) {
            at35 = i;
            break;
        }
    }
    if (!at5 || !at35)
        return -1.0;
    return 2.0 * static_cast<double>(*at35 - *at5) / rate;
}

bool writeStereo(const QString& path, float rate, const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> planar = left;
    planar.insert(planar.end(), right.begin(), right.end());
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(path).constData(), ZqFile::Write);
    if (!file)
        return false;
    WriteWAV wav(file.get(), static_cast<int>(rate), 32, 2);
    return wav.isValid() && wav.startDataSegment()
        && wav.writeInterleavedFloatData(planar.data(), static_cast<int>(planar.size()), 2) && wav.updateDataSegment()
        && wav.finish();
}

} // namespace

int runDspReverb(const QStringList& args)
{
    const std::optional<Options> o = Options::parse(args);
    if (!o)
        return 2;
    const std::optional<double> rate = o->number("rate", 8000.0, 384000.0);
    const std::optional<double> seconds = o->number("seconds", 0.01, kMaxSeconds);
    if (!rate || !seconds)
        return 2;
    const QString out = o->single.value("out");
    if (out.isEmpty()) {
        complain("reverb needs --out FILE.wav");
        return 2;
    }
    std::optional<Setting> change;
    double changeAt = 0.0;
    if (o->single.contains("change")) {
        change = Options::setting(o->single.value("change"));
        const std::optional<double> at = o->number("at", 0.0, *seconds);
        if (!change || !at)
            return 2;
        changeAt = *at;
    }
    const auto sampleRate = static_cast<float>(*rate);
    const auto frames = static_cast<std::size_t>(*seconds * *rate);
    const ulvo::DenormalGuard denormals;
    const auto configured = [&]() -> std::unique_ptr<ReverbPair> {
        auto reverb = std::make_unique<ReverbPair>(sampleRate);
        reverb->er.setDezipEnabled(false);
        reverb->late.setDezipEnabled(false);
        for (const Setting& s : o->params) {
            if (!reverb->set(s)) {
                complain("unknown parameter " + s.name);
                return nullptr;
            }
        }
        reverb->er.setDezipEnabled(true);
        reverb->late.setDezipEnabled(true);
        return reverb;
    };
    std::unique_ptr<ReverbPair> reverb = configured();
    if (!reverb)
        return 2;
    QJsonArray lengths;
    for (int n = 0; n < ReverbAlgoW2eco::kLines; ++n)
        lengths.append(reverb->late.lineLength(n));
    const int erLength = reverb->er.lineLength();

    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    if (frames > 0)
        left[0] = right[0] = 1.0f;
    const auto at = static_cast<std::size_t>(changeAt * *rate);
    renderThrough(*reverb, left, right, change, at);
    if (!writeStereo(out, sampleRate, left, right)) {
        complain("cannot write " + out);
        return 1;
    }
    QJsonObject result { { "lineLengths", lengths }, { "erLength", erLength }, { "rt60", rt60Of(left, sampleRate) },
        { "sampleRate", static_cast<double>(reverb->late.sampleRate()) } };
    if (change) {
        reverb = configured();
        std::vector<float> toneL(frames), toneR(frames);
        for (std::size_t i = 0; i < frames; ++i)
            toneL[i] = toneR[i]
                = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 60.0 * static_cast<double>(i) / *rate));
        renderThrough(*reverb, toneL, toneR, change, at);
        const auto from = static_cast<std::size_t>(std::max(2.0, (changeAt - 0.1) * *rate));
        const std::size_t to = std::min(frames, static_cast<std::size_t>((changeAt + 0.2) * *rate));
        double step = 0.0;
        for (std::size_t i = from; i < to; ++i)
            step = std::max(step, std::fabs(static_cast<double>(toneL[i]) - 2.0 * toneL[i - 1] + toneL[i - 2]));
        result["maxStepDb"] = 20.0 * std::log10(step + 1e-30);
    }
    print(result);
    return 0;
}

int runDspEq(const QStringList& args)
{
    const std::optional<Options> o = Options::parse(args);
    if (!o)
        return 2;
    const std::optional<double> rate = o->number("rate", 8000.0, 384000.0);
    if (!rate)
        return 2;
    const std::optional<double> freq = o->number("freq", 1.0, *rate / 2.0);
    const std::optional<double> gainDb = o->number("gain-db", -48.0, 48.0);
    const std::optional<double> q = o->number("q", 0.2, 2500.0);
    if (!freq || !gainDb || !q)
        return 2;
    const QString typeName = o->single.value("type");
    long type = -1;
    if (typeName == QLatin1String("peak"))
        type = EqualizerFilter::Peak;
    else if (typeName == QLatin1String("lowshelf"))
        type = EqualizerFilter::LowShelf;
    else if (typeName == QLatin1String("highshelf"))
        type = EqualizerFilter::HighShelf;
    if (type < 0) {
        complain("--type must be peak, lowshelf or highshelf");
        return 2;
    }
    std::vector<double> probes;
    for (const QString& p : o->single.value("probe").split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double hz = p.toDouble(&ok);
        if (!ok || !(hz > 0.0 && hz < *rate / 2.0) || probes.size() >= 512) {
            complain("--probe needs up to 512 frequencies between 0 and half the rate");
            return 2;
        }
        probes.push_back(hz);
    }
    if (probes.empty()) {
        complain("--probe needs up to 512 frequencies between 0 and half the rate");
        return 2;
    }
    const auto sampleRate = static_cast<float>(*rate);
    const auto configured = [&] {
        auto band = std::make_unique<EqualizerFilter>();
        band->reset(sampleRate);
        band->setDezipEnabled(false);
        band->setfilter(static_cast<float>(2.0 * *freq / *rate), static_cast<float>(1.0 / *q),
            static_cast<float>(*gainDb), type, true);
        return band;
    };
    std::vector<float> normalized, magnitudes(probes.size(), 1.0f);
    for (double hz : probes)
        normalized.push_back(static_cast<float>(2.0 * hz / *rate));
    const auto shownBand = configured();
    const bool on = shownBand->calcMag(normalized.data(), magnitudes.data(), static_cast<long>(probes.size()) - 1);
    QJsonArray shown, measured;
    const ulvo::DenormalGuard denormals;
    for (std::size_t p = 0; p < probes.size(); ++p) {
        shown.append(20.0 * std::log10(std::max(1e-30f, magnitudes[p])));
        const auto band = configured();
        const auto frames = static_cast<std::size_t>(sampleRate);
        std::vector<float> x(frames);
        for (std::size_t i = 0; i < frames; ++i)
            x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * probes[p] * static_cast<double>(i) / *rate));
        const std::vector<float> in = x;
        for (std::size_t from = 0; from < frames; from += kBlock) {
            float* channels[] = { x.data() + from };
            band->render(channels, 1, static_cast<long>(std::min<std::size_t>(kBlock, frames - from)));
        }
        double a = 0.0, b = 0.0;
        for (std::size_t i = frames / 2; i < frames; ++i) {
            a += static_cast<double>(x[i]) * x[i];
            b += static_cast<double>(in[i]) * in[i];
        }
        measured.append(10.0 * std::log10(a / b));
    }
    print({ { "on", on }, { "calcMagDb", shown }, { "magnitudeDb", measured } });
    return 0;
}

} // namespace zqtool
