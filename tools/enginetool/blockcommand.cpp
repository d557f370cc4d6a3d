#include "blockcommand.h"

#include "wavfiles.h"

#include "engine/mixer/channelblocks.h"

#include "soundengine/framework/qkstreaminfo.h"

#include "ulvo/realtimescope.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace enginetool
{

namespace
{

constexpr unsigned int kBlockFrames = 512;

using Params = std::map<QString, QString>;

// A number parameter: finite, or false.
bool number(const Params& p, const char* key, float& out)
{
    const auto it = p.find(QLatin1String(key));
    if (it == p.end())
        return true;
    bool ok = false;
    const double v = it->second.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = static_cast<float>(v);
    return true;
}

// The block for NAME with its parameters applied; null (with a message) when
// the name or a parameter does not fit.
ulvo::refptr<ulvo::Dsp> makeBlock(const QString& name, const Params& params, QString& error)
{
    const auto allowed = [&](std::initializer_list<const char*> keys) {
        for (const auto& entry : params) {
            const auto& key = entry.first;
            if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == QLatin1String(k); })) {
                error = "block " + name + " takes no parameter " + key;
                return false;
            }
        }
        return true;
    };
    float a = 0.0f;
    const auto set = [&](const char* key, auto apply) {
        a = NAN;
        if (!number(params, key, a)) {
            error = QStringLiteral("parameter %1 needs a finite number").arg(key);
            return false;
        }
        if (!std::isnan(a))
            apply(a);
        return true;
    };
    if (name == "volume") {
        ulvo::refptr<ChannelVolume> b(new ChannelVolume);
        if (!allowed({ "gain" }) || !set("gain", [&](float v) { b->setTargetVolume(v); }))
            return {};
        return b;
    }
    if (name == "fader") {
        ulvo::refptr<RVM2000ChannelFader> b(new RVM2000ChannelFader);
        b->setTargetVolume(1.0f);
        if (!allowed({ "position" }) || !set("position", [&](float v) { b->setTargetVolume(v); }))
            return {};
        return b;
    }
    if (name == "eq") {
        ulvo::refptr<ChannelEqualizer> b(new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
        // The knobs start at their centre (unity), as the mixer's layout sets them.
        b->setLowGain(0.5f);
        b->setMidGain(0.5f);
        b->setHighGain(0.5f);
        if (!allowed({ "type", "low", "mid", "high", "lowfreq", "highfreq" })
            || !set("low", [&](float v) { b->setLowGain(v); }) || !set("mid", [&](float v) { b->setMidGain(v); })
            || !set("high", [&](float v) { b->setHighGain(v); })
            || !set("lowfreq", [&](float v) { b->setLowFrequency(v); })
            || !set("highfreq", [&](float v) { b->setHighFrequency(v); }))
            return {};
        if (const auto it = params.find("type"); it != params.end()) {
            if (it->second != "iso" && it->second != "normal") {
                error = "type is iso or normal";
                return {};
            }
            b->setEqType(it->second == "normal");
        }
        return b;
    }
    if (name == "filter") {
        ulvo::refptr<ChannelDualFilter> b(new ChannelDualFilter);
        if (!allowed({ "cutoff", "resonance", "extreme" }) || !set("cutoff", [&](float v) { b->setCutoff(v); })
            || !set("resonance", [&](float v) { b->setResonance(v); }) || !set("extreme", [&](float v) {
                   b->setExtremeType(static_cast<unsigned int>(std::clamp(v, 0.0f, 8.0f)));
               }))
            return {};
        return b;
    }
    if (name == "meter") {
        if (!allowed({}))
            return {};
        return ulvo::refptr<ulvo::Dsp>(new ChannelMeter);
    }
    if (name == "limiter") {
        ulvo::refptr<ChannelLimiter> b(new ChannelLimiter);
        if (!allowed({ "thresh", "knee", "makeup", "release", "on" })
            || !set("thresh", [&](float v) { b->setThresh(v); }) || !set("knee", [&](float v) { b->setSoftKnee(v); })
            || !set("makeup", [&](float v) { b->setMakeUpGain(v); })
            || !set("release", [&](float v) { b->setSmoothRelTime(v); })
            || !set("on", [&](float v) { b->setLimitingOnOff(v != 0.0f); }))
            return {};
        return b;
    }
    if (name == "cuemix") {
        ulvo::refptr<CueMix> b(new CueMix(1));
        if (!allowed({ "blend", "split" }) || !set("blend", [&](float v) { b->setBlend(v); })
            || !set("split", [&](float v) { b->setSplitCue(v != 0.0f); }))
            return {};
        return b;
    }
    error = "unknown block " + name + " (volume, fader, eq, filter, meter, limiter, cuemix)";
    return {};
}

} // namespace

int runBlock(const QStringList& args)
{
    if (args.isEmpty() || args.first().startsWith('-')) {
        complain("block: NAME --rate R [--param KEY=VALUE...] --in FILE --out FILE [--json]");
        return 2;
    }
    const QString name = args.first();
    int rate = 0;
    QString in, out;
    bool json = false;
    Params params;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = hasValue;
        if (a == "--rate" && hasValue) {
            rate = args[++i].toInt(&ok);
        } else if (a == "--in" && hasValue) {
            in = args[++i];
        } else if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--param" && hasValue) {
            const QString kv = args[++i];
            const int eq = static_cast<int>(kv.indexOf('='));
            ok = eq > 0 && params.size() < 16;
            if (ok)
                params[kv.left(eq)] = kv.mid(eq + 1);
        } else if (a == "--json") {
            json = true;
            ok = true;
        } else {
            ok = false;
        }
        if (!ok) {
            complain("block: bad argument: " + a);
            return 2;
        }
    }
    if (rate < 8000 || rate > 192000 || in.isEmpty() || out.isEmpty()) {
        complain("block: --rate 8000..192000, --in FILE and --out FILE are needed");
        return 2;
    }
    QString error;
    const ulvo::refptr<ulvo::Dsp> block = makeBlock(name, params, error);
    if (!block) {
        complain("block: " + error);
        return 2;
    }
    std::vector<float> left, right;
    if (!decodeStereo(in, rate, left, right))
        return 1;
    qkStreamInfo info;
    info.setSampleRate(static_cast<float>(rate));
    info.setMaxFrames(static_cast<int>(kBlockFrames));
    (void)block->reset(&info);

    auto* limiter = dynamic_cast<ChannelLimiter*>(block.get());
    auto* cueMix = dynamic_cast<CueMix*>(block.get());
    auto* meter = dynamic_cast<ChannelMeter*>(block.get());
    std::vector<std::vector<float>> result(2, std::vector<float>(left.size()));
    ulvo::RealtimeScope::Counts counts;
    {
        ulvo::RealtimeScope scope;
        for (std::size_t at = 0; at < left.size(); at += kBlockFrames) {
            const auto frames = static_cast<unsigned int>(std::min<std::size_t>(kBlockFrames, left.size() - at));
            float* src[2] = { left.data() + at, right.data() + at };
            float* dst[2] = { result[0].data() + at, result[1].data() + at };
            std::copy(src[0], src[0] + frames, dst[0]);
            std::copy(src[1], src[1] + frames, dst[1]);
            long status = 0;
            if (cueMix) // the file is both the main mix and the one cue send
                cueMix->sidechainAudio(2, src, frames, 0, status, 0);
            block->audio(2, dst, 2, dst, frames, status, 0);
        }
        counts = scope.counts();
    }
    const std::optional<WrittenWav> written = writeWav(out, rate, result);
    if (!written)
        return 1;
    const int latency = limiter ? limiter->lookAhead() - 1 : 0;
    const double reduction = limiter ? limiter->getCurrentGainReduction() : 0.0;
    QJsonObject o { { "block", name }, { "frames", static_cast<double>(left.size()) }, { "latency", latency },
        { "gainReduction", reduction }, { "peak", written->peak }, { "rms", written->rms },
        { "realtime",
            QJsonObject { { "allocations", static_cast<double>(counts.allocations) },
                { "frees", static_cast<double>(counts.frees) }, { "lockWaits", static_cast<double>(counts.lockWaits) },
                { "logCalls", static_cast<double>(counts.logCalls) } } } };
    if (meter) {
        o["meterLeft"] = static_cast<double>(meter->left());
        o["meterRight"] = static_cast<double>(meter->right());
    }
    if (json) {
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    } else {
        std::printf("latency %d\ngainReduction %g\npeak %g\n", latency, reduction, written->peak);
    }
    return 0;
}

} // namespace enginetool
