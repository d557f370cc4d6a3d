// The track deck's rendered samples, compared bit for bit with renders
// recorded from the frame-by-frame read: speeds 1, 0.97 and 1.5, reverse
// play, a loop whose edge is crossed many times, a jump, a jump to before the
// track, play through its end, a stop, and an 8-channel stem file. A change
// to the read path that moves any sample by one bit changes the render's
// digest. Each render runs under a realtime scope.
// The recorded digests hold the deck's own arithmetic only: the file's
// frames, the interpolation, the fades and the DC filter, for the baseline
// x86-64 build (no fused multiply-add); a build for another target or with
// contracted arithmetic records its own. Renders through the time stretcher
// (key lock) are not recorded: its output follows the stretching library's
// version and libm's CPU-specific functions. Those rows check the fader's
// state instead, that the stretched render differs from the unstretched one
// at the same tempo, and the recorded digest of the blocks before key lock
// comes on.

#include "trackdecktestsupport.h"

#include "playback/deck/position/loopmodifier.h"
#include "playback/deck/position/positionmodifierstack.h"
#include "playback/deck/stretch/elastiquefader.h"

#include "ulvo/realtimescope.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>

using namespace trackdecktest;

namespace
{

constexpr long kFileFrames = 44100L * 12;

template <class T> void append(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 16-bit WAV of noise over a sine (the same every run): every
// interpolated frame differs from its neighbours.
QString writeNoiseFile(const QTemporaryDir& folder, std::uint16_t channels)
{
    const QString path = folder.filePath(QString("noise%1.wav").arg(channels));
    const auto frames = static_cast<std::uint32_t>(kFileFrames);
    const std::uint32_t frameBytes = 2u * channels;
    QByteArray b;
    b.append("RIFF");
    append<std::uint32_t>(b, 36 + frames * frameBytes);
    b.append("WAVEfmt ");
    append<std::uint32_t>(b, 16);
    append<std::uint16_t>(b, 1);
    append<std::uint16_t>(b, channels);
    append<std::uint32_t>(b, 44100);
    append<std::uint32_t>(b, 44100 * frameBytes);
    append<std::uint16_t>(b, static_cast<std::uint16_t>(frameBytes));
    append<std::uint16_t>(b, 16);
    b.append("data");
    append<std::uint32_t>(b, frames * frameBytes);
    std::uint32_t x = 12345u;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double sine = 0.4 * std::sin(2.0 * M_PI * 441.0 * i / kRate);
        for (int c = 0; c < channels; ++c) {
            x = x * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.5;
            append<std::int16_t>(b, static_cast<std::int16_t>(std::lround((sine + noise) * 30000.0)));
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size())
        return {};
    f.close();
    if (channels == 2)
        return path;
    // The readers take a stem file as FLAC (lossless: the same samples).
    const QString flac = folder.filePath(QString("noise%1.flac").arg(channels));
    return QProcess::execute("sox", { path, flac }) == 0 ? flac : QString();
}

// FNV-1a over the bit patterns of the samples.
class Digest
{
public:
    void add(const std::vector<float>& samples)
    {
        for (const float s : samples) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &s, sizeof bits);
            for (int k = 0; k < 4; ++k) {
                m_value ^= (bits >> (8 * k)) & 0xffu;
                m_value *= 0x100000001b3ull;
            }
        }
    }
    std::uint64_t value() const noexcept { return m_value; }

private:
    std::uint64_t m_value = 0xcbf29ce484222325ull;
};

std::string hex(std::uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(16) << std::setfill('0') << v << "ull";
    return s.str();
}

struct Row {
    const char* name;
    std::uint16_t channels;
    bool keyLock;
    double bpm;
    // Queued after the first blocks, with the blocks to render after it.
    std::function<bool(DeckRig&)> change;
    int blocksAfter;
    // Of the blocks before the change and, unless key lock is on after it,
    // those after; 0: none recorded (key lock from the start, or a render
    // that differs from run to run).
    std::uint64_t digest;
    // A row whose whole render this one's must differ from, or null; a key
    // lock row (the stretcher's output after the change).
    const char* unlike;
    // What the change did, seen from the beat before and after it.
    std::function<bool(double before, double after, DeckRig&)> took;
};

} // namespace

bool faderIs(DeckRig& r, ElastiqueFader::State state)
{
    const std::shared_ptr<ElastiqueFader> fader = r.deck->beatAudioReader()->elastique();
    return fader && fader->state() == state;
}

TEST(TrackDeckRender, RendersMatchTheRecordedFrameByFrameRenders)
{
    const QTemporaryDir folder;
    const QString stereo = writeNoiseFile(folder, 2);
    ASSERT_TRUE(haveSox());
    const QString stems = writeNoiseFile(folder, 8);
    ASSERT_FALSE(stereo.isEmpty());
    ASSERT_FALSE(stems.isEmpty());
    const auto none = [](DeckRig&) { return true; };
    const auto forward = [](double before, double after, DeckRig&) { return after > before + 1.0; };
    const auto keyLock = [](bool on) { return [on](DeckRig& r) { return r.deck->setKeyLock(on); }; };
    const Row rows[] = {
        { "speed 1", 2, false, 120.0, none, 60, 0x4f18271e9ef76195ull, nullptr, forward },
        { "speed 0.97", 2, false, 116.4, none, 60, 0x01d5af610a15fde9ull, nullptr, forward },
        { "speed 1.5", 2, false, 180.0, none, 60, 0x4f774d853a7ddbc3ull, nullptr, forward },
        { "reverse", 2, false, 123.6,
            [](DeckRig& r) {
                return r.queue(std::make_unique<JumpEvents::Jump>(6.0))
                    && r.deck->setDirection(ulvoDj::PlayDirection::Backward);
            },
            80, 0xac2df92bd71077adull, nullptr,
            [](double, double after, DeckRig&) { return after < 6.0 - 1.0 && after > 0.0; } },
        { "loop edge", 2, false, 123.6,
            [](DeckRig& r) {
                std::unique_ptr<LoopEvents::CreateLoopAt> loop = LoopEvents::CreateLoopAt::create(2.0, 2.25);
                if (!loop)
                    return false;
                loop->jump = true;
                return r.queue(std::move(loop));
            },
            120, 0x455f8b136895b158ull, nullptr,
            [](double, double after, DeckRig& r) {
                return r.deck->stack().loopModifier()->active() && after >= 2.0 && after < 2.25;
            } },
        { "jump", 2, false, 123.6, [](DeckRig& r) { return r.queue(std::make_unique<JumpEvents::Jump>(13.37)); }, 60,
            0x0c3cfdab181b5c5cull, nullptr,
            [](double, double after, DeckRig&) { return after > 13.37 && after < 20.0; } },
        { "jump to before the track", 2, false, 123.6,
            [](DeckRig& r) { return r.queue(std::make_unique<JumpEvents::Jump>(-1.7)); }, 120, 0x539376a21f007cedull,
            nullptr, [](double, double after, DeckRig&) { return after > 0.5 && after < 2.0; } },
        // Play through the end: not recorded. Though the blocks near the end
        // are streamed before the jump, in some runs the first blocks after
        // it read silence until the loader has the block again (loader
        // timing); only that it reaches the end, within the realtime rules.
        { "through the end", 2, false, 123.6,
            [](DeckRig& r) {
                // The blocks near the end again streamed first: a render
                // faster than real time outruns the loaders after a jump.
                const std::shared_ptr<BeatAudioReaderBase> reader = r.deck->beatAudioReader();
                return testsupport::waitUntil([&] {
                    for (double b = 23.0; b < reader->lengthInBeats(); b += 0.25) {
                        if (!reader->isPositionStreamed(b))
                            return false;
                    }
                    return true;
                }) && r.queue(std::make_unique<JumpEvents::Jump>(23.3));
            },
            80, 0x0ull, nullptr, [](double, double after, DeckRig&) { return after > 23.99; } },
        { "stop", 2, false, 123.6, [](DeckRig& r) { return r.queue(std::make_unique<PlaybackEvents::Stop>()); }, 60,
            0x1cf1a5efa244fd4full, nullptr,
            [](double before, double after, DeckRig& r) { return !r.deck->isPlaying() && after < before + 2.0; } },
        { "stems at speed 0.97", 8, false, 116.4, none, 60, 0x8f0b6315932e262aull, nullptr, forward },
        { "stems with a jump", 8, false, 123.6,
            [](DeckRig& r) { return r.queue(std::make_unique<JumpEvents::Jump>(13.37)); }, 60, 0xa02a0e555d4eeb4full,
            nullptr, [](double, double after, DeckRig&) { return after > 13.37 && after < 20.0; } },
        { "key lock", 2, true, 116.4, none, 60, 0x0ull, "speed 0.97",
            [](double before, double after, DeckRig& r) {
                return after > before + 1.0 && faderIs(r, ElastiqueFader::State::Stretched);
            } },
        { "key lock on in play", 2, false, 116.4, keyLock(true), 60, 0x560d2070d889ebf9ull, "speed 0.97",
            [](double before, double after, DeckRig& r) {
                return after > before + 1.0 && faderIs(r, ElastiqueFader::State::Stretched);
            } },
        { "key lock off in play", 2, true, 116.4, keyLock(false), 60, 0x0ull, "speed 0.97",
            [](double before, double after, DeckRig& r) {
                return after > before + 1.0 && faderIs(r, ElastiqueFader::State::Unstretched);
            } },
    };
    std::map<std::string, std::uint64_t> wholeRenders;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeckRig rig;
        ASSERT_TRUE(rig.deck->setKeyLock(row.keyLock));
        ASSERT_TRUE(rig.load(trackOf(row.channels == 2 ? stereo : stems, rig.formats)));
        ASSERT_TRUE(rig.play(row.bpm));
        Digest recorded;
        Digest whole;
        std::vector<float> left;
        std::vector<float> right;
        ulvo::RealtimeScope::Counts counts;
        const auto render = [&](int n, bool record) {
            for (int b = 0; b < n; ++b) {
                {
                    ulvo::RealtimeScope scope;
                    rig.block();
                    counts.allocations += scope.counts().allocations;
                    counts.frees += scope.counts().frees;
                    counts.lockWaits += scope.counts().lockWaits;
                    counts.logCalls += scope.counts().logCalls;
                }
                if (record) {
                    recorded.add(rig.left);
                    recorded.add(rig.right);
                }
                whole.add(rig.left);
                whole.add(rig.right);
                if (b % 4 == 3)
                    rig.deck->idle();
            }
        };
        render(40, !row.keyLock);
        ASSERT_EQ(faderIs(rig, ElastiqueFader::State::Stretched), row.keyLock);
        const double before = rig.deck->beatInfo().beat;
        ASSERT_TRUE(row.change(rig));
        // The key-lock rows (those compared with an unstretched render): the
        // stretcher's output is in the blocks after the change, even once
        // key lock is off again (the DC filter carries it on).
        render(row.blocksAfter, row.unlike == nullptr);
        EXPECT_TRUE(row.took(before, rig.deck->beatInfo().beat, rig)) << before << " -> " << rig.deck->beatInfo().beat;
        if (row.digest != 0) {
            EXPECT_EQ(hex(recorded.value()), hex(row.digest));
        }
        if (row.unlike) {
            ASSERT_EQ(wholeRenders.count(row.unlike), 1u);
            EXPECT_NE(whole.value(), wholeRenders[row.unlike]) << "the same render as " << row.unlike;
        }
        wholeRenders[row.name] = whole.value();
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    }
}

// After a load the deck can build the next load's stretcher and start its
// streaming buffer's loader threads ahead; the next load takes both and
// plays, stretched with key lock, exactly as a deck with the same history
// that made its own in the load. Nothing it plays allocates on the audio
// thread.
TEST(TrackDeckRender, ALoadTakesTheStretcherAndLoadersMadeAheadAndPlaysAsWithItsOwn)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(haveSox());
    const QString first = writeNoiseFile(folder, 2);
    const QString second = makeFile(folder, "second.wav", 2, 3.0, { "sine", "440", "sine", "440" });
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const auto run = [&](bool ahead, std::vector<float>& output, ulvo::RealtimeScope::Counts& counts) {
        DeckRig rig;
        ASSERT_TRUE(rig.deck->setKeyLock(true));
        ASSERT_TRUE(rig.load(trackOf(first, rig.formats)));
        ASSERT_TRUE(rig.play(131.0));
        rig.blocks(40);
        ASSERT_TRUE(faderIs(rig, ElastiqueFader::State::Stretched));
        EXPECT_FALSE(rig.deck->holdsSpareStretcher());
        EXPECT_FALSE(rig.deck->holdsLoadersAhead());
        if (ahead) {
            rig.deck->prepareNextLoad();
            EXPECT_TRUE(rig.deck->holdsSpareStretcher());
            EXPECT_TRUE(rig.deck->holdsLoadersAhead());
        }
        ASSERT_TRUE(rig.load(trackOf(second, rig.formats)));
        EXPECT_FALSE(rig.deck->holdsSpareStretcher());
        EXPECT_FALSE(rig.deck->holdsLoadersAhead());
        EXPECT_EQ(rig.deck->loadersTakenAhead(), ahead ? 1u : 0u);
        ASSERT_TRUE(rig.play(116.4));
        for (int b = 0; b < 80; ++b) {
            {
                ulvo::RealtimeScope scope;
                rig.block();
                counts.allocations += scope.counts().allocations;
                counts.frees += scope.counts().frees;
                counts.lockWaits += scope.counts().lockWaits;
            }
            output.insert(output.end(), rig.left.begin(), rig.left.end());
            output.insert(output.end(), rig.right.begin(), rig.right.end());
            if (b % 4 == 3)
                rig.deck->idle();
        }
        EXPECT_TRUE(faderIs(rig, ElastiqueFader::State::Stretched));
    };
    std::vector<float> taken;
    std::vector<float> own;
    ulvo::RealtimeScope::Counts takenCounts;
    ulvo::RealtimeScope::Counts ownCounts;
    run(true, taken, takenCounts);
    run(false, own, ownCounts);
    ASSERT_EQ(taken.size(), own.size());
    // The new track plays: its tone, well above what lies beside it.
    EXPECT_GT(binLevel(own, own.size() / 2, 440.0), 10.0 * binLevel(own, own.size() / 2, 300.0));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < own.size(); ++i)
        differing += taken[i] != own[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(takenCounts.clean()) << takenCounts.allocations << " allocations, " << takenCounts.frees << " frees";
    EXPECT_TRUE(ownCounts.clean()) << ownCounts.allocations << " allocations, " << ownCounts.frees << " frees";
}

// A key change frees the stretcher built ahead at the old pitch: the next
// load builds its own, and the one built after it is at the new pitch, which
// the load after that takes.
TEST(TrackDeckRender, AKeyChangeDropsTheStretcherBuiltAheadAndTheNextIsBuiltAtIt)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(haveSox());
    const QString first = makeFile(folder, "first.wav", 2, 2.0, { "sine", "440", "sine", "440" });
    const QString second = makeFile(folder, "second.wav", 2, 2.0, { "sine", "330", "sine", "330" });
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    DeckRig rig;
    ASSERT_TRUE(rig.deck->setKeyLock(true));
    ASSERT_TRUE(rig.load(trackOf(first, rig.formats)));
    rig.deck->prepareNextLoad();
    ASSERT_TRUE(rig.deck->holdsSpareStretcher());
    EXPECT_DOUBLE_EQ(rig.deck->spareStretcherPitch(), 1.0);

    const double up = std::pow(2.0, 3.0 / 12.0);
    ASSERT_TRUE(rig.deck->setPitch(up));
    EXPECT_FALSE(rig.deck->holdsSpareStretcher()) << "the spare at the old pitch was kept";
    rig.blocks(4);
    ASSERT_TRUE(rig.load(trackOf(second, rig.formats)));
    EXPECT_EQ(rig.deck->stretchersTakenAhead(), 0u);

    rig.deck->prepareNextLoad();
    ASSERT_TRUE(rig.deck->holdsSpareStretcher());
    EXPECT_NEAR(rig.deck->spareStretcherPitch(), up, 1e-6);
    ASSERT_TRUE(rig.load(trackOf(first, rig.formats)));
    EXPECT_EQ(rig.deck->stretchersTakenAhead(), 1u);
    EXPECT_FALSE(rig.deck->holdsSpareStretcher());
}
