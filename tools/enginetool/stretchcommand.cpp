#include "stretchcommand.h"

#include "wavfiles.h"

#include "playback/deck/source/directaccesssource.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/realtimescope.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace enginetool
{

namespace
{

struct StretchOptions {
    QString path;
    QString out;
    int rate = 0;
    double seconds = -1.0;
    double speed = 1.0;
    bool keylock = false;
    double pitchSemitones = 0.0;
    bool backward = false;
    double jumpSeconds = 0.0;
    double jumpFrames = 0.0;
    bool json = false;
};

bool parse(const QStringList& args, StretchOptions& o)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--keylock")) {
            o.keylock = true;
        } else if (a == QLatin1String("--backward")) {
            o.backward = true;
        } else if (a == QLatin1String("--rate") && hasValue) {
            o.rate = args[++i].toInt(&ok);
        } else if (a == QLatin1String("--seconds") && hasValue) {
            o.seconds = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--speed") && hasValue) {
            o.speed = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--pitch") && hasValue) {
            o.pitchSemitones = args[++i].toDouble(&ok);
        } else if (a == QLatin1String("--out") && hasValue) {
            o.out = args[++i];
        } else if (a == QLatin1String("--jump-every") && hasValue) {
            const QStringList parts = args[++i].split(':');
            bool ok2 = parts.size() == 2;
            if (ok2) {
                o.jumpSeconds = parts[0].toDouble(&ok);
                o.jumpFrames = parts[1].toDouble(&ok2);
            }
            ok = ok && ok2 && o.jumpSeconds > 0.0;
        } else if (!a.startsWith(QLatin1String("--")) && o.path.isEmpty()) {
            o.path = a;
        } else {
            ok = false;
        }
        if (!ok) {
            complain(QString("bad argument %1").arg(a));
            return false;
        }
    }
    return !o.path.isEmpty() && !o.out.isEmpty() && o.rate > 0 && o.seconds > 0.0 && o.seconds <= kMaxRenderSeconds
        && o.speed > 0.0 && o.speed <= 4.0 && std::fabs(o.pitchSemitones) <= 24.0;
}

} // namespace

int runStretch(const QStringList& args)
{
    StretchOptions o;
    if (!parse(args, o)) {
        std::fputs("usage: enginetool stretch FILE --rate R --seconds S (at most 60) [--speed X (0-4)] [--keylock] "
                   "[--pitch SEMITONES] [--backward] [--jump-every SECONDS:FRAMES] --out WAV [--json]\n",
            stderr);
        return 2;
    }
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(o.path));
    if (!reader || reader->numFrames() <= 0) {
        complain(QString("cannot read %1").arg(o.path));
        return 1;
    }
    auto source = std::make_shared<DirectAccessSource>(reader, false, formats.fileFactory());
    const double length = source->lengthInSamples();
    const double start = o.backward ? length - 1.0 : 0.0;
    // Wait (off the audio path) for the start to be loaded, as a deck does
    // before it plays.
    // Waits that ran out: the output then holds silence the disk left, so
    // the run is reported as failed.
    long waitTimeouts = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!source->isMarkerReadyAndRequestIfNeeded(static_cast<int>(start), 1)) {
        if (std::chrono::steady_clock::now() >= until) {
            ++waitTimeouts;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ElastiqueFader fader(source, 0);
    // The pitch first, as a deck sets it: the stretcher is then built at it
    // and the audio side never reconfigures it for the pitch.
    fader.setPitch(std::pow(2.0, o.pitchSemitones / 12.0));
    // A refused rate still renders (unstretched, as a deck would play), but
    // the run failed to do what it was asked.
    const bool stretched = fader.setSystemSampleRate(o.rate);
    if (!stretched)
        complain(QString("the stretcher cannot run at %1 Hz; playing unstretched").arg(o.rate));
    if (o.backward)
        fader.setDirection(ulvoDj::PlayDirection::Backward, start, true, true);
    fader.setSpeed(o.speed);
    if (o.keylock)
        fader.requestFadeToStretched();

    const auto outputFrames = static_cast<long>(o.seconds * o.rate);
    const long warmUp = std::min<long>(o.rate, outputFrames);
    const double step = o.speed * fader.sampleRateRatio();
    const long jumpPeriod = o.jumpSeconds > 0.0 ? std::max<long>(1, static_cast<long>(o.jumpSeconds * o.rate)) : 0;
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<std::size_t>(outputFrames)));
    double position = start; // virtual: grows in either direction
    double advanced = 0.0;
    ulvo::RealtimeScope::Counts realtime;
    auto render = [&](long from, long to) {
        float frame[8] = {};
        for (long i = from; i < to; ++i) {
            if (jumpPeriod > 0 && i > 0 && i % jumpPeriod == 0) {
                fader.requestFade();
                position += o.jumpFrames;
            }
            fader.readOneSample(position, 2, frame);
            channels[0][static_cast<std::size_t>(i)] = frame[0];
            channels[1][static_cast<std::size_t>(i)] = frame[1];
            position += step;
            advanced += step;
        }
    };
    // Offline the deck runs faster than the disk: between blocks wait, as
    // real time would, until the audio a block may read is loaded.
    auto waitForLoads = [&](double from, long frames) {
        const double ahead = from + (static_cast<double>(frames) + 16384.0) * step;
        const double a = source->directionTranslator()->fromVirtualPosition(from);
        const double b = source->directionTranslator()->fromVirtualPosition(ahead);
        const double lo = std::max(0.0, std::min(a, b) - 4.0);
        const double hi = std::min(length - 1.0, std::max(a, b) + 4.0);
        for (double track = lo; track <= hi; track = std::min(track + 11025.0, track < hi ? hi : hi + 1.0)) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!source->isPositionStreamed(static_cast<int>(track))) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    ++waitTimeouts;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    };
    constexpr long kBlock = 512;
    for (long from = 0; from < outputFrames; from += kBlock) {
        const long to = std::min(outputFrames, from + kBlock);
        waitForLoads(position, to - from);
        // A jump in this block lands on pre-buffered audio, as a cue does.
        if (jumpPeriod > 0 && (to - 1) / jumpPeriod > std::max<long>(from - 1, 0) / jumpPeriod) {
            const double target = source->directionTranslator()->fromVirtualPosition(
                position + o.jumpFrames + static_cast<double>(to - from) * step);
            if (target >= 0.0 && target < length) {
                source->createSpecialBufferAt(static_cast<int>(target), 2);
                // The stretcher restarts there once the frames after the
                // target are loaded too; the marker holds the next block.
                const double after = std::clamp(target + (o.backward ? -8192.0 : 8192.0), 0.0, length - 1.0);
                for (const double at : { target, after }) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                    while (!source->isMarkerReadyAndRequestIfNeeded(static_cast<int>(at), 2)) {
                        if (std::chrono::steady_clock::now() >= deadline) {
                            ++waitTimeouts;
                            break;
                        }
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                }
            }
        }
        if (from < warmUp) {
            render(from, to);
            continue;
        }
        const ulvo::RealtimeScope scope;
        render(from, to);
        const ulvo::RealtimeScope::Counts c = scope.counts();
        realtime.allocations += c.allocations;
        realtime.frees += c.frees;
        realtime.lockWaits += c.lockWaits;
        realtime.logCalls += c.logCalls;
    }
    (void)fader.drainStretchLog();
    const std::optional<WrittenWav> written = writeWav(o.out, o.rate, channels);
    if (!written) {
        complain(QString("cannot write %1").arg(o.out));
        return 1;
    }
    const long shortReads = source->stereoBuffer() ? source->stereoBuffer()->counts().shortReads.load()
        : source->multichannelBuffer()             ? source->multichannelBuffer()->counts().shortReads.load()
                                                   : 0;
    const QJsonObject counts { { "allocations", static_cast<double>(realtime.allocations) },
        { "frees", static_cast<double>(realtime.frees) }, { "lockWaits", static_cast<double>(realtime.lockWaits) },
        { "logCalls", static_cast<double>(realtime.logCalls) } };
    const QJsonObject result { { "outputFrames", static_cast<double>(outputFrames) },
        { "sourceFrames", std::round(advanced) }, { "fades", static_cast<double>(fader.fades()) },
        { "restarts", static_cast<double>(fader.streamer().restarts()) }, { "peak", written->peak },
        { "waitTimeouts", static_cast<double>(waitTimeouts) }, { "shortReads", static_cast<double>(shortReads) },
        { "stretched", stretched }, { "realtime", counts } };
    if (o.json) {
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
    } else {
        std::printf("output %ld frames, source %.0f frames, %ld fades, %ld restarts\n", outputFrames, advanced,
            fader.fades(), fader.streamer().restarts());
    }
    if (waitTimeouts > 0) {
        complain(QString("%1 waits for the track's audio to load ran out; the output has gaps").arg(waitTimeouts));
        return 1;
    }
    return stretched ? 0 : 1;
}

} // namespace enginetool
