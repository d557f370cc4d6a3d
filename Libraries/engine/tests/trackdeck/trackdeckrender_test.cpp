// The track deck's rendered samples, compared bit for bit with renders
// recorded from the frame-by-frame read: speeds 1, 0.97 and 1.5, reverse
// play, a loop whose edge is crossed many times, a jump, a stop, and a
// key-locked deck. A change to the read path that moves any sample by one
// bit changes the render's digest. Each render runs under a realtime scope.
// The digests hold for the baseline x86-64 build (no fused multiply-add); a
// build for another target or with contracted arithmetic records its own.

#include "trackdecktestsupport.h"

#include "engine/deck/position/loopmodifier.h"
#include "engine/deck/position/positionmodifierstack.h"

#include "ulvo/realtimescope.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>

using namespace trackdecktest;

namespace
{

constexpr long kFileFrames = 44100L * 12;

template <class T> void append(QByteArray& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 16-bit stereo WAV of noise over a sine (the same every run): every
// interpolated frame differs from its neighbours.
QString writeNoiseFile(const QTemporaryDir& folder)
{
    const QString path = folder.filePath("noise.wav");
    const auto frames = static_cast<std::uint32_t>(kFileFrames);
    QByteArray b;
    b.append("RIFF");
    append<std::uint32_t>(b, 36 + frames * 4);
    b.append("WAVEfmt ");
    append<std::uint32_t>(b, 16);
    append<std::uint16_t>(b, 1);
    append<std::uint16_t>(b, 2);
    append<std::uint32_t>(b, 44100);
    append<std::uint32_t>(b, 44100 * 4);
    append<std::uint16_t>(b, 4);
    append<std::uint16_t>(b, 16);
    b.append("data");
    append<std::uint32_t>(b, frames * 4);
    std::uint32_t x = 12345u;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double sine = 0.4 * std::sin(2.0 * M_PI * 441.0 * i / kRate);
        for (int c = 0; c < 2; ++c) {
            x = x * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.5;
            append<std::int16_t>(b, static_cast<std::int16_t>(std::lround((sine + noise) * 30000.0)));
        }
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size() ? path : QString();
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
    bool keyLock;
    double bpm;
    // Queued after the first blocks, with the blocks to render after it.
    std::function<bool(DeckRig&)> change;
    int blocksAfter;
    std::uint64_t digest;
    // What the change did, seen from the beat before and after it.
    std::function<bool(double before, double after, DeckRig&)> took;
};

} // namespace

TEST(TrackDeckRender, RendersMatchTheRecordedFrameByFrameRenders)
{
    const QTemporaryDir folder;
    const QString path = writeNoiseFile(folder);
    ASSERT_FALSE(path.isEmpty());
    const auto none = [](DeckRig&) { return true; };
    const auto forward = [](double before, double after, DeckRig&) { return after > before + 1.0; };
    const Row rows[] = {
        { "speed 1", false, 120.0, none, 60, 0xb81a11478dd6b787ull, forward },
        { "speed 0.97", false, 116.4, none, 60, 0xfab7e768c135cc2full, forward },
        { "speed 1.5", false, 180.0, none, 60, 0xd9a11ab59c4bb2b5ull, forward },
        { "reverse", false, 123.6,
            [](DeckRig& r) {
                return r.queue(std::make_unique<JumpEvents::Jump>(6.0))
                    && r.deck->setDirection(ulvoDj::PlayDirection::Backward);
            },
            80, 0x322a2ec1d286bebeull,
            [](double, double after, DeckRig&) { return after < 6.0 - 1.0 && after > 0.0; } },
        { "loop edge", false, 123.6,
            [](DeckRig& r) {
                std::unique_ptr<LoopEvents::CreateLoopAt> loop = LoopEvents::CreateLoopAt::create(2.0, 2.25);
                if (!loop)
                    return false;
                loop->jump = true;
                return r.queue(std::move(loop));
            },
            120, 0xf9138f6495f59af3ull,
            [](double, double after, DeckRig& r) {
                return r.deck->stack().loopModifier()->active() && after >= 2.0 && after < 2.25;
            } },
        { "jump", false, 123.6, [](DeckRig& r) { return r.queue(std::make_unique<JumpEvents::Jump>(13.37)); }, 60,
            0xc62e02caa87d3e4full, [](double, double after, DeckRig&) { return after > 13.37 && after < 20.0; } },
        { "stop", false, 123.6, [](DeckRig& r) { return r.queue(std::make_unique<PlaybackEvents::Stop>()); }, 60,
            0x9f9b47042879aa86ull,
            [](double before, double after, DeckRig& r) { return !r.deck->isPlaying() && after < before + 2.0; } },
        { "key lock", true, 116.4, none, 60, 0x2223b10f72be8ce3ull, forward },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeckRig rig;
        ASSERT_TRUE(rig.deck->setKeyLock(row.keyLock));
        ASSERT_TRUE(rig.load(trackOf(path, rig.formats)));
        ASSERT_TRUE(rig.play(row.bpm));
        Digest digest;
        std::vector<float> left;
        std::vector<float> right;
        ulvo::RealtimeScope::Counts counts;
        const auto render = [&](int n) {
            for (int b = 0; b < n; ++b) {
                {
                    ulvo::RealtimeScope scope;
                    rig.block();
                    counts.allocations += scope.counts().allocations;
                    counts.frees += scope.counts().frees;
                    counts.lockWaits += scope.counts().lockWaits;
                    counts.logCalls += scope.counts().logCalls;
                }
                digest.add(rig.left);
                digest.add(rig.right);
                if (b % 4 == 3)
                    rig.deck->idle();
            }
        };
        render(40);
        const double before = rig.deck->beatInfo().beat;
        ASSERT_TRUE(row.change(rig));
        render(row.blocksAfter);
        EXPECT_TRUE(row.took(before, rig.deck->beatInfo().beat, rig)) << before << " -> " << rig.deck->beatInfo().beat;
        EXPECT_EQ(hex(digest.value()), hex(row.digest));
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    }
}
