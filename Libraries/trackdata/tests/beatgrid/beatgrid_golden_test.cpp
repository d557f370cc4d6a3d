// The reference cases of the beat grid: the dummy grid, a 128 BPM grid of a
// three-minute track and the edits made to it.
#include "beatgrid/gridtestsupport.h"

#include "trackdata/beatgrid/beatdomainresolver.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridmutator.h"
#include "trackdata/beatgrid/nancast.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace
{

using gridtest::Anchors;

constexpr double kRate = 44100.0;
constexpr double kLength = 180.0 * 44100.0;
constexpr double kBeatLength = 20671.875; // 128 BPM at 44.1 kHz
const Anchors k128Anchors = { BeatAnchor(-81687.5, 388, -4), BeatAnchor(kLength + 1000.0, 0, 384) };

ulvo::refptr<BeatGrid> grid128(double downbeat = 1000.0)
{
    return ulvo::refptr<BeatGrid>(new BeatGrid(kRate, kLength, downbeat, 128.0, true));
}

void expectAnchors(const Anchors& actual, const Anchors& expected, const std::string& name)
{
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(actual[i].samplePosition, expected[i].samplePosition) << name << " anchor " << i;
        EXPECT_EQ(actual[i].beatPosition, expected[i].beatPosition) << name << " anchor " << i;
        EXPECT_EQ(actual[i].beatsToNextAnchor, expected[i].beatsToNextAnchor) << name << " anchor " << i;
    }
}

} // namespace

TEST(BeatGridGolden, DummyGridBlobByteForByte)
{
    const ulvo::refptr<BeatGrid> dummy = BeatGrid::createDummyBeatGrid();
    const Anchors anchors = { BeatAnchor(-88200.0, 5, -4), BeatAnchor(22050.0, 0, 1) };
    expectAnchors(dummy->getBeatAnchorCollection().currentAnchors(), anchors, "current");
    expectAnchors(dummy->getBeatAnchorCollection().initialAnchors(), anchors, "initial");
    EXPECT_EQ(dummy->sampleRate(), 44100.0);
    EXPECT_EQ(dummy->trackLengthInSamples(), 0.1);
    EXPECT_FALSE(dummy->isValid());
    EXPECT_EQ(dummy->getFirstDownbeatPosition(), 0.0);

    const QByteArray records = QByteArray::fromHex("00000000"
                                                   "8088F5C0"
                                                   "FCFFFFFFFFFFFFFF"
                                                   "05000000"
                                                   "00000000"
                                                   "00000000"
                                                   "8088D540"
                                                   "0100000000000000"
                                                   "00000000"
                                                   "00000000");
    const QByteArray expected = QByteArray::fromHex("40E5888000000000"
                                                    "3FB999999999999A"
                                                    "00"
                                                    "0000000000000002")
        + records + QByteArray::fromHex("0000000000000002") + records;
    const QByteArray blob = dummy->serialize();
    EXPECT_EQ(blob.size(), 129);
    EXPECT_EQ(blob.toHex(), expected.toHex());

    const std::vector<BeatInfo> beats = dummy->getBeatInfos(0.0, 280.0);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].position, 0.0);
    EXPECT_EQ(beats[0].barIndex, 1);
}

TEST(BeatGridGolden, ThreeMinutesAt128Bpm)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    expectAnchors(grid->getBeatAnchorCollection().currentAnchors(), k128Anchors, "current");
    expectAnchors(grid->getBeatAnchorCollection().initialAnchors(), k128Anchors, "initial");
    EXPECT_TRUE(grid->isValid());
    EXPECT_FALSE(grid->isAnchored());
    EXPECT_EQ(grid->getFirstDownbeatPosition(), 1000.0);
    EXPECT_EQ(grid->getBeatLengthAfterPositionInBeats(10.0), kBeatLength);
    EXPECT_DOUBLE_EQ(grid->getMeanTempoInBpm(), 128.0);
    EXPECT_DOUBLE_EQ(grid->getTempoInBpmAfterPositionInBeats(0.0), 128.0);
    EXPECT_EQ(grid->getNumberOfFullBeatsInTrack(), 383u);
    EXPECT_EQ(grid->trackLengthInSeconds(), 180.0);
    EXPECT_DOUBLE_EQ(grid->getFirstDownBeatOffsetInBeats(), 1000.0 / kBeatLength);
    EXPECT_DOUBLE_EQ(grid->positionInBeatsToPositionInSeconds(4.0), (1000.0 + 4 * kBeatLength) / kRate);

    const std::vector<BeatInfo> beats = grid->getBeatInfos(0.0, 280.0);
    ASSERT_EQ(beats.size(), 384u);
    EXPECT_EQ(beats.front().position, 1000.0);
    EXPECT_EQ(beats.front().absoluteBeatIndex, 0u);
    EXPECT_EQ(beats.front().beatIndexInBar, 0u);
    EXPECT_EQ(beats.front().barIndex, 1);
    EXPECT_FALSE(beats.front().isManualAnchor);
    EXPECT_EQ(beats[4].position, 83687.5);
    EXPECT_TRUE(beats[4].isDownbeat());
    EXPECT_EQ(beats[4].barIndex, 2);
    EXPECT_EQ(beats.back().absoluteBeatIndex, 383u);
    EXPECT_EQ(beats.back().beatIndexInBar, 3u);
    EXPECT_EQ(beats.back().barIndex, 96);
    for (const BeatInfo& beat : beats) {
        EXPECT_NE(beat.barIndex, 0);
        EXPECT_FALSE(beat.isManualAnchor);
    }
}

TEST(BeatGridGolden, EditsOfTheThreeMinuteGrid)
{
    const double inserted = 1000.0 + 100.3 * kBeatLength;
    const double roundedUp = 1000.0 + 99.5 * kBeatLength;
    // A manual anchor changes the first stretch's tempo, and so where beat 0 lies.
    const auto beatZero = [](double anchor) { return -81687.5 + 4.0 * (anchor + 81687.5) / 104.0; };
    const struct {
        const char* name;
        std::function<void(BeatGrid&)> edit;
        Anchors expected;
        double firstDownbeat;
    } cases[] = {
        { "setTempo(120)", [](BeatGrid& g) { g.setTempo(120.0, false); },
            { BeatAnchor(-87200.0, 364, -4), BeatAnchor(kLength + 1000.0, 0, 360) }, 1000.0 },
        { "moveDownbeat(1)", [](BeatGrid& g) { g.moveDownbeat(1.0); },
            { BeatAnchor(-61015.625, 387, -4), BeatAnchor(kLength + 1000.0, 0, 383) }, 21671.875 },
        { "insert(100.3)", [](BeatGrid& g) { EXPECT_TRUE(g.insertAnchorAtBeatPosition(100.3)); },
            { BeatAnchor(-81687.5, 104, -4), BeatAnchor(inserted, 284, 100), BeatAnchor(kLength + 1000.0, 0, 384) },
            beatZero(inserted) },
        { "insert(99.5) rounds to beat 100", [](BeatGrid& g) { EXPECT_TRUE(g.insertAnchorAtBeatPosition(99.5)); },
            { BeatAnchor(-81687.5, 104, -4), BeatAnchor(roundedUp, 284, 100), BeatAnchor(kLength + 1000.0, 0, 384) },
            beatZero(roundedUp) },
        { "insert, delete(104.5), delete(104.0)",
            [](BeatGrid& g) {
                EXPECT_TRUE(g.insertAnchorAtBeatPosition(100.3));
                EXPECT_FALSE(g.deleteAnchorAtBeatPosition(104.5));
                EXPECT_TRUE(g.isAnchored());
                EXPECT_TRUE(g.deleteAnchorAtBeatPosition(104.0));
            },
            k128Anchors, 1000.0 },
        { "insert on an anchor's beat", [](BeatGrid& g) { EXPECT_FALSE(g.insertAnchorAtBeatPosition(384.2)); },
            k128Anchors, 1000.0 },
        { "insert before the track", [](BeatGrid& g) { EXPECT_FALSE(g.insertAnchorAtBeatPosition(-2.0)); }, k128Anchors,
            1000.0 },
        { "delete without manual anchors", [](BeatGrid& g) { EXPECT_FALSE(g.deleteAnchorAtBeatPosition(10.0)); },
            k128Anchors, 1000.0 },
        { "downbeat after the track end", [](BeatGrid& g) { g.moveDownbeat((kLength + 4000.0) / kBeatLength); },
            k128Anchors, 1000.0 },
    };
    for (const auto& c : cases) {
        const ulvo::refptr<BeatGrid> grid = grid128();
        c.edit(*grid);
        expectAnchors(grid->getBeatAnchorCollection().currentAnchors(), c.expected, c.name);
        expectAnchors(grid->getBeatAnchorCollection().initialAnchors(), k128Anchors, c.name);
        EXPECT_DOUBLE_EQ(grid->getFirstDownbeatPosition(), c.firstDownbeat) << c.name;
        grid->resetToInitialState();
        expectAnchors(grid->getBeatAnchorCollection().currentAnchors(), k128Anchors, c.name);
    }
}

TEST(BeatGridGolden, DownbeatTwoBarsIn)
{
    const ulvo::refptr<BeatGrid> grid = grid128(200000.0);
    EXPECT_EQ(grid->getFirstDownbeatPosition(), 34625.0);
    EXPECT_EQ(grid->getBeatAnchorCollection().currentAnchors().front().samplePosition, -48062.5);
    EXPECT_EQ(grid->getBeatAnchorCollection().currentAnchors().front().beatPosition, -4);
}

TEST(BeatGridGolden, TempoSetAsInitialState)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    grid->setTempo(120.0, true);
    grid->moveDownbeat(2.0);
    grid->resetToInitialState();
    expectAnchors(grid->getBeatAnchorCollection().currentAnchors(),
        { BeatAnchor(-87200.0, 364, -4), BeatAnchor(kLength + 1000.0, 0, 360) }, "reset");
}

TEST(BeatGridGolden, ManualAnchorInTheBeatList)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(100.3));
    EXPECT_TRUE(grid->isAnchored());
    const double anchor = grid->getBeatAnchorCollection().currentAnchors()[1].samplePosition;

    int marked = 0;
    for (const BeatInfo& beat : grid->getBeatInfos(0.0, 280.0)) {
        EXPECT_NE(beat.barIndex, 0);
        if (!beat.isManualAnchor)
            continue;
        ++marked;
        EXPECT_EQ(beat.position, anchor);
        EXPECT_EQ(beat.barIndex, 26);
        EXPECT_TRUE(beat.isDownbeat());
    }
    EXPECT_EQ(marked, 1);

    // A position on the manual anchor belongs to the stretch that starts there.
    EXPECT_EQ(grid->positionInBeatsToPositionInSamples(100.0), anchor);
    const double secondStretch = (kLength + 1000.0 - anchor) / 284.0;
    EXPECT_EQ(grid->getBeatLengthAfterPositionInBeats(100.0), secondStretch);
    EXPECT_NE(grid->getBeatLengthAfterPositionInBeats(99.9), secondStretch);
    EXPECT_DOUBLE_EQ(grid->getTempoInBpmAfterPositionInBeats(100.0), kRate * 60.0 / secondStretch);
}

TEST(BeatGridGolden, ConversionsExtrapolateBeyondTheAnchors)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    EXPECT_DOUBLE_EQ(grid->positionInBeatsToPositionInSamples(-10.0), 1000.0 - 10.0 * kBeatLength);
    EXPECT_DOUBLE_EQ(grid->positionInBeatsToPositionInSamples(500.0), 1000.0 + 500.0 * kBeatLength);
    EXPECT_DOUBLE_EQ(grid->positionInSamplesToPositionInBeats(-1e6), (-1e6 - 1000.0) / kBeatLength);
    EXPECT_DOUBLE_EQ(grid->positionInSamplesToPositionInBeats(1e8), (1e8 - 1000.0) / kBeatLength);
}

TEST(BeatGridGolden, SnappingToWholeBeats)
{
    const struct {
        double raw;
        double snapped;
    } cases[] = {
        { 0.9999999999999999, 1.0 },
        { -0.9999999999999999, -0.9999999999999999 },
        { 0.0, 0.0 },
        { 0.5, 0.5 },
        { 1234.0000000000002, 1234.0 },
        { 1234.0001, 1234.0001 },
        { 4294967296.0, 4294967296.0 }, // a whole number beyond 32 bits stays as it is
        { 1e300, 1e300 },
        { -1e300, -1e300 },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BeatDomainResolver::snap(c.raw), c.snapped) << c.raw;
    EXPECT_THROW(BeatDomainResolver::snap(std::numeric_limits<double>::quiet_NaN()), ulvo::nan_cast);

    const ulvo::refptr<BeatGrid> grid = grid128();
    EXPECT_EQ(grid->positionInSamplesToPositionInBeats(1000.0 + kBeatLength * 0.9999999999999999), 1.0);
}

TEST(BeatGridGolden, NonFiniteInputThrowsNanCast)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    for (double value : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        EXPECT_THROW(grid->positionInBeatsToPositionInSamples(value), ulvo::nan_cast);
        EXPECT_THROW(grid->positionInSamplesToPositionInBeats(value), ulvo::nan_cast);
    }
    try {
        grid->positionInBeatsToPositionInSamples(std::numeric_limits<double>::quiet_NaN());
    } catch (const boost::numeric::bad_numeric_cast& error) {
        EXPECT_STREQ(error.what(), "bad numeric conversion: cast from NaN");
    }
}

TEST(BeatGridGolden, BeatIndexAndBarNumbers)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    EXPECT_EQ(grid->getBeatIndexAtPosition(-5.0), 0);
    EXPECT_EQ(grid->getBeatIndexAtPosition(-1e300), 0);
    EXPECT_EQ(grid->getBeatIndexAtPosition(0.0), 0);
    EXPECT_EQ(grid->getBeatIndexAtPosition(1000.0 + 2.5 * kBeatLength), 2);

    // Bar 1 is the bar whose downbeat is nearest to the reference position.
    const std::vector<BeatInfo> late = grid->getBeatInfos(1000.0 + 10 * 4 * kBeatLength, 280.0);
    EXPECT_EQ(late.front().barIndex, -10);
    EXPECT_EQ(late[9 * 4].barIndex, -1);
    EXPECT_EQ(late[10 * 4].barIndex, 1);
    for (const BeatInfo& beat : late)
        EXPECT_NE(beat.barIndex, 0);

    // The cap limits each stretch: 0 whole minutes plus one at 10 BPM is 15 beats.
    const ulvo::refptr<BeatGrid> shortGrid(new BeatGrid(kRate, 30.0 * kRate, 0.0, 128.0, true));
    EXPECT_EQ(shortGrid->getBeatInfos(0.0, 10.0).size(), 15u - 4u);
}

TEST(BeatGridGolden, DiscontinuityCheckers)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(100.0));

    const GridDiscontinuityChecker lastStretch = grid->getGridDiscontiuityCheckerForward(150.0);
    const GridDiscontinuityChecker firstStretch = grid->getGridDiscontiuityCheckerForward(50.0);
    const GridDiscontinuityChecker fromStart = grid->getGridDiscontiuityCheckerBackward(0.0);
    const GridDiscontinuityChecker beforeStart = grid->getGridDiscontiuityCheckerBackward(-3.0);
    const GridDiscontinuityChecker back = grid->getGridDiscontiuityCheckerBackward(150.0);
    // Below the first manual anchor, and on it, the next boundary down is
    // beat 0 (the first anchor lies a bar before the track).
    const GridDiscontinuityChecker backInFirstStretch = grid->getGridDiscontiuityCheckerBackward(50.0);
    const GridDiscontinuityChecker backOnAnchor = grid->getGridDiscontiuityCheckerBackward(100.0);
    for (double beats : { -1e9, -4.0, -0.5, 0.0, 0.5, 99.9, 100.0, 384.0, 1e9 }) {
        EXPECT_FALSE(lastStretch(beats)) << beats;
        EXPECT_FALSE(fromStart(beats)) << beats;
        EXPECT_FALSE(beforeStart(beats)) << beats;
        EXPECT_EQ(firstStretch(beats), beats >= 100.0) << beats;
        EXPECT_EQ(back(beats), beats <= 100.0) << beats;
        EXPECT_EQ(backInFirstStretch(beats), beats <= 0.0) << beats;
        EXPECT_EQ(backOnAnchor(beats), beats <= 0.0) << beats;
    }
}

TEST(BeatGridGolden, AnchoredFromThreeAnchorsOn)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    EXPECT_FALSE(grid->isAnchored());
    EXPECT_TRUE(BeatDomainResolver::isGridEquidistant(grid->getBeatAnchorCollection()));
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(50.0));
    EXPECT_TRUE(grid->isAnchored());
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(150.0));
    EXPECT_TRUE(grid->isAnchored());
    EXPECT_FALSE(BeatDomainResolver::isGridEquidistant(grid->getBeatAnchorCollection()));
}

TEST(BeatGridGolden, ClosestManualAnchor)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(100.0));
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(110.0));
    const BeatAnchorCollection anchors = grid->getBeatAnchorCollection();
    const struct {
        double beats;
        std::int64_t anchor;
    } cases[] = { { -20.0, 100 }, { 104.0, 100 }, { 105.0, 100 }, { 105.5, 110 }, { 300.0, 110 } };
    for (const auto& c : cases)
        EXPECT_EQ(anchors.getClosestManualAnchorAtBeatPosition(c.beats)->beatPosition, c.anchor) << c.beats;
    const BeatAnchorCollection plain = grid128()->getBeatAnchorCollection();
    EXPECT_TRUE(plain.isInvalidAnchorIterator(plain.getClosestManualAnchorAtBeatPosition(10.0)));
}

TEST(BeatGridGolden, UnitConversions)
{
    EXPECT_DOUBLE_EQ(BeatDomainResolver::bpmToFramesPerBeat(128.0, kRate), kBeatLength);
    EXPECT_DOUBLE_EQ(BeatDomainResolver::bpmToBeatsPerFrame(128.0, kRate), 1.0 / kBeatLength);
    EXPECT_DOUBLE_EQ(BeatDomainResolver::framesPerBeatToBpm(kBeatLength, kRate), 128.0);
    EXPECT_DOUBLE_EQ(BeatDomainResolver::beatsPerFrameToBpm(1.0 / kBeatLength, kRate), 128.0);
    EXPECT_EQ(BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(100.0, 0.0), -100.0);
    EXPECT_EQ(BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(100.0, -0.0), -100.0);
    EXPECT_EQ(BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(100.0, 250.0), -50.0);
    EXPECT_EQ(BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(100.0, -250.0), -50.0);
    EXPECT_EQ(BeatGridMutator::wrapPositionIntoFirstBarBeforeTrack(100.0, -100.0), -100.0);
}
