// Saved loops: change rules, signals of regions and data, and the loop blob.
#include "support/peakrss.h"
#include "support/signalrecorder.h"

#include "trackdata/cues/loopdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{

using trackdatatest::SignalRecorder;

using Bytes = std::vector<unsigned char>;

Bytes bytesFromHex(const char* text)
{
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every signal of the data and of region `index`, region signals prefixed "region.".
void watchAll(SignalRecorder& recorder, LoopData& loops, uint32_t index)
{
    recorder.watch(&loops, &LoopData::changed, QStringLiteral("changed"));
    recorder.watch(&loops, &LoopData::nameChanged, QStringLiteral("nameChanged"));
    recorder.watch(&loops, &LoopData::colorChanged, QStringLiteral("colorChanged"));
    LoopRegion* region = loops.loopRegion(index);
    recorder.watch(region, &LoopRegion::nameChanged, QStringLiteral("region.nameChanged"));
    recorder.watch(region, &LoopRegion::inPositionChanged, QStringLiteral("region.inPositionChanged"));
    recorder.watch(region, &LoopRegion::outPositionChanged, QStringLiteral("region.outPositionChanged"));
    recorder.watch(region, &LoopRegion::isFilledChanged, QStringLiteral("region.isFilledChanged"));
    recorder.watch(region, &LoopRegion::colorChanged, QStringLiteral("region.colorChanged"));
    recorder.watch(region, &LoopRegion::isLockedChanged, QStringLiteral("region.isLockedChanged"));
}

TEST(LoopDataBlob, EightEmptyRegionsMake192LittleEndianBytes)
{
    const ulvo::refptr<LoopData> loops(new LoopData(8));
    const Bytes blob = loops->serialize();
    ASSERT_EQ(blob.size(), 192u);
    Bytes expected = bytesFromHex("0800000000000000");
    for (int i = 0; i < 8; ++i)
        expected = expected
            + bytesFromHex("00"
                           "000000000000f0bf"
                           "000000000000f0bf"
                           "0000"
                           "00000000");
    EXPECT_EQ(blob, expected);
}

TEST(LoopDataBlob, RegionPartIsNamePointsFlagsColour)
{
    LoopData loops(1);
    loops.setName(0, "Lp");
    loops.setLoopRegion(0, 1.0, 2.0, true);
    loops.setColor(0, QColor(0x11, 0x22, 0x33, 0x44));
    loops.lockLoop(0);
    const Bytes region = bytesFromHex("02") + Bytes { 'L', 'p' } + bytesFromHex("000000000000f03f")
        + bytesFromHex("0000000000000040") + bytesFromHex("0101") + bytesFromHex("44112233");
    EXPECT_EQ(loops.loopRegion(0)->serialize(), region);
    EXPECT_EQ(loops.serialize(), bytesFromHex("0100000000000000") + region) << "the lock is not stored";
}

TEST(LoopDataBlob, NameOf300BytesIsStoredAs255)
{
    LoopData loops(8);
    loops.setName(2, std::string(300, 'n'));
    const Bytes blob = loops.serialize();
    EXPECT_EQ(blob.size(), 192u + 255u);
    LoopData read(blob, 8);
    EXPECT_EQ(read.name(2), std::string(255, 'n'));
}

TEST(LoopDataBlob, RoundTripReproducesRegionsUnlocked)
{
    LoopData loops(8);
    for (uint32_t i = 0; i < 8; ++i) {
        loops.setName(i, "loop " + std::to_string(i));
        loops.setLoopIn(i, 100.0 * i);
        if (i % 2 == 0)
            loops.setLoopOut(i, 100.0 * i + 50.5);
        loops.setColor(i, QColor(i, 2 * i, 3 * i, 200));
        loops.lockLoop(i);
    }
    LoopData read(8);
    SignalRecorder recorder;
    recorder.watch(&read, &LoopData::changed, QStringLiteral("changed"));
    read.deserialize(loops.serialize(), 8);
    EXPECT_EQ(recorder.names(), QStringList { "changed" });
    EXPECT_EQ(read.serialize(), loops.serialize());
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(read.name(i), loops.name(i));
        EXPECT_EQ(read.loopIn(i), loops.loopIn(i));
        EXPECT_EQ(read.loopOut(i), loops.loopOut(i));
        EXPECT_EQ(read.loopInSet(i), true);
        EXPECT_EQ(read.loopOutSet(i), i % 2 == 0);
        EXPECT_EQ(read.color(i), loops.color(i));
        EXPECT_FALSE(read.isLoopLocked(i));
    }
}

TEST(LoopDataBlob, EmptyBlobChangesNothing)
{
    LoopData loops(8);
    loops.setLoopIn(0, 5.0);
    SignalRecorder recorder;
    recorder.watch(&loops, &LoopData::changed, QStringLiteral("changed"));
    loops.deserialize({}, 8);
    EXPECT_TRUE(recorder.names().isEmpty());
    EXPECT_EQ(loops.loopIn(0), 5.0);
    EXPECT_EQ(LoopData(Bytes(), 8).count(), 0u);
}

TEST(LoopDataBlob, AnotherCountThrowsAndKeepsTheRegions)
{
    LoopData loops(8);
    loops.setLoopIn(1, 3.0);
    LoopRegion* before = loops.loopRegion(1);
    try {
        loops.deserialize(LoopData(7).serialize(), 8);
        FAIL() << "no exception";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "Wrong number of loop regions in database");
    }
    EXPECT_EQ(loops.loopRegion(1), before);
    EXPECT_EQ(loops.loopIn(1), 3.0);
}

TEST(LoopDataBlob, EveryTruncationThrowsAndKeepsTheRegions)
{
    LoopData source(8);
    source.setName(7, "last");
    const Bytes blob = source.serialize();
    for (std::size_t length = 1; length < blob.size(); ++length) {
        LoopData loops(8);
        loops.setLoopOut(6, 9.0);
        SignalRecorder recorder;
        recorder.watch(&loops, &LoopData::changed, QStringLiteral("changed"));
        EXPECT_THROW(loops.deserialize(Bytes(blob.begin(), blob.begin() + length), 8), std::length_error) << length;
        EXPECT_EQ(loops.loopOut(6), 9.0) << length;
        EXPECT_TRUE(recorder.names().isEmpty()) << length;
    }
}

TEST(LoopDataBlob, RegionReadStopsAtTheEnd)
{
    const Bytes part = bytesFromHex("ff") + Bytes(10, 'a');
    LoopRegion region;
    const unsigned char* cursor = part.data();
    EXPECT_FALSE(region.deserialize(cursor, part.data() + part.size()));
    EXPECT_EQ(cursor, part.data());
    EXPECT_EQ(region.name(), "");
}

TEST(LoopDataBlob, CountOf2To62IsRefused)
{
    const Bytes blob = bytesFromHex("0000000000000040") + Bytes(23, 0);
    const trackdatatest::PeakRssWatch watch;
    LoopData loops(8);
    EXPECT_THROW(loops.deserialize(blob, 8), std::length_error);
    EXPECT_THROW(loops.deserialize(bytesFromHex("00000040") + Bytes(4, 0) + Bytes(23, 0), 1 << 30), std::length_error);
    EXPECT_EQ(loops.count(), 8u);
    EXPECT_LT(watch.growth(), 16ll << 20);
}

struct ChangeCase {
    const char* what;
    std::function<void(LoopData&)> before;
    std::function<void(LoopData&)> act;
    QStringList emitted;
};

TEST(LoopDataChanges, SettersEmitOnlyForRealChanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto nothing = [](LoopData&) {};
    const ChangeCase cases[] = {
        { "in point -1 on an unset region", nothing, [](LoopData& l) { l.setLoopIn(0, -1.0); }, {} },
        { "new in point", nothing, [](LoopData& l) { l.setLoopIn(0, 10.0); },
            { "region.inPositionChanged", "changed" } },
        { "same in point", [](LoopData& l) { l.setLoopIn(0, 10.0); }, [](LoopData& l) { l.setLoopIn(0, 10.0); }, {} },
        { "NaN in point, twice", [nan](LoopData& l) { l.setLoopIn(0, nan); },
            [nan](LoopData& l) { l.setLoopIn(0, nan); }, { "region.inPositionChanged", "changed" } },
        { "new out point", nothing, [](LoopData& l) { l.setLoopOut(0, 10.0); },
            { "region.outPositionChanged", "changed" } },
        { "unset an unset in point", nothing, [](LoopData& l) { l.unsetLoopIn(0); }, {} },
        { "unset a set out point", [](LoopData& l) { l.setLoopOut(0, 4.0); }, [](LoopData& l) { l.unsetLoopOut(0); },
            { "region.isFilledChanged", "changed" } },
        { "fill an empty region", nothing, [](LoopData& l) { l.setFilled(0, true); },
            { "region.isFilledChanged", "changed" } },
        { "unfill an empty region", nothing, [](LoopData& l) { l.setFilled(0, false); }, {} },
        { "same name", [](LoopData& l) { l.setName(0, "a"); }, [](LoopData& l) { l.setName(0, "a"); }, {} },
        { "new name", nothing, [](LoopData& l) { l.setName(0, "a"); }, { "region.nameChanged", "nameChanged" } },
        { "same colour", nothing, [](LoopData& l) { l.setColor(0, QColor(0, 0, 0, 0)); }, {} },
        { "new colour", nothing, [](LoopData& l) { l.setColor(0, QColor(1, 2, 3)); },
            { "region.colorChanged", "colorChanged" } },
        { "region stored unfilled", nothing, [](LoopData& l) { l.setLoopRegion(0, 1000.0, 5000.0, false); },
            { "region.inPositionChanged", "region.outPositionChanged", "region.isFilledChanged", "changed" } },
        { "same region", [](LoopData& l) { l.setLoopRegion(0, 1.0, 2.0, true); },
            [](LoopData& l) { l.setLoopRegion(0, 1.0, 2.0, true); }, {} },
        { "remove a half-made region", [](LoopData& l) { l.setLoopIn(0, 1.0); },
            [](LoopData& l) { l.removeLoopRegion(0); }, {} },
        { "remove a locked filled region",
            [](LoopData& l) {
                l.setLoopRegion(0, 1.0, 2.0, true);
                l.setName(0, "x");
                l.lockLoop(0);
            },
            [](LoopData& l) { l.removeLoopRegion(0); },
            { "region.isLockedChanged", "region.nameChanged", "nameChanged", "region.isFilledChanged",
                "region.isFilledChanged", "changed" } },
        { "lock", nothing, [](LoopData& l) { l.lockLoop(0); }, { "region.isLockedChanged", "changed" } },
        { "lock a locked region", [](LoopData& l) { l.lockLoop(0); }, [](LoopData& l) { l.lockLoop(0); }, {} },
        { "unlock an unlocked region", nothing, [](LoopData& l) { l.unlockLoop(0); }, {} },
        { "unlock", [](LoopData& l) { l.lockLoop(0); }, [](LoopData& l) { l.unlockLoop(0); },
            { "region.isLockedChanged", "changed" } },
    };
    for (const ChangeCase& c : cases) {
        LoopData loops(8);
        c.before(loops);
        SignalRecorder recorder;
        watchAll(recorder, loops, 0);
        c.act(loops);
        EXPECT_EQ(recorder.names(), c.emitted) << c.what;
    }
}

TEST(LoopDataChanges, UnfilledRegionKeepsBothPositionsUnset)
{
    LoopData loops(8);
    loops.setLoopRegion(3, 1000.0, 5000.0, false);
    EXPECT_EQ(loops.loopIn(3), 1000.0);
    EXPECT_EQ(loops.loopOut(3), 5000.0);
    EXPECT_FALSE(loops.loopInSet(3));
    EXPECT_FALSE(loops.loopOutSet(3));
    EXPECT_EQ(loops.loopSize(3), 0.0);
}

TEST(LoopDataChanges, RemoveKeepsTheColourAndClearKeepsHalfMadeRegions)
{
    LoopData loops(8);
    loops.setLoopRegion(0, 1.0, 2.0, true);
    loops.setColor(0, QColor(5, 6, 7));
    loops.setLoopIn(1, 9.0);
    loops.clearLoops();
    EXPECT_FALSE(loops.isFilled(0));
    EXPECT_EQ(loops.loopIn(0), -1.0);
    EXPECT_EQ(loops.color(0), QColor(5, 6, 7));
    EXPECT_TRUE(loops.loopInSet(1));
    EXPECT_EQ(loops.loopIn(1), 9.0);
}

TEST(LoopDataQueries, SizeValidityAndSanity)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in, out;
        bool filled;
        double size;
        bool valid, sane;
    };
    const Case cases[] = {
        { 100.0, 300.0, true, 200.0, true, true },
        { 300.0, 100.0, true, -200.0, true, true },
        { 100.0, inf, true, inf, false, false },
        { nan, 100.0, true, nan, false, false },
        { -1.0, -1.0, false, 0.0, false, true },
    };
    for (const Case& c : cases) {
        LoopData loops(8);
        if (c.filled)
            loops.setLoopRegion(0, c.in, c.out, true);
        const double size = loops.loopSize(0);
        if (std::isnan(c.size))
            EXPECT_TRUE(std::isnan(size));
        else
            EXPECT_EQ(size, c.size) << c.in << " " << c.out;
        EXPECT_EQ(loops.isValidLoopRegion(0), c.valid) << c.in << " " << c.out;
        EXPECT_EQ(loops.inAndOutSane(0), c.sane) << c.in << " " << c.out;
    }
}

TEST(LoopDataQueries, IndexPastTheEnd)
{
    LoopData loops(8);
    EXPECT_EQ(loops.loopRegion(8), nullptr);
    EXPECT_THROW(loops.name(8), std::out_of_range);
    EXPECT_THROW(loops.loopSize(8), std::out_of_range);
    EXPECT_THROW(loops.setLoopIn(8, 1.0), std::out_of_range);
    EXPECT_THROW(loops.removeLoopRegion(8), std::out_of_range);
    EXPECT_THROW(loops.lockLoop(8), std::out_of_range);
    EXPECT_THROW(loops.isLoopLocked(8), std::out_of_range);
}

TEST(LoopRegionSignals, OwnSettersEmitEveryCall)
{
    LoopRegion region;
    SignalRecorder recorder;
    recorder.watch(&region, &LoopRegion::nameChanged, QStringLiteral("nameChanged"));
    recorder.watch(&region, &LoopRegion::inPositionChanged, QStringLiteral("inPositionChanged"));
    recorder.watch(&region, &LoopRegion::isFilledChanged, QStringLiteral("isFilledChanged"));
    region.setName("");
    region.setName("");
    region.setLoopIn(-1.0);
    region.unsetLoopIn();
    EXPECT_EQ(recorder.names(), (QStringList { "nameChanged", "nameChanged", "inPositionChanged", "isFilledChanged" }));
    EXPECT_TRUE(region.lock());
    EXPECT_FALSE(region.lock());
}

} // namespace
