// fxrender: renders one of the mixer's DSP blocks offline and prints its
// figures as one JSON object.
//
//   fxrender --block djfx.NAME [--rate R] [--block-size N | --split 1,7,64,512,1024]
//            [--tempo BPM] [--param K=V]... [--input impulse[:S]|sine:F:DB|sweep|noise:SEED|silence|FILE.wav]
//            [--seconds S] [--measure F]... [--out OUT.wav] --json
//   fxrender --list-effects [--json]   (one name a line, or a JSON array)
//   fxrender --effect NAME [--beat0 B] [--param NAME=VALUE]... [--data ID=HEX]... (other options as above)
//
// A deck effect's parameters are its property names ("Pattern", "FilterMode",
// "Mix"): a list takes an entry ("Straight") or its index, a switch On or
// Off, a value its normalized 0..1. --data hands bytes (hex) to the effect
// by id (a number or a four-character code). The effect's JSON adds
// "envelope" (RMS in dBFS of each sixteenth of a beat from --beat0),
// "lrRatioDb" (left over right energy per beat) and "dataAccepted".
//
// The block renders on a thread marked real-time; the main thread calls the
// block's idle work every 35 ms of rendered time, as the engine does.
#include "effectrunner.h"
#include "signals.h"
#include "wavfiles.h"

#include "playback/djfx/blockrunner.h"
#include "playback/dsp/denormalguard.h"

#include "testsupport/realtimehooks.h"
#include "ulvo/realtimescope.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{

constexpr std::size_t kMaxBlock = 1024;

int fail(const QString& text)
{
    std::fputs(("fxrender: " + text + "\n").toLocal8Bit().constData(), stderr);
    return 2;
}

struct Options {
    QString block;
    QString effect;
    double beat0 = 0.0;
    std::vector<std::pair<long, QByteArray>> data;
    QStringList dataTexts;
    std::vector<std::pair<QString, QString>> texts;
    double rate = 44100.0;
    std::vector<std::size_t> splits { 512 };
    bool splitGiven = false;
    float tempo = 120.0f;
    std::vector<std::pair<QString, float>> params;
    QString input = "impulse";
    double seconds = 1.0;
    std::vector<double> measure;
    QString out;
    bool json = false;
};

struct Rendered {
    fxrender::Stereo out;
    ulvo::RealtimeScope::Counts counts;
    double maxBlockUs = 0.0;
};

Rendered render(djfx::BlockRunner& runner, const fxrender::Stereo& in, std::size_t split, double rate)
{
    Rendered r;
    r.out.left.assign(in.frames(), 0.0f);
    r.out.right.assign(in.frames(), 0.0f);
    std::atomic<std::size_t> rendered { 0 };
    std::atomic<bool> finished { false };
    std::thread audio([&] {
        // As the engine's render threads: denormals flushed to zero.
        const ulvo::DenormalGuard denormals;
        ulvo::RealtimeScope scope;
        for (std::size_t at = 0; at < in.frames(); at += split) {
            const std::size_t n = std::min(split, in.frames() - at);
            float* i[2] = { const_cast<float*>(in.left.data() + at), const_cast<float*>(in.right.data() + at) };
            float* o[2] = { r.out.left.data() + at, r.out.right.data() + at };
            const auto start = std::chrono::steady_clock::now();
            runner.process(i, o, n);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            r.maxBlockUs = std::max(r.maxBlockUs, took.count());
            rendered.store(at + n, std::memory_order_release);
        }
        r.counts = scope.counts();
        finished.store(true, std::memory_order_release);
    });
    // The idle work every 35 ms of rendered time, on this thread.
    const auto idleFrames = static_cast<std::size_t>(std::max(1.0, std::round(0.035 * rate)));
    std::size_t nextIdle = idleFrames;
    for (;;) {
        const bool done = finished.load(std::memory_order_acquire);
        const std::size_t now = rendered.load(std::memory_order_acquire);
        while (nextIdle <= now) {
            runner.idle();
            nextIdle += idleFrames;
        }
        if (done)
            break;
        std::this_thread::yield();
    }
    audio.join();
    return r;
}

bool parseSplits(const QString& text, std::vector<std::size_t>& splits)
{
    splits.clear();
    for (const QString& part : text.split(',')) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok || n == 0 || n > kMaxBlock)
            return false;
        splits.push_back(n);
    }
    return !splits.empty();
}

} // namespace

int main(int argc, char** argv)
{
    testsupport::installRealtimeHooks();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains("--list-effects")) {
        const bool json = args.contains("--json");
        if (args.size() != (json ? 2 : 1))
            return fail("--list-effects takes only --json");
        const QStringList names = fxrender::EffectRunner::effectNames();
        const QByteArray text = json
            ? QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact) + "\n"
            : (names.join('\n') + '\n').toUtf8();
        if (std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout)
                != static_cast<std::size_t>(text.size())
            || std::fflush(stdout) != 0)
            return fail("cannot write the list");
        return 0;
    }
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == "--json") {
            o.json = true;
        } else if (a == "--block" && value(v)) {
            o.block = v;
        } else if (a == "--rate" && value(v)) {
            o.rate = v.toDouble(&ok);
            if (!ok || o.rate < 8000 || o.rate > 192000)
                return fail("the rate must lie between 8000 and 192000: " + v);
        } else if (a == "--block-size" && value(v)) {
            if (o.splitGiven)
                return fail("give either --block-size or --split");
            const uint n = v.toUInt(&ok);
            if (!ok || n == 0 || n > kMaxBlock)
                return fail(QString("the block size must lie between 1 and %1: ").arg(kMaxBlock) + v);
            o.splits = { n };
        } else if (a == "--split" && value(v)) {
            if (!parseSplits(v, o.splits))
                return fail(QString("--split takes block sizes from 1 to %1 separated by commas: ").arg(kMaxBlock) + v);
            o.splitGiven = true;
        } else if (a == "--tempo" && value(v)) {
            o.tempo = v.toFloat(&ok);
            if (!ok || !(o.tempo > 0.0f) || o.tempo > 1000.0f)
                return fail("the tempo must lie above 0 and at most 1000 BPM: " + v);
        } else if (a == "--effect" && value(v)) {
            o.effect = v;
        } else if (a == "--beat0" && value(v)) {
            o.beat0 = v.toDouble(&ok);
            if (!ok || !std::isfinite(o.beat0) || std::fabs(o.beat0) > 1e6)
                return fail("--beat0 takes a beat position: " + v);
        } else if (a == "--data" && value(v)) {
            long id = 0;
            QByteArray bytes;
            if (!fxrender::parseData(v, id, bytes))
                return fail("--data takes ID=HEX (a number or four characters, then up to 4096 bytes as hex): " + v);
            o.data.emplace_back(id, bytes);
        } else if (a == "--param" && value(v)) {
            const int eq = v.indexOf('=');
            if (eq <= 0)
                return fail("--param takes NAME=VALUE: " + v);
            o.texts.emplace_back(v.left(eq), v.mid(eq + 1));
        } else if (a == "--input" && value(v)) {
            o.input = v;
        } else if (a == "--seconds" && value(v)) {
            o.seconds = v.toDouble(&ok);
            if (!ok || !(o.seconds > 0.0) || o.seconds > enginetool::kMaxRenderSeconds)
                return fail("the time must lie above 0 and at most 60 seconds: " + v);
        } else if (a == "--measure" && value(v)) {
            const double f = v.toDouble(&ok);
            if (!ok || !(f > 0.0))
                return fail("--measure takes a frequency in hertz: " + v);
            o.measure.push_back(f);
        } else if (a == "--out" && value(v)) {
            o.out = v;
        } else {
            return fail("unknown or incomplete option: " + a);
        }
    }
    if (!o.json)
        return fail("the figures are printed as JSON only: give --json");
    if (!o.block.isEmpty() && !o.effect.isEmpty())
        return fail("give either --block or --effect");
    if (o.effect.isEmpty() && (!o.data.empty() || o.beat0 != 0.0))
        return fail("--data and --beat0 are for the deck effects (--effect)");
    if (!o.effect.isEmpty() && !fxrender::EffectRunner::make(o.effect))
        return fail(
            "no such effect: " + o.effect + " (one of: " + fxrender::EffectRunner::effectNames().join(", ") + ")");
    if (o.block.isEmpty() && o.effect.isEmpty())
        return fail("give --effect NAME or --block NAME, one of: " + [] {
            QStringList names;
            for (const auto& n : djfx::blockNames())
                names << QString::fromStdString(n);
            return names.join(", ");
        }());
    for (const double f : o.measure)
        if (f >= o.rate / 2)
            return fail(QString("a measured frequency must lie below half the rate: %1").arg(f));

    if (o.effect.isEmpty() && !djfx::makeBlockRunner(o.block.toStdString()))
        return fail("no such block: " + o.block);
    if (o.effect.isEmpty()) {
        for (const auto& [name, text] : o.texts) {
            bool ok = false;
            const float f = text.toFloat(&ok);
            if (!ok)
                return fail("--param takes NAME=NUMBER: " + name + "=" + text);
            o.params.emplace_back(name, f);
        }
    }

    const auto frames = static_cast<std::size_t>(std::llround(o.seconds * o.rate));
    QString error;
    std::optional<fxrender::Stereo> in = fxrender::generate(o.input, frames, o.rate, error);
    if (frames == 0 && (in || !error.isEmpty()))
        return fail(
            QString("nothing to render: --seconds %1 at %2 Hz is less than one frame").arg(o.seconds).arg(o.rate));
    if (!in && !error.isEmpty())
        return fail(error);
    if (!in) {
        fxrender::Stereo file;
        if (!enginetool::decodeStereo(o.input, static_cast<int>(o.rate), file.left, file.right))
            return fail("cannot use the input " + o.input);
        in = std::move(file);
    }
    if (in->frames() == 0)
        return fail("nothing to render: the input " + o.input + " has no frames");

    std::vector<Rendered> renders;
    QJsonArray dataAccepted;
    for (const std::size_t split : o.splits) {
        if (!o.effect.isEmpty()) {
            // A fresh effect per split, set up as the user asked.
            auto runner = fxrender::EffectRunner::make(o.effect);
            runner->prepare(static_cast<float>(o.rate), kMaxBlock);
            runner->setTempo(o.tempo);
            runner->setBeat0(o.beat0);
            for (const auto& [name, text] : o.texts) {
                QString error;
                if (!runner->setText(name, text, error)) {
                    QStringList names;
                    for (const auto& n : runner->settings())
                        names << QString::fromStdString(n);
                    return fail(QString("%1 cannot set %2 to %3: %4 (its parameters: %5)")
                                    .arg(o.effect, name, text, error, names.join(", ")));
                }
            }
            QJsonArray accepted;
            for (const auto& [id, bytes] : o.data)
                accepted.append(runner->setData(id, bytes));
            dataAccepted = accepted;
            renders.push_back(render(*runner, *in, split, o.rate));
            continue;
        }
        // A fresh block per split: the delay keeps its memory over a reset.
        auto runner = djfx::makeBlockRunner(o.block.toStdString());
        runner->prepare(static_cast<float>(o.rate), kMaxBlock);
        runner->setTempo(o.tempo);
        for (const auto& [name, value] : o.params) {
            if (!runner->set(name.toStdString(), value)) {
                QStringList names;
                for (const auto& n : runner->settings())
                    names << QString::fromStdString(n);
                return fail(QString("%1 has no setting %2 (it has: %3)").arg(o.block, name, names.join(", ")));
            }
        }
        renders.push_back(render(*runner, *in, split, o.rate));
    }
    const Rendered& first = renders.front();

    QJsonObject figures;
    if (o.effect.isEmpty()) {
        figures["block"] = o.block;
    } else {
        figures["effect"] = o.effect;
        const double framesPerBeat = o.rate * 60.0 / o.tempo;
        QJsonArray envelope, ratios;
        for (const double db : fxrender::envelopeDb(first.out, framesPerBeat / 16.0))
            envelope.append(db);
        for (const double db : fxrender::lrRatioDb(first.out, framesPerBeat))
            ratios.append(db);
        figures["envelope"] = envelope;
        figures["lrRatioDb"] = ratios;
        figures["dataAccepted"] = dataAccepted;
    }
    figures["rate"] = o.rate;
    figures["frames"] = static_cast<qint64>(first.out.frames());
    figures["firstNonZero"] = static_cast<qint64>(fxrender::firstNonZero(first.out));
    QJsonArray onsets;
    for (const std::size_t at : fxrender::onsets(first.out, o.rate))
        onsets.append(static_cast<qint64>(at));
    figures["onsets"] = onsets;
    figures["peak"] = fxrender::peak(first.out);
    figures["rmsDb"] = fxrender::rmsDb(first.out);
    QJsonObject gains;
    for (const double f : o.measure) {
        const double g = fxrender::gainDb(*in, first.out, f, o.rate);
        gains[QString::number(f)] = std::isfinite(g) ? QJsonValue(g) : QJsonValue();
    }
    figures["gainDb"] = gains;
    figures["maxAbsDiffToInput"] = fxrender::maxAbsDiff(*in, first.out);
    qint64 nonFinite = 0, allocations = 0, lockWaits = 0;
    double maxBlockUs = 0.0;
    bool identical = true;
    double splitDiff = 0.0;
    for (const Rendered& r : renders) {
        nonFinite += static_cast<qint64>(fxrender::nonFinite(r.out));
        allocations += r.counts.allocations;
        lockWaits += r.counts.lockWaits;
        maxBlockUs = std::max(maxBlockUs, r.maxBlockUs);
        identical = identical && r.out.left == first.out.left && r.out.right == first.out.right;
        splitDiff = std::max(splitDiff, fxrender::maxAbsDiff(first.out, r.out));
    }
    figures["nonFinite"] = nonFinite;
    figures["allocations"] = allocations;
    figures["lockWaits"] = lockWaits;
    figures["maxBlockUs"] = maxBlockUs;
    if (o.splitGiven) {
        figures["splitsIdentical"] = identical;
        figures["maxSplitDiff"] = splitDiff;
    }

    if (!o.out.isEmpty()) {
        if (!enginetool::writeWav(o.out, static_cast<int>(o.rate), { first.out.left, first.out.right }))
            return fail("cannot write " + o.out);
    }
    const QByteArray text = QJsonDocument(figures).toJson(QJsonDocument::Compact) + "\n";
    if (std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout)
            != static_cast<std::size_t>(text.size())
        || std::fflush(stdout) != 0)
        return fail("cannot write the figures");
    return 0;
}
