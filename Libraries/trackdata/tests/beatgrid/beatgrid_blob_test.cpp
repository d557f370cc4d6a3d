// Beat grid blobs are outside input: stored libraries, drives and peers.
#include "beatgrid/gridtestsupport.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridformaterror.h"

#include "testsupport/logcapture.h"
#include "testsupport/randombytes.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{

using gridtest::Anchors;
using gridtest::makeBlob;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

const Anchors kTwo = { BeatAnchor(-1000.0, 8, -4), BeatAnchor(7000.0, 0, 4) };

// Whether the byte at `offset` of a blob with that many initial anchors is
// the padding of an anchor record.
bool isPadding(int offset, int initialCount)
{
    const int currentRecords = 33 + 24 * initialCount;
    if (offset >= 25 && offset < currentRecords - 8)
        return (offset - 25) % 24 >= 20;
    return offset >= currentRecords && (offset - currentRecords) % 24 >= 20;
}

// Every query a deck, view or export makes, with finite arguments.
void queryEverything(const BeatGrid& grid, std::mt19937_64& random, bool withBeatList = true)
{
    std::uniform_real_distribution<double> near(-1e7, 1e8);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    for (int i = 0; i < 8; ++i) {
        const double wide = (random() % 2 ? 1.0 : -1.0) * std::pow(10.0, exponent(random));
        for (double position : { near(random), wide, 0.0 }) {
            grid.positionInBeatsToPositionInSamples(position);
            grid.positionInSamplesToPositionInBeats(position);
            grid.positionInBeatsToPositionInSeconds(position);
            grid.getBeatLengthAfterPositionInBeats(position);
            grid.getTempoInBpmAfterPositionInBeats(position);
            grid.getBeatIndexAtPosition(position);
            grid.getGridDiscontiuityCheckerForward(position)(position);
            grid.getGridDiscontiuityCheckerBackward(position)(position);
        }
    }
    grid.trackLengthInSeconds();
    grid.getFirstDownbeatPosition();
    grid.getFirstDownBeatOffsetInBeats();
    grid.getMeanTempoInBpm();
    grid.getNumberOfFullBeatsInTrack();
    if (withBeatList)
        grid.getBeatInfos(near(random), 280.0);
}

} // namespace

TEST(BeatGridBlob, RefusedBlobs)
{
    const Anchors decreasing = { BeatAnchor(7000.0, 8, -4), BeatAnchor(-1000.0, 0, 4) };
    const Anchors equalPositions = { BeatAnchor(0.0, 8, -4), BeatAnchor(0.0, 0, 4) };
    const Anchors beatsBackwards = { BeatAnchor(-1000.0, 8, 4), BeatAnchor(7000.0, 0, -4) };
    const Anchors countShort = { BeatAnchor(-1000.0, 7, -4), BeatAnchor(7000.0, 0, 4) };
    const Anchors countZero = { BeatAnchor(-1000.0, 0, 4), BeatAnchor(7000.0, 0, 4) };
    const Anchors nanFirst = { BeatAnchor(kNaN, 8, -4), BeatAnchor(7000.0, 0, 4) };
    const Anchors infiniteLast = { BeatAnchor(-1000.0, 8, -4), BeatAnchor(kInfinity, 0, 4) };
    const Anchors overflowingStretch = { BeatAnchor(-1.7e308, 1, -4), BeatAnchor(1.7e308, 0, -3) };
    const Anchors vanishingStretch = { BeatAnchor(0.0, 1, 0), BeatAnchor(4.9e-324, 0, 1) };
    const Anchors one = { BeatAnchor(0.0, 0, 0) };
    const Anchors extremeBeats = { BeatAnchor(0.0, 1, std::numeric_limits<std::int64_t>::min()),
        BeatAnchor(1.0, 0, std::numeric_limits<std::int64_t>::max()) };

    QByteArray hugeCount = makeBlob(44100.0, 1000.0, true, kTwo, kTwo);
    hugeCount.replace(17, 8,
        QByteArray::fromHex("00000100"
                            "00000000"));
    QByteArray negativeCount = makeBlob(44100.0, 1000.0, true, kTwo, kTwo);
    negativeCount.replace(17, 8,
        QByteArray::fromHex("FFFFFFFF"
                            "FFFFFFFE"));
    QByteArray oneRecordTooMany = makeBlob(44100.0, 1000.0, true, kTwo, kTwo);
    oneRecordTooMany.replace(oneRecordTooMany.size() - 48 - 8, 8, QByteArray::fromHex("0000000000000003"));

    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        { "empty", QByteArray() },
        { "header only", makeBlob(44100.0, 1000.0, true, kTwo, kTwo).left(17) },
        { "without current count", makeBlob(44100.0, 1000.0, true, kTwo, kTwo).left(25 + 48) },
        { "ends inside a record", makeBlob(44100.0, 1000.0, true, kTwo, kTwo).chopped(1) },
        { "zero sample rate", makeBlob(0.0, 1000.0, true, kTwo, kTwo) },
        { "negative sample rate", makeBlob(-44100.0, 1000.0, true, kTwo, kTwo) },
        { "NaN sample rate", makeBlob(kNaN, 1000.0, true, kTwo, kTwo) },
        { "infinite sample rate", makeBlob(kInfinity, 1000.0, true, kTwo, kTwo) },
        { "NaN track length", makeBlob(44100.0, kNaN, true, kTwo, kTwo) },
        { "count beyond the bytes", hugeCount },
        { "negative count", negativeCount },
        { "one record too many", oneRecordTooMany },
        { "one current anchor", makeBlob(44100.0, 1000.0, true, kTwo, one) },
        { "one initial anchor", makeBlob(44100.0, 1000.0, true, one, kTwo) },
        { "decreasing positions", makeBlob(44100.0, 1000.0, true, kTwo, decreasing) },
        { "equal positions", makeBlob(44100.0, 1000.0, true, kTwo, equalPositions) },
        { "beats backwards", makeBlob(44100.0, 1000.0, true, kTwo, beatsBackwards) },
        { "count short of the next anchor", makeBlob(44100.0, 1000.0, true, kTwo, countShort) },
        { "zero beats to the next anchor", makeBlob(44100.0, 1000.0, true, kTwo, countZero) },
        { "NaN first anchor", makeBlob(44100.0, 1000.0, true, kTwo, nanFirst) },
        { "infinite last anchor", makeBlob(44100.0, 1000.0, true, kTwo, infiniteLast) },
        { "stretch beyond the double range", makeBlob(44100.0, 1000.0, true, kTwo, overflowingStretch) },
        { "stretch of a denormal", makeBlob(44100.0, 1000.0, true, kTwo, vanishingStretch) },
        { "beat span beyond 64 bits", makeBlob(44100.0, 1000.0, true, kTwo, extremeBeats) },
        { "bad initial list", makeBlob(44100.0, 1000.0, true, countShort, kTwo) },
    };
    for (const auto& c : cases) {
        EXPECT_THROW(BeatGrid grid(c.blob), BeatGridFormatError) << c.name;

        testsupport::LogCapture log;
        const ulvo::refptr<BeatGrid> loaded = BeatGrid::fromBlobOrDummy(c.blob);
        EXPECT_EQ(loaded->serialize(), BeatGrid::createDummyBeatGrid()->serialize()) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("Beat grid refused"))) << c.name;

        // Reading over a grid that failed leaves it as it was.
        const ulvo::refptr<BeatGrid> existing(new BeatGrid(48000.0, 48000.0 * 60, 500.0, 100.0, true));
        const QByteArray before = existing->serialize();
        EXPECT_THROW(existing->fillByBeatDataChunk(c.blob), BeatGridFormatError) << c.name;
        EXPECT_EQ(existing->serialize(), before) << c.name;
    }
}

TEST(BeatGridBlob, ExtremeButWellFormedGridsAnswerEveryQuery)
{
    constexpr std::int64_t kMaxBeat = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMinBeat = std::numeric_limits<std::int64_t>::min();
    const Anchors tinyBeats = { BeatAnchor(0.0, 1, 0), BeatAnchor(1e-300, 0, 1) };
    const Anchors hugePositions = { BeatAnchor(-8e307, 1, -4), BeatAnchor(8e307, 0, -3) };
    const Anchors topBeats = { BeatAnchor(-10.0, 3, kMaxBeat - 3), BeatAnchor(10.0, 0, kMaxBeat) };
    const Anchors bottomBeats
        = { BeatAnchor(-10.0, 4000000000u, kMinBeat), BeatAnchor(10.0, 0, kMinBeat + 4000000000) };
    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        { "length beyond its beats", makeBlob(44100.0, 1e300, true, kTwo, tinyBeats) },
        { "huge positions", makeBlob(44100.0, -1e300, true, kTwo, hugePositions) },
        { "beats at the top of 64 bits", makeBlob(1e-300, 0.0, true, topBeats, topBeats) },
        { "beats at the bottom of 64 bits", makeBlob(1e300, 1e9, false, bottomBeats, bottomBeats) },
    };
    std::mt19937_64 random(1);
    for (const auto& c : cases) {
        const BeatGrid grid(c.blob);
        EXPECT_NO_THROW(queryEverything(grid, random, false)) << c.name;
        // Edits keep the grid well-formed or leave it alone.
        BeatGrid edited(c.blob);
        testsupport::LogCapture log;
        EXPECT_NO_THROW(edited.setTempo(120.0, true)) << c.name;
        EXPECT_NO_THROW(edited.moveDownbeat(1.5)) << c.name;
        EXPECT_NO_THROW(edited.insertAnchorAtBeatPosition(2.5)) << c.name;
        EXPECT_NO_THROW(edited.deleteAnchorAtBeatPosition(2.0)) << c.name;
        EXPECT_NO_THROW(queryEverything(BeatGrid(edited.serialize()), random, false)) << c.name;
    }
}

TEST(BeatGridBlob, CountOfZeroKeepsTheList)
{
    // A new grid keeps the default anchors.
    const BeatGrid fresh(makeBlob(44100.0, 1000.0, false, {}, kTwo));
    EXPECT_EQ(fresh.getBeatAnchorCollection().initialAnchors(), BeatAnchorCollection().initialAnchors());
    EXPECT_EQ(fresh.getBeatAnchorCollection().currentAnchors(), kTwo);

    // Read over a grid, both lists stay what they were.
    BeatGrid grid(makeBlob(44100.0, 1000.0, false, kTwo, kTwo));
    const Anchors other = { BeatAnchor(-500.0, 4, -4), BeatAnchor(1500.0, 0, 0) };
    grid.fillByBeatDataChunk(makeBlob(48000.0, 2000.0, true, other, {}));
    EXPECT_EQ(grid.getBeatAnchorCollection().initialAnchors(), other);
    EXPECT_EQ(grid.getBeatAnchorCollection().currentAnchors(), kTwo);
    EXPECT_EQ(grid.sampleRate(), 48000.0);
    EXPECT_EQ(grid.trackLengthInSamples(), 2000.0);
    EXPECT_TRUE(grid.isValid());
}

TEST(BeatGridBlob, PaddingAndTrailingBytesAreIgnored)
{
    const QByteArray padded = makeBlob(44100.0, 1000.0, true, kTwo, kTwo, '\x5A');
    const BeatGrid grid(padded + QByteArray("trailing"));
    EXPECT_EQ(grid.serialize(), makeBlob(44100.0, 1000.0, true, kTwo, kTwo));
}

TEST(BeatGridBlob, TenThousandRandomGridsRoundTrip)
{
    std::mt19937_64 random(23);
    for (int i = 0; i < 10000; ++i) {
        QByteArray blob;
        if (i % 2 == 0) {
            blob = gridtest::randomEditedGrid(random)->serialize();
        } else {
            const double rate = std::uniform_real_distribution<double>(8000.0, 192000.0)(random);
            const double length = std::uniform_real_distribution<double>(0.0, 1e8)(random);
            const int initial = std::uniform_int_distribution<int>(2, 12)(random);
            const int current = std::uniform_int_distribution<int>(2, 64)(random);
            blob = makeBlob(rate, length, random() % 2 == 0, gridtest::randomAnchorList(random, initial),
                gridtest::randomAnchorList(random, current), static_cast<char>(random()));
        }
        const ulvo::refptr<BeatGrid> grid(new BeatGrid(blob));
        const QByteArray written = grid->serialize();
        ASSERT_EQ(written.size(), blob.size());
        const BeatGrid again(written);
        ASSERT_EQ(again.serialize(), written) << i;
        // Byte for byte but the padding of each record.
        const int initialCount = static_cast<int>(grid->getBeatAnchorCollection().initialAnchors().size());
        for (int offset = 0; offset < blob.size(); ++offset) {
            if (isPadding(offset, initialCount))
                continue;
            ASSERT_EQ(written[offset], blob[offset]) << "grid " << i << " offset " << offset;
        }
        ASSERT_NO_THROW(queryEverything(*grid, random, i % 10 == 0)) << i;
    }
}

TEST(BeatGridBlob, RandomAndTruncatedBlobsNeverCrash)
{
    std::mt19937_64 random(2323);
    int accepted = 0;
    const auto tryBlob = [&](const QByteArray& blob) {
        try {
            const BeatGrid grid(blob);
            ++accepted;
            queryEverything(grid, random, false);
        } catch (const BeatGridFormatError&) {
        }
    };
    for (unsigned seed = 0; seed < 2000; ++seed)
        tryBlob(testsupport::randomBytes(static_cast<int>(seed % 400), seed));
    for (int i = 0; i < 200; ++i) {
        const QByteArray valid = gridtest::randomEditedGrid(random)->serialize();
        for (int length = 0; length <= valid.size(); ++length)
            tryBlob(valid.left(length));
        for (int flips = 0; flips < 20; ++flips) {
            QByteArray mutated = valid;
            mutated[static_cast<int>(random() % valid.size())] = static_cast<char>(random());
            tryBlob(mutated);
        }
    }
    EXPECT_GT(accepted, 200); // the whole blobs at least
}
