// Quick cues and the main cue: change rules, signals and the quick-cue blob.
#include "support/peakrss.h"
#include "support/signalrecorder.h"

#include "trackdata/cues/cuedata.h"

#include "ulvo/refcounted.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using trackdatatest::SignalRecorder;

void watchAll(SignalRecorder& recorder, CueData& cues)
{
    recorder.watch(&cues, &CueData::changed, QStringLiteral("changed"));
    recorder.watch(&cues, &CueData::nameChanged, QStringLiteral("nameChanged"));
    recorder.watch(&cues, &CueData::colorChanged, QStringLiteral("colorChanged"));
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

const QByteArray kMinusOneBigEndian = hex("bff0000000000000");

TEST(CueDataBlob, EightEmptyCuesMake129Bytes)
{
    const ulvo::refptr<CueData> cues(new CueData(8));
    const QByteArray blob = cues->serialize();
    ASSERT_EQ(blob.size(), 129);

    QByteArray expected = hex("0000000000000008");
    for (int i = 0; i < 8; ++i)
        expected += hex("00") + kMinusOneBigEndian + hex("00000000");
    expected += kMinusOneBigEndian + hex("00") + kMinusOneBigEndian;
    EXPECT_EQ(blob.toHex(), expected.toHex());
}

TEST(CueDataBlob, FieldsAreBigEndianInTableOrder)
{
    CueData cues(1);
    cues.setQuickCuePosition(0, 1.0);
    cues.setQuickCueName(0, "Ab");
    cues.setQuickCueColor(0, QColor(0x11, 0x22, 0x33, 0x44));
    cues.setMainCuePositionFromDeck(2.0, 0);
    cues.setMainCuePositionSetManually(true);
    cues.setInitialMainCuePosition(-1.0);
    const QByteArray expected = hex("0000000000000001") + hex("02") + "Ab" + hex("3ff0000000000000") + hex("44112233")
        + hex("4000000000000000") + hex("01") + kMinusOneBigEndian;
    EXPECT_EQ(cues.serialize().toHex(), expected.toHex());
}

TEST(CueDataBlob, NameLongerThan255BytesKeepsItsFirst255)
{
    CueData cues(8);
    const std::string longName(300, 'x');
    cues.setQuickCueName(3, longName);
    EXPECT_EQ(cues.quickCueName(3).size(), 300u) << "no limit in memory";
    const QByteArray blob = cues.serialize();
    EXPECT_EQ(blob.size(), 129 + 255);

    CueData read(8);
    read.deserialize(blob, 8);
    EXPECT_EQ(read.quickCueName(3), std::string(255, 'x'));
}

TEST(CueDataBlob, RoundTripReproducesEveryField)
{
    CueData cues(8);
    for (unsigned int i = 0; i < 8; ++i) {
        cues.setQuickCuePosition(i, 1000.5 * i);
        cues.setQuickCueName(i, "cue \xc3\xa9 " + std::to_string(i));
        cues.setQuickCueColor(i, QColor(10 * i, 20 * i, 30 * i, 255 - i));
    }
    cues.setMainCuePositionFromDeck(4410.25, 1);
    cues.setInitialMainCuePosition(12.0);
    cues.setMainCuePositionSetManually(true);

    CueData read(8);
    SignalRecorder recorder;
    watchAll(recorder, read);
    read.deserialize(cues.serialize(), 8);
    EXPECT_TRUE(recorder.names().isEmpty()) << "reading emits nothing";
    EXPECT_EQ(read.serialize(), cues.serialize());
    for (unsigned int i = 0; i < 8; ++i) {
        EXPECT_EQ(read.quickCuePosition(i), 1000.5 * i);
        EXPECT_EQ(read.quickCueName(i), cues.quickCueName(i));
        EXPECT_EQ(read.quickCueColor(i), QColor(10 * i, 20 * i, 30 * i, 255 - i));
    }
    EXPECT_EQ(read.mainCuePosition(), 4410.25);
    EXPECT_EQ(read.initialMainCuePosition(), 12.0);
    EXPECT_TRUE(read.mainCuePositionSetManually());
}

TEST(CueDataBlob, AnyNonZeroFlagByteReadsTrue)
{
    CueData cues(8);
    QByteArray blob = cues.serialize();
    blob[129 - 9] = char(0x7f);
    cues.deserialize(blob, 8);
    EXPECT_TRUE(cues.mainCuePositionSetManually());
}

TEST(CueDataBlob, AnotherCountThrowsAndKeepsTheCues)
{
    CueData seven(7);
    CueData cues(8);
    cues.setQuickCuePosition(2, 500.0);
    try {
        cues.deserialize(seven.serialize(), 8);
        FAIL() << "no exception";
    } catch (const std::length_error& error) {
        EXPECT_STREQ(error.what(), "Wrong number of quick cues in database");
    }
    EXPECT_EQ(cues.count(), 8u);
    EXPECT_EQ(cues.quickCuePosition(2), 500.0);
}

TEST(CueDataBlob, EveryTruncationThrowsAndKeepsTheCues)
{
    CueData source(8);
    source.setQuickCueName(0, "name");
    source.setQuickCuePosition(0, 1.0);
    const QByteArray blob = source.serialize();
    for (int length = 0; length < blob.size(); ++length) {
        CueData cues(8);
        cues.setQuickCuePosition(5, 77.0);
        EXPECT_THROW(cues.deserialize(blob.left(length), 8), std::length_error) << length;
        EXPECT_EQ(cues.quickCuePosition(5), 77.0) << length;
        EXPECT_EQ(cues.quickCueName(0), "") << length;
    }
}

TEST(CueDataBlob, NameLengthPastTheEndIsNotRead)
{
    // One cue whose name claims 255 bytes with only 3 present.
    const QByteArray blob = hex("0000000000000001") + hex("ff") + "abc";
    CueData cues(1);
    EXPECT_THROW(cues.deserialize(blob, 1), std::length_error);
}

TEST(CueDataBlob, CountOf2To62IsRefusedWithoutReserving)
{
    const QByteArray blob = hex("4000000000000000") + QByteArray(13, '\0');
    const trackdatatest::PeakRssWatch watch;
    CueData cues(8);
    EXPECT_THROW(cues.deserialize(blob, 8), std::length_error);
    EXPECT_THROW(cues.deserialize(hex("0000000040000000") + QByteArray(13, '\0'), 1 << 30), std::length_error)
        << "even when that many are expected";
    EXPECT_EQ(cues.count(), 8u);
    EXPECT_LT(watch.growth(), 16ll << 20);
}

struct PositionCase {
    double before;
    double after;
    bool emits;
};

TEST(CueDataChanges, PositionComparesFuzzily)
{
    const PositionCase cases[] = {
        { 1000.0, 1000.0000000001, false },
        { 1000.0, 1000.001, true },
        { -1.0, -1.0, false },
        { 0.0, 0.0, false },
        { 0.0, 1e-300, true },
        { -1.0, 0.0, true },
        { 44100.0, 44100.0, false },
    };
    for (const PositionCase& c : cases) {
        CueData cues(8);
        cues.setQuickCuePosition(1, c.before);
        SignalRecorder recorder;
        watchAll(recorder, cues);
        cues.setQuickCuePosition(1, c.after);
        EXPECT_EQ(recorder.names(), c.emits ? QStringList { "changed" } : QStringList()) << c.before << " " << c.after;
        EXPECT_EQ(cues.quickCuePosition(1), c.emits ? c.after : c.before);
    }
}

TEST(CueDataChanges, NameAndColourEmitOnlyForRealChanges)
{
    CueData cues(8);
    SignalRecorder recorder;
    watchAll(recorder, cues);
    cues.setQuickCueName(0, "");
    cues.setQuickCueColor(0, QColor(0, 0, 0, 0));
    EXPECT_TRUE(recorder.names().isEmpty());
    cues.setQuickCueName(0, "drop");
    cues.setQuickCueName(0, "drop");
    cues.setQuickCueColor(0, QColor(255, 0, 0));
    cues.setQuickCueColor(0, QColor(255, 0, 0, 255));
    EXPECT_EQ(recorder.names(), (QStringList { "nameChanged", "colorChanged" }));
    EXPECT_EQ(cues.quickCueColor(0), QColor(255, 0, 0));
}

TEST(CueDataChanges, NewCueIsTransparentBlack)
{
    CueData cues(8);
    const QColor color = cues.quickCueColor(7);
    EXPECT_TRUE(color.isValid());
    EXPECT_EQ(color.alpha(), 0);
    EXPECT_EQ(color.rgb() & 0xffffff, 0u);
    EXPECT_FALSE(cues.exists(7));
}

TEST(CueDataChanges, RemoveEmptiesASetCueAndKeepsItsColour)
{
    struct Case {
        double position;
        QStringList emitted;
    };
    const Case cases[] = {
        { -1.0, {} },
        { 100.0, { "nameChanged", "changed" } },
    };
    for (const Case& c : cases) {
        CueData cues(8);
        cues.setQuickCuePosition(4, c.position);
        cues.setQuickCueName(4, "named");
        cues.setQuickCueColor(4, QColor(1, 2, 3));
        SignalRecorder recorder;
        watchAll(recorder, cues);
        cues.removeQuickCue(4);
        EXPECT_EQ(recorder.names(), c.emitted) << c.position;
        EXPECT_EQ(cues.quickCuePosition(4), -1.0);
        EXPECT_EQ(cues.quickCueName(4), c.position == -1.0 ? "named" : "");
        EXPECT_EQ(cues.quickCueColor(4), QColor(1, 2, 3));
    }
}

TEST(CueDataChanges, ClearResetsEveryCueButNotTheMainCue)
{
    CueData cues(8);
    cues.setQuickCuePosition(0, 10.0);
    cues.setQuickCueColor(0, QColor(9, 9, 9));
    cues.setMainCuePositionFromDeck(300.0, 0);
    SignalRecorder recorder;
    watchAll(recorder, cues);
    cues.clearQuickCues();
    EXPECT_EQ(recorder.names(), (QStringList { "nameChanged", "changed" }));
    EXPECT_EQ(cues.count(), 8u);
    EXPECT_FALSE(cues.exists(0));
    EXPECT_EQ(cues.quickCueColor(0).alpha(), 0);
    EXPECT_EQ(cues.mainCuePosition(), 300.0);
}

TEST(CueDataChanges, IndexPastTheEndThrows)
{
    CueData cues(8);
    EXPECT_THROW(cues.quickCuePosition(8), std::out_of_range);
    EXPECT_THROW(cues.quickCueName(8), std::out_of_range);
    EXPECT_THROW(cues.quickCueColor(8), std::out_of_range);
    EXPECT_THROW(cues.exists(8), std::out_of_range);
    EXPECT_THROW(cues.setQuickCuePosition(8, 1.0), std::out_of_range);
    EXPECT_THROW(cues.setQuickCueName(8, "x"), std::out_of_range);
    EXPECT_THROW(cues.setQuickCueColor(8, QColor()), std::out_of_range);
    EXPECT_THROW(cues.removeQuickCue(8), std::out_of_range);
    EXPECT_EQ(CueData(0).count(), 0u);
}

struct MainCueCase {
    double stored;
    double given;
    bool moves;
};

TEST(CueDataMainCue, AlmostEqualTestDecidesWhetherItMoves)
{
    const MainCueCase cases[] = {
        { 100000.0, 100000.5, false },
        { 100000.0, 100002.0, true },
        { 0.0, -0.0, false },
        { 5.0, -5.0, true },
        { -1.0, -1.0, false },
        { -1.0, 0.0, true },
        { 0.0, 1e-17, false },
        { 1.0, 1.00001, false },
        { 1.0, 1.0001, true },
    };
    for (const MainCueCase& c : cases) {
        CueData cues(8);
        cues.setMainCuePositionFromDeck(c.stored, 0);
        QList<int> sources;
        QObject::connect(&cues, &CueData::mainCueChanged, [&sources](int source) { sources.append(source); });
        cues.setMainCuePositionFromDeck(c.given, 2);
        EXPECT_EQ(sources, c.moves ? QList<int> { 2 } : QList<int>()) << c.stored << " " << c.given;
        EXPECT_EQ(cues.mainCuePosition(), c.moves ? c.given : c.stored);
    }
}

TEST(CueDataMainCue, SettingFromTheDeckLeavesTheManualFlag)
{
    CueData cues(8);
    cues.setMainCuePositionSetManually(true);
    cues.setMainCuePositionFromDeck(50.0, 1);
    EXPECT_TRUE(cues.mainCuePositionSetManually());
}

TEST(CueDataMainCue, ResetReturnsToTheInitialCueAndAlwaysClearsTheFlag)
{
    struct Case {
        double initial;
        double current;
        QList<int> sources;
    };
    const Case cases[] = {
        { 200.0, 900.0, { -1 } },
        { 200.0, 200.0, {} },
    };
    for (const Case& c : cases) {
        CueData cues(8);
        cues.setInitialMainCuePosition(c.initial);
        cues.setMainCuePositionFromDeck(c.current, 0);
        cues.setMainCuePositionSetManually(true);
        QList<int> sources;
        QObject::connect(&cues, &CueData::mainCueChanged, [&sources](int source) { sources.append(source); });
        cues.resetToInitialMainCue();
        EXPECT_EQ(sources, c.sources);
        EXPECT_EQ(cues.mainCuePosition(), c.initial);
        EXPECT_FALSE(cues.mainCuePositionSetManually());
    }
}

TEST(CueDataMainCue, InitialCueAloneEmitsNothing)
{
    CueData cues(8);
    QList<int> sources;
    QObject::connect(&cues, &CueData::mainCueChanged, [&sources](int source) { sources.append(source); });
    cues.setInitialMainCuePosition(10.0);
    EXPECT_TRUE(sources.isEmpty());
    EXPECT_EQ(cues.mainCuePosition(), -1.0);
}

} // namespace
