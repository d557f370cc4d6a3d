// Edits refuse what cannot make a grid and leave the grid as it was.
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/beatgrid/beatgridmutator.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

ulvo::refptr<BeatGrid> grid128()
{
    return ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 180.0 * 44100.0, 1000.0, 128.0, true));
}

} // namespace

TEST(BeatGridEdit, ConstructionFromUnusableValuesGivesTheDummyGrid)
{
    const QByteArray dummy = BeatGrid::createDummyBeatGrid()->serialize();
    const struct {
        const char* name;
        double rate, length, downbeat, tempo;
    } cases[] = {
        { "NaN rate", kNaN, 1e6, 0.0, 120.0 },
        { "zero rate", 0.0, 1e6, 0.0, 120.0 },
        { "negative rate", -44100.0, 1e6, 0.0, 120.0 },
        { "infinite length", 44100.0, kInfinity, 0.0, 120.0 },
        { "NaN downbeat", 44100.0, 1e6, kNaN, 120.0 },
        { "zero tempo", 44100.0, 1e6, 0.0, 0.0 },
        { "negative tempo", 44100.0, 1e6, 0.0, -128.0 },
        { "infinite tempo", 44100.0, 1e6, 0.0, kInfinity },
        { "beats beyond 32 bits", 44100.0, 1e15, 0.0, 128.0 },
        { "tempo of a denormal", 44100.0, 1e6, 0.0, 1e-310 },
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        const BeatGrid grid(c.rate, c.length, c.downbeat, c.tempo, true);
        EXPECT_EQ(grid.serialize(), dummy) << c.name;
        EXPECT_FALSE(grid.isValid()) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("using the dummy grid"))) << c.name;
    }
}

TEST(BeatGridEdit, RefusedEditsLeaveTheGridAsItWas)
{
    const struct {
        const char* name;
        std::function<void(BeatGrid&)> edit;
    } cases[] = {
        { "NaN tempo", [](BeatGrid& g) { g.setTempo(kNaN, true); } },
        { "zero tempo", [](BeatGrid& g) { g.setTempo(0.0, false); } },
        { "tempo with beats beyond 32 bits", [](BeatGrid& g) { g.setTempo(1e12, false); } },
        { "NaN downbeat move", [](BeatGrid& g) { g.moveDownbeat(kNaN); } },
        { "infinite downbeat move", [](BeatGrid& g) { g.moveDownbeat(-kInfinity); } },
        { "NaN insert", [](BeatGrid& g) { EXPECT_FALSE(g.insertAnchorAtBeatPosition(kNaN)); } },
        { "NaN delete", [](BeatGrid& g) { EXPECT_FALSE(g.deleteAnchorAtBeatPosition(kNaN)); } },
    };
    for (const auto& c : cases) {
        const ulvo::refptr<BeatGrid> grid = grid128();
        const QByteArray before = grid->serialize();
        testsupport::LogCapture log;
        c.edit(*grid);
        EXPECT_EQ(grid->serialize(), before) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("refused"))) << c.name;
    }
}

TEST(BeatGridEdit, TempoAndDownbeatEditsLeaveAnAnchoredGridAlone)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    ASSERT_TRUE(grid->insertAnchorAtBeatPosition(100.0));
    const QByteArray anchored = grid->serialize();
    for (const auto& edit : std::initializer_list<std::function<void()>> { [&] { grid->setTempo(100.0, true); },
             [&] { grid->moveDownbeat(1.0); },
             [&] {
                 BeatAnchorCollection anchors = grid->getBeatAnchorCollection();
                 EXPECT_FALSE(BeatGridMutator::setDownbeat(anchors, 5000.0, grid->trackLengthInSamples()));
                 EXPECT_EQ(anchors.currentAnchors(), grid->getBeatAnchorCollection().currentAnchors());
             } }) {
        testsupport::LogCapture log;
        edit();
        EXPECT_EQ(grid->serialize(), anchored);
        EXPECT_TRUE(log.contains(QStringLiteral("manual anchors")));
    }
    // Deleting the manual anchor makes tempo edits possible again.
    ASSERT_TRUE(grid->deleteAnchorAtBeatPosition(100.0));
    grid->setTempo(100.0, false);
    EXPECT_DOUBLE_EQ(grid->getMeanTempoInBpm(), 100.0);
}

TEST(BeatGridEdit, NormalNoChangesAreNotWarnings)
{
    const ulvo::refptr<BeatGrid> grid = grid128();
    const QByteArray before = grid->serialize();
    testsupport::LogCapture log;
    EXPECT_FALSE(grid->insertAnchorAtBeatPosition(-3.0));
    EXPECT_FALSE(grid->deleteAnchorAtBeatPosition(10.0));
    grid->moveDownbeat(10000.0); // past the track end
    EXPECT_EQ(grid->serialize(), before);
    EXPECT_TRUE(log.entries().empty());
}

TEST(BeatGridEdit, MutatorChecksTheCollectionItIsGiven)
{
    BeatAnchorCollection anchors;
    anchors.deleteAnchorAtIterator(anchors.getLastAnchorIterator()); // one anchor left: no grid
    testsupport::LogCapture log;
    EXPECT_FALSE(BeatGridMutator::setTempo(anchors, 120.0, 1000.0, 44100.0));
    EXPECT_FALSE(BeatGridMutator::insertAnchorAtPositionInBeats(anchors, 1.0));
    EXPECT_EQ(anchors.getNumberOfAnchors(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("fewer than two anchors")));
}

TEST(BeatGridEdit, CopiesThroughTheBlobAreIndependent)
{
    const ulvo::refptr<BeatGrid> shared = grid128();
    const ulvo::refptr<BeatGrid> copy(new BeatGrid(shared->serialize()));
    ASSERT_TRUE(copy->insertAnchorAtBeatPosition(50.0));
    copy->resetToInitialState();
    ASSERT_TRUE(copy->insertAnchorAtBeatPosition(60.0));
    EXPECT_FALSE(shared->isAnchored());
    EXPECT_TRUE(copy->isAnchored());
    EXPECT_EQ(copy->getBeatAnchorCollection().initialAnchors(), shared->getBeatAnchorCollection().initialAnchors());
}
