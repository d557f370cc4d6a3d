#include "dspvaosccommand.h"

#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/parts/riser/vaoscillator.h"
#include "ulvo/realtimescope.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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

void complainAbout(const QString& text)
{
    std::fputs(("zqtool: " + text + "\n").toLocal8Bit().constData(), stderr);
}

std::optional<QString> optionOf(const QStringList& args, const QString& key)
{
    const int at = args.indexOf("--" + key);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args[at + 1];
}

std::optional<double> numberOf(const QStringList& args, const QString& key, std::optional<double> fallback = {})
{
    const std::optional<QString> text = optionOf(args, key);
    if (!text)
        return fallback;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

int typeOf(const QString& name)
{
    static const char* const names[]
        = { "saw", "sawxmod", "sawmulti", "squaresync", "squarexmod", "pwm", "squaremulti" };
    for (int i = 0; i < VAOscillator::kTypes; ++i)
        if (name == QLatin1String(names[i]))
            return i;
    return name == QLatin1String("square") ? static_cast<int>(VAOscillator::SquarePWM) : -1;
}

} // namespace

int runDspVaOsc(const QStringList& args)
{
    const int type = typeOf(optionOf(args, "type").value_or(QString()));
    const std::optional<double> freq = numberOf(args, "freq");
    const std::optional<double> rate = numberOf(args, "rate");
    const std::optional<double> seconds = numberOf(args, "seconds");
    const std::optional<double> shape = numberOf(args, "shape", 0.0);
    const QString out = optionOf(args, "out").value_or(QString());
    if (type < 0 || !freq || !rate || !seconds || !shape || out.isEmpty() || *rate < 8000.0 || *rate > 192000.0
        || *seconds <= 0.0 || *seconds > kMaxSeconds || *freq < 0.0) {
        complainAbout("vaosc needs --type saw|sawxmod|sawmulti|square|squaresync|squarexmod|pwm|squaremulti "
                      "--freq HZ --rate 8000..192000 --seconds 0..600 [--shape X] --out FILE.wav");
        return 2;
    }
    const auto frames = static_cast<std::size_t>(*rate * *seconds);
    std::vector<float> samples(frames);
    VAOscillator osc(*freq / *rate, type, *shape, 0.0);
    double peak = 0.0;
    long bad = 0;
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (float& s : samples) {
            const double v = osc.render();
            if (!std::isfinite(v))
                ++bad;
            peak = std::max(peak, std::fabs(v));
            s = static_cast<float>(v);
        }
        counts = scope.counts();
    }
    const std::unique_ptr<ZqFile> file = ZqFile::open(QFile::encodeName(out).constData(), ZqFile::Write);
    WriteWAV wav(file.get(), static_cast<int>(*rate), 32, 1);
    if (!file || !wav.isValid() || !wav.startDataSegment()
        || !wav.writeInterleavedFloatData(samples.data(), static_cast<int>(samples.size()), 1)
        || !wav.updateDataSegment() || !wav.finish()) {
        complainAbout("cannot write " + out);
        return 1;
    }
    const QJsonObject result { { "frames", static_cast<double>(frames) }, { "peak", peak },
        { "badValues", static_cast<double>(bad) }, { "allocations", static_cast<double>(counts.allocations) } };
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

} // namespace zqtool
