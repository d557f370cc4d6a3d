#include "mixcommand.h"

#include "wavfiles.h"

#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "playback/dsp/buffersourcedsp.h"

#include "devices/ulvonullaudiodevice.h"

#include "ulvo/realtimescope.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace enginetool
{

namespace
{

constexpr unsigned int kMaxChunk = 1024;
constexpr double kMaxSeconds = kMaxRenderSeconds;

struct Options {
    int rate = 0;
    int block = 0;
    double seconds = 0.0;
    std::map<unsigned int, QString> inputs; // channel index -> file
    bool external = false;
    bool monoMain = false;
    std::vector<unsigned int> cues;
    std::vector<std::pair<unsigned int, double>> bypasses;
    bool plain = false;
    bool noEq = false;
    QString out;
    bool json = false;
};

std::optional<unsigned int> channelNumber(const QString& text)
{
    bool ok = false;
    const int k = text.toInt(&ok);
    if (!ok || k < 1 || k > static_cast<int>(Mixer::kMaxChannels))
        return std::nullopt;
    return static_cast<unsigned int>(k - 1);
}

std::optional<Options> parse(const QStringList& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const QString value = hasValue ? args[i + 1] : QString();
        bool ok = true;
        if (a == "--rate" && hasValue) {
            o.rate = value.toInt(&ok);
            ++i;
        } else if (a == "--block" && hasValue) {
            o.block = value.toInt(&ok);
            ++i;
        } else if (a == "--seconds" && hasValue) {
            o.seconds = value.toDouble(&ok);
            ++i;
        } else if (a == "--input" && hasValue) {
            const int eq = value.indexOf('=');
            const std::optional<unsigned int> k = eq > 0 ? channelNumber(value.left(eq)) : std::nullopt;
            ok = k && eq + 1 < value.size() && !o.inputs.count(*k);
            if (ok)
                o.inputs[*k] = value.mid(eq + 1);
            ++i;
        } else if (a == "--mode" && hasValue) {
            ok = value == "internal" || value == "external";
            o.external = value == "external";
            ++i;
        } else if (a == "--cue" && hasValue) {
            const std::optional<unsigned int> k = channelNumber(value);
            ok = k.has_value();
            if (ok)
                o.cues.push_back(*k);
            ++i;
        } else if (a == "--bypass" && hasValue) {
            const int at = value.indexOf('@');
            const std::optional<unsigned int> k = at > 0 ? channelNumber(value.left(at)) : std::nullopt;
            const double when = at > 0 ? value.mid(at + 1).toDouble(&ok) : 0.0;
            ok = ok && k && when >= 0.0 && std::isfinite(when);
            if (ok)
                o.bypasses.emplace_back(*k, when);
            ++i;
        } else if (a == "--out" && hasValue) {
            o.out = value;
            ++i;
        } else if (a == "--mono-main") {
            o.monoMain = true;
        } else if (a == "--plain") {
            o.plain = true;
        } else if (a == "--no-eq") {
            o.noEq = true;
        } else if (a == "--json") {
            o.json = true;
        } else {
            ok = false;
        }
        if (!ok) {
            complain("bad argument: " + a + (hasValue ? " " + value : QString()));
            return std::nullopt;
        }
    }
    if (!nullDeviceOffersRate(o.rate)) {
        complain("the rate must be one the null device offers (44100, 48000 or 96000)");
        return std::nullopt;
    }
    if (o.block < 32 || o.block > 8192 || !(o.seconds > 0.0) || o.seconds > kMaxSeconds || o.inputs.empty()
        || o.out.isEmpty()) {
        complain("--block 32..8192, --seconds (at most 60), at least one --input and --out are needed");
        return std::nullopt;
    }
    return o;
}

// Device outputs: 0-1 main, 2-3 cue, then each channel's pair (external mode).
class MixCallback : public ulvoDeviceCallback
{
public:
    MixCallback(Mixer* mixer, bool monoMain)
        : m_mixer(mixer)
        , m_monoMain(monoMain)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        const unsigned int channels = m_mixer->channelCount();
        if (outputs < 4 + 2 * static_cast<int>(channels))
            return;
        // The mixer adds into its outputs, as into a host's zeroed ones.
        for (int c = 0; c < outputs; ++c)
            std::memset(buffers[c], 0, sizeof(float) * static_cast<size_t>(frames));
        for (int done = 0; done < frames;) {
            const int chunk = std::min<int>(frames - done, kMaxChunk);
            float* main[2] = { buffers[0] + done, (m_monoMain ? buffers[0] : buffers[1]) + done };
            float* cue[2] = { buffers[2] + done, buffers[3] + done };
            float* outs[2 * Mixer::kMaxChannels] = {};
            for (unsigned int c = 0; c < 2 * channels; ++c)
                outs[c] = buffers[4 + c] + done;
            m_mixer->audio(main, outs, cue, nullptr, nullptr, nullptr, nullptr, static_cast<unsigned int>(chunk));
            done += chunk;
        }
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    Mixer* const m_mixer;
    const bool m_monoMain;
};

void bypassChannelBlocks(ulvo::DspChain& chain, bool keepSlotZero)
{
    for (unsigned int s = keepSlotZero ? 1 : 0; s < chain.getNumSlots(); ++s) {
        ulvo::Dsp* dsp = chain.dspInSlot(s);
        if (dsp && !dynamic_cast<ulvo::SideChainDsp*>(dsp) && !dynamic_cast<ulvo::SideChainSenderDsp*>(dsp))
            dsp->setBypassed(true);
    }
}

} // namespace

int runMix(const QStringList& args)
{
    const std::optional<Options> parsed = parse(args);
    if (!parsed)
        return 2;
    const Options& o = *parsed;
    if (!QDir().mkpath(o.out)) {
        complain("cannot make " + o.out);
        return 1;
    }
    const unsigned int channelCount = o.inputs.rbegin()->first + 1;
    ulvo::refptr<Mixer> mixer(new Mixer(channelCount));
    ChannelConfiguration config;
    config.equalizer = !o.noEq;
    const ChannelRouting routing = setupMixerLayout(*mixer, config);
    (void)routing;
    mixer->updateStreamInfo(static_cast<float>(o.rate), o.block);
    for (const auto& [k, path] : o.inputs) {
        std::vector<float> left, right;
        if (!decodeStereo(path, o.rate, left, right))
            return 1;
        mixer->mixerChannel(k)->setDspToSlot(
            new ulvo::BufferSourceDsp(std::move(left), std::move(right)), MixerChannel::kSourceSlot);
    }
    for (const auto& [k, when] : o.bypasses) {
        if (k >= channelCount) {
            complain(QStringLiteral("--bypass names channel %1, which has no input").arg(k + 1));
            return 2;
        }
    }
    for (const unsigned int k : o.cues) {
        if (k >= channelCount) {
            complain(QStringLiteral("--cue names channel %1, which has no input").arg(k + 1));
            return 2;
        }
        setPfl(*mixer->mixerChannel(k), true);
    }
    if (o.plain) {
        for (unsigned int k = 0; k < channelCount; ++k)
            bypassChannelBlocks(*mixer->mixerChannel(k), true);
        bypassChannelBlocks(*mixer->mainChannel(), false);
        bypassChannelBlocks(*mixer->cueChannel(), false);
        bypassChannelBlocks(*mixer->zoneChannel(), true);
    }
    if (o.external)
        mixer->setInternalMixerMode(Mixer::External);

    const long long blocks = static_cast<long long>(std::ceil(o.seconds * o.rate / o.block));
    const long long frames = blocks * o.block;
    MixCallback callback(mixer.get(), o.monoMain);
    ulvoNullAudioDevice device(ulvoNullAudioDevice::kDefaultName, 4 + 2 * static_cast<int>(channelCount), 0, true);
    if (!device.setSampleRate(static_cast<unsigned>(o.rate)) || !device.setBufferSize(static_cast<unsigned>(o.block))
        || !device.setCaptureFrames(static_cast<std::size_t>(frames))) {
        complain("the null device refused the format");
        return 1;
    }
    device.setCallback(&callback);
    if (!device.start() || !device.renderOffline(1)) {
        complain("the null device did not render");
        return 1;
    }
    const ulvo::RealtimeScope::Counts first = device.realtimeCounts();
    // The rest in stretches, bypassing sources at their times between them.
    std::vector<std::pair<long long, unsigned int>> switches;
    for (const auto& [k, when] : o.bypasses)
        switches.emplace_back(static_cast<long long>(when * o.rate / o.block), k);
    std::sort(switches.begin(), switches.end());
    long long rendered = 1;
    bool ok = true;
    for (const auto& [atBlock, k] : switches) {
        const long long until = std::min(atBlock, blocks);
        if (until > rendered)
            ok = ok && device.renderOffline(static_cast<int>(until - rendered));
        rendered = std::max(rendered, until);
        if (ulvo::Dsp* source = mixer->mixerChannel(k)->dspInSlot(MixerChannel::kSourceSlot))
            source->setBypassed(true);
    }
    if (blocks > rendered)
        ok = ok && device.renderOffline(static_cast<int>(blocks - rendered));
    const ulvo::RealtimeScope::Counts all = device.realtimeCounts();
    device.stop();
    device.setCallback(nullptr);
    if (!ok) {
        complain("the null device did not render");
        return 1;
    }

    const std::vector<std::vector<float>> captured = device.capturedOutput();
    QJsonObject outputs;
    auto write = [&](const QString& name, std::vector<std::vector<float>> channels) {
        const std::optional<WrittenWav> w = writeWav(QDir(o.out).filePath(name), o.rate, channels);
        if (!w)
            return false;
        outputs[name] = QJsonObject { { "peak", w->peak }, { "rms", w->rms } };
        return true;
    };
    if (o.monoMain)
        ok = write("main.wav", { captured[0] });
    else
        ok = write("main.wav", { captured[0], captured[1] });
    ok = write("cue.wav", { captured[2], captured[3] }) && ok;
    if (o.external) {
        for (unsigned int k = 0; k < channelCount; ++k)
            ok = write(QStringLiteral("ch%1.wav").arg(k + 1), { captured[4 + 2 * k], captured[5 + 2 * k] }) && ok;
    }
    if (o.json) {
        const QJsonObject realtime { { "allocations", static_cast<double>(all.allocations - first.allocations) },
            { "frees", static_cast<double>(all.frees - first.frees) },
            { "lockWaits", static_cast<double>(all.lockWaits - first.lockWaits) },
            { "logCalls", static_cast<double>(all.logCalls - first.logCalls) } };
        const QJsonObject result { { "blocks", static_cast<double>(blocks) }, { "frames", static_cast<double>(frames) },
            { "outputs", outputs }, { "realtime", realtime } };
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }
    return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace enginetool
