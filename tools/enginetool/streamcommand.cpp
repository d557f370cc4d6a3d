#include "streamcommand.h"

#include "playback/deck/source/directaccesssource.h"

#include "trackdata/readers/fileformats.h"

#include "ulvo/realtimescope.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace enginetool
{

namespace
{

struct StandInResult {
    long mismatches = 0;
    long notReady = 0;
    long reads = 0;
    double worstReadUs = 0.0;
    ulvo::RealtimeScope::Counts realtime;
};

// Pins the block holding the position in whichever buffer the source reads.
streaming::Pin holdBlockOf(DirectAccessSource& source, std::int32_t position) noexcept
{
    const std::int32_t block = position / streaming::BlockFrames;
    if (AudioStreamingBuffer<2>* stereo = source.stereoBuffer())
        return stereo->holdBlock(block);
    if (AudioStreamingBuffer<8>* multichannel = source.multichannelBuffer())
        return multichannel->holdBlock(block);
    return {};
}

// One deck's audio thread: random positions, never waiting. A read of a
// position the source says is streamed must give the decoded frame exactly;
// any other read may give silence.
StandInResult standIn(
    const std::shared_ptr<ulvoAudioFormatReader>& reader, const std::vector<float>& decoded, long reads, unsigned seed)
{
    StandInResult result;
    DirectAccessSource source(reader, false);
    const auto frames = static_cast<std::int32_t>(decoded.size() / 2);
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> anywhere(0, std::max(frames - 1, 0));
    // Warm-up: the first reads claim pool buffers; keep them out of the counts.
    float frame[8] = {};
    for (int i = 0; i < 1000; ++i)
        source.readFrame(anywhere(random), 2, frame);
    const ulvo::RealtimeScope scope;
    for (long i = 0; i < reads && frames > 0; ++i) {
        const std::int32_t p = anywhere(random);
        // The block stays pinned from the check through the read, so the
        // loaders cannot reclaim it between the two.
        const streaming::Pin held = holdBlockOf(source, p);
        const bool streamed = source.isPositionStreamed(p);
        const auto begin = std::chrono::steady_clock::now();
        source.readFrame(p, 2, frame);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
        result.worstReadUs = std::max(result.worstReadUs, us);
        const float* want = &decoded[2 * static_cast<std::size_t>(p)];
        const bool exact = frame[0] == want[0] && frame[1] == want[1];
        const bool silent = frame[0] == 0.0f && frame[1] == 0.0f;
        if (!exact && (!silent || streamed))
            ++result.mismatches;
        if (!streamed)
            ++result.notReady;
        ++result.reads;
    }
    result.realtime = scope.counts();
    return result;
}

} // namespace

int runStream(const QStringList& args)
{
    QString path;
    long reads = -1;
    int threads = 1;
    bool json = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        bool ok = true;
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--random-reads") && i + 1 < args.size()) {
            reads = args[++i].toLong(&ok);
        } else if (a == QLatin1String("--threads") && i + 1 < args.size()) {
            threads = args[++i].toInt(&ok);
        } else if (!a.startsWith(QLatin1String("--")) && path.isEmpty()) {
            path = a;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "enginetool stream: bad argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (path.isEmpty() || reads < 0 || threads < 1 || threads > 16) {
        std::fputs("usage: enginetool stream FILE --random-reads N [--threads K (1-16)] [--json]\n", stderr);
        return 2;
    }
    const ulvoFileFormats formats;
    std::shared_ptr<ulvoAudioFormatReader> reader(formats.createAudioReaderFor(path));
    std::unique_ptr<ulvoAudioFormatReader> direct = reader ? reader->clone() : nullptr;
    if (!reader || !direct) {
        std::fprintf(stderr, "enginetool stream: cannot read %s\n", qPrintable(path));
        return 1;
    }
    const std::size_t frames = static_cast<std::size_t>(std::clamp<std::int64_t>(direct->numFrames(), 0, 0x7ffffffe));
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    float* out[2] = { left.data(), right.data() };
    (void)direct->getFramesAsStereo(out, 0, frames);
    std::vector<float> decoded(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        decoded[2 * i] = left[i];
        decoded[2 * i + 1] = right[i];
    }

    // Each stand-in is one deck with its own source over the same file.
    std::vector<StandInResult> results(static_cast<std::size_t>(threads));
    std::vector<std::thread> decks;
    for (int t = 0; t < threads; ++t) {
        decks.emplace_back([&, t] {
            std::shared_ptr<ulvoAudioFormatReader> own(reader->clone());
            results[static_cast<std::size_t>(t)] = standIn(own, decoded, reads, 7u + static_cast<unsigned>(t));
        });
    }
    for (std::thread& d : decks)
        d.join();

    StandInResult total;
    for (const StandInResult& r : results) {
        total.mismatches += r.mismatches;
        total.notReady += r.notReady;
        total.reads += r.reads;
        total.worstReadUs = std::max(total.worstReadUs, r.worstReadUs);
        total.realtime.allocations += r.realtime.allocations;
        total.realtime.frees += r.realtime.frees;
        total.realtime.lockWaits += r.realtime.lockWaits;
        total.realtime.logCalls += r.realtime.logCalls;
    }
    const QJsonObject realtime { { "allocations", static_cast<double>(total.realtime.allocations) },
        { "frees", static_cast<double>(total.realtime.frees) },
        { "lockWaits", static_cast<double>(total.realtime.lockWaits) },
        { "logCalls", static_cast<double>(total.realtime.logCalls) } };
    const QJsonObject result { { "reads", static_cast<double>(total.reads) },
        { "mismatches", static_cast<double>(total.mismatches) }, { "notReady", static_cast<double>(total.notReady) },
        { "worstReadUs", total.worstReadUs }, { "realtime", realtime } };
    if (json) {
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputs("\n", stdout);
    } else {
        std::printf("reads %ld, mismatches %ld, not ready %ld, worst read %.1f us\n", total.reads, total.mismatches,
            total.notReady, total.worstReadUs);
    }
    return total.mismatches == 0 ? 0 : 1;
}

} // namespace enginetool
