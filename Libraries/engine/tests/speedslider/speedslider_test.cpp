#include "speedslidertestsupport.h"

#include "engine/deck/deckcontrol.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using speedslidertest::Rig;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FaderCase {
    const char* name;
    bool loaded;
    int rangeIndex; // selected before the fader moves
    float fader; // the interface moves the fader here
    double requestedBpm; // then setCurrentBPM with this (0: none)
    int expectedRangeIndex;
    float expectedFader;
    double expectedMultiplier;
    float expectedSpeedState;
};

// Records, in order, which watched properties announced a change.
class AnnouncementLog : public Property::Observer, public ulvo::refcounted
{
public:
    ~AnnouncementLog() override
    {
        for (const ulvo::refptr<Property>& property : m_watched)
            property->removeObserver(this);
    }
    void watch(const ulvo::refptr<Property>& property)
    {
        m_watched.push_back(property);
        property->addObserver(this);
        paths.clear(); // registering announces the present state
    }
    void stateChanged(Property* property) override { paths.push_back(property->path()); }

    std::vector<std::string> paths;

private:
    std::vector<ulvo::refptr<Property>> m_watched;
};

// What a peer receives: each message's kind, path and state, in order.
class PeerLog : public PipeWriterInterface
{
public:
    struct Message {
        std::int32_t type;
        std::string path;
        QByteArray state;
    };
    void write(const char* data, int length) override
    {
        // size, kind, path length, path, state type, state size, state bytes
        const QByteArray bytes(data, length);
        const auto int32At = [&bytes](int offset) {
            std::int32_t value = 0;
            if (offset + 4 <= bytes.size())
                std::memcpy(&value, bytes.constData() + offset, 4);
            return value;
        };
        const std::int32_t pathLength = int32At(8);
        Message message { int32At(4), std::string(bytes.constData() + 12, static_cast<std::size_t>(pathLength)), {} };
        message.state = bytes.mid(12 + pathLength + 8, int32At(12 + pathLength + 4));
        messages.push_back(std::move(message));
    }
    // The messages about `path`.
    std::vector<Message> about(const std::string& path) const
    {
        std::vector<Message> found;
        for (const Message& message : messages)
            if (message.path == path)
                found.push_back(message);
        return found;
    }
    std::vector<Message> messages;
};

QByteArray bytesOf(const State& state)
{
    return QByteArray(state.data(), state.size());
}

// Lets every change through: a filtered property takes the ordinary change.
class PassingFilter : public Property::Filter
{
public:
    bool checkStateOperation(StateChannel::MessageType, const State&) override { return true; }
};

TEST(SpeedSlider, AMoveAnnouncesEachDisplayOnceInOrderWithAnyFilter)
{
    const char* const displays[] = { "SpeedState", "CurrentBPM", "CurrentMixerBPM" };
    std::vector<QByteArray> storedBy[2];
    for (const bool filtered : { false, true }) {
        SCOPED_TRACE(filtered ? "filtered" : "unfiltered");
        PeerLog peer; // outlives the rig, which may still send while it ends
        Rig rig;
        rig.map->setPipeWriter(&peer);
        const ulvo::refptr<AnnouncementLog> log(new AnnouncementLog);
        const ulvo::refptr<PassingFilter> filter(new PassingFilter);
        std::vector<std::string> expected;
        std::vector<int> valueSignals(std::size(displays), 0);
        for (std::size_t i = 0; i < std::size(displays); ++i) {
            const std::string path = std::string(speedslidertest::kDeckPath) + displays[i];
            const ulvo::refptr<Property> display = rig.map->findProperty(path);
            ASSERT_TRUE(display);
            log->watch(display);
            if (filtered)
                display->addFilter(filter.get());
            QObject::connect(rig.normalized(displays[i]).get(), &NormalizedFloatTranslator::valueChanged,
                [&valueSignals, i] { ++valueSignals[i]; });
            expected.push_back(path);
        }

        peer.messages.clear();
        rig.moveFader(0.75f); // +4 % at ±8
        EXPECT_EQ(log->paths, expected);
        // Unfiltered, a peer hears of each display once, as state info
        // carrying the stored state; filtered, it ends on the ordinary
        // modification.
        for (const std::string& path : expected) {
            SCOPED_TRACE(path);
            const QByteArray stored = bytesOf(rig.map->findProperty(path)->state());
            storedBy[filtered].push_back(stored);
            const std::vector<PeerLog::Message> heard = peer.about(path);
            ASSERT_FALSE(heard.empty());
            if (filtered) {
                EXPECT_EQ(heard.back().type, StateChannel::Modify);
            } else {
                ASSERT_EQ(heard.size(), 1u);
                EXPECT_EQ(heard[0].type, StateChannel::Info);
                EXPECT_EQ(heard[0].state, stored);
            }
        }
        EXPECT_EQ(valueSignals, std::vector<int>(std::size(displays), 1));
        for (const char* name : displays)
            EXPECT_EQ(rig.normalized(name)->lastChangeType(), 0) << name;
        EXPECT_NEAR(rig.speedState(), 4.0f, 0.006);
        EXPECT_NEAR(rig.normalized("CurrentBPM")->unnormalized(), 124.8f, 0.01);
        EXPECT_NEAR(rig.normalized("CurrentMixerBPM")->unnormalized(), 124.8f, 0.01);
        for (const char* name : displays)
            rig.map->findProperty(std::string(speedslidertest::kDeckPath) + name)->removeFilter(filter.get());
    }
    // Either path stores the same bytes.
    EXPECT_EQ(storedBy[0], storedBy[1]);
}

TEST(SpeedSlider, FaderRangeAndRequestedTempoWithAndWithoutATrack)
{
    const FaderCase cases[] = {
        { "neutral at ±8", true, 1, 0.5f, 0, 1, 0.5f, 1.0, 0.0f },
        { "neutral at ±100", false, 5, 0.5f, 0, 5, 0.5f, 1.0, 0.0f },
        { "top at ±8", true, 1, 1.0f, 0, 1, 1.0f, 1.08, 8.0f },
        { "quarter at ±8", false, 1, 0.25f, 0, 1, 0.25f, 0.96, -4.0f },
        { "top at ±4", false, 0, 1.0f, 0, 0, 1.0f, 1.04, 4.0f },
        { "bottom at ±100", true, 5, 0.0f, 0, 5, 0.0f, 0.0, -100.0f },
        // A tempo request widens the range (±8 → ±10 → ±20 → ±50) and moves the fader.
        { "1.3 x with a track", true, 1, 0.5f, 156.0, 4, 0.8f, 1.3, 30.0f },
        { "2.5 x with a track", true, 1, 0.5f, 300.0, 5, 1.0f, 2.0, 100.0f },
        { "within the range with a track", true, 1, 0.5f, 126.0, 1, 0.8125f, 1.05, 5.0f },
        // With nothing loaded the multiplier follows the unmoved fader in the wider range.
        { "1.3 x without a track", false, 1, 0.5f, 156.0, 4, 0.5f, 1.0, 0.0f },
        { "2.5 x without a track", false, 1, 0.5f, 300.0, 5, 0.5f, 1.0, 0.0f },
        { "1.3 x off neutral without a track", false, 1, 0.75f, 156.0, 4, 0.75f, 1.25, 25.0f },
        // Requests never narrow the range.
        { "slower at ±50", true, 4, 0.5f, 114.0, 4, 0.45f, 0.95, -5.0f },
    };
    for (const FaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.deck->loaded = c.loaded;
        rig.slider->setSpeedRangeIndex(c.rangeIndex);
        rig.moveFader(c.fader);
        if (c.requestedBpm > 0)
            rig.slider->setCurrentBPM(c.requestedBpm);
        EXPECT_EQ(rig.rangeIndex(), c.expectedRangeIndex);
        EXPECT_NEAR(rig.fader(), c.expectedFader, 1e-6);
        EXPECT_NEAR(rig.slider->speedMultiplier(), std::max(c.expectedMultiplier, 0.0025), 1e-6);
        EXPECT_NEAR(rig.slider->currentBPM(), 120.0 * c.expectedMultiplier, 1e-4);
        EXPECT_NEAR(rig.speedState(), c.expectedSpeedState, 0.006);
        EXPECT_NEAR(rig.normalized("CurrentBPM")->unnormalized(), 120.0 * c.expectedMultiplier, 0.01);
        EXPECT_EQ(rig.neutral(), c.expectedFader > 0.499f && c.expectedFader < 0.501f);
        if (!rig.deck->tempi.empty()) {
            EXPECT_NEAR(rig.deck->tempi.back(), rig.slider->currentBPM(), 1e-9);
        }
    }
}

TEST(SpeedSlider, SpeedStateTextsFollowTheConfiguration)
{
    Rig desktop;
    desktop.moveFader(1.0f);
    EXPECT_EQ(desktop.normalized("SpeedState")->string(), QStringLiteral("+8.0"));
    EXPECT_EQ(desktop.normalized("CurrentBPM")->string(), QStringLiteral("129.60"));

    // The embedded format ends in a lone "%", shown as a percent sign.
    Rig embedded(true);
    embedded.moveFader(0.25f);
    EXPECT_EQ(embedded.normalized("SpeedState")->string(), QStringLiteral("-4.00%"));
    EXPECT_EQ(embedded.normalized("CurrentBPM")->string(), QStringLiteral("115.2"));
}

// The fader stores its position 0..1 and shows the offset in percent over
// the selected range, also once the range changes under it.
TEST(SpeedSlider, TheFaderTextShowsTheOffsetOverTheRange)
{
    struct Case {
        const char* name;
        bool loaded;
        int rangeIndex; // selected before the fader moves
        float fader;
        int nextRangeIndex; // then selected (-1: none)
        float expectedFader;
        double expectedMultiplier;
        const char* expectedText;
    };
    const Case cases[] = {
        { "centre at ±8", false, 1, 0.5f, -1, 0.5f, 1.0, "+0.0 %" },
        { "top at ±8", false, 1, 1.0f, -1, 1.0f, 1.08, "+8.0 %" },
        { "bottom at ±8", true, 1, 0.0f, -1, 0.0f, 0.92, "-8.0 %" },
        { "quarter at ±4", false, 0, 0.25f, -1, 0.25f, 0.98, "-2.0 %" },
        { "top at ±100", true, 5, 1.0f, -1, 1.0f, 2.0, "+100.0 %" },
        // Nothing loaded: the fader stays, the speed follows the new range.
        { "+4 % at ±8, then ±20, empty", false, 1, 0.75f, 3, 0.75f, 1.10, "+10.0 %" },
        // Loaded: the speed stays, the fader moves to it.
        { "+4 % at ±8, then ±20, loaded", true, 1, 0.75f, 3, 0.6f, 1.04, "+4.0 %" },
        { "+4 % at ±8, then ±4, loaded", true, 1, 0.75f, 0, 1.0f, 1.04, "+4.0 %" },
        // Neutral and loaded, fader and speed both stay: the shown range moves neither.
        { "neutral at ±8, then ±50, loaded", true, 1, 0.5008f, 4, 0.5008f, 1.0 + 8.0 * 0.0016 / 100.0, "+0.1 %" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.deck->loaded = c.loaded;
        rig.slider->setSpeedRangeIndex(c.rangeIndex);
        rig.moveFader(c.fader);
        if (c.nextRangeIndex >= 0)
            rig.slider->setSpeedRangeIndex(c.nextRangeIndex);
        const ulvo::refptr<NormalizedFloatTranslator> speed = rig.normalized("Speed");
        const float range = SpeedSliderControl::kSpeedRanges[static_cast<std::size_t>(rig.rangeIndex())];
        EXPECT_EQ(speed->string(), QString::fromUtf8(c.expectedText));
        EXPECT_NEAR(rig.fader(), c.expectedFader, 1e-6);
        EXPECT_NEAR(rig.slider->speedMultiplier(), c.expectedMultiplier, 1e-6);
        EXPECT_EQ(speed->minimum(), -range);
        EXPECT_EQ(speed->maximum(), range);
        EXPECT_EQ(rig.neutral(), c.expectedFader > 0.499f && c.expectedFader < 0.501f);
    }
}

TEST(SpeedSlider, ChangesWithinTheRelativeToleranceDoNothing)
{
    Rig rig;
    rig.deck->loaded = true;
    rig.moveFader(0.75f);
    ASSERT_NEAR(rig.slider->speedMultiplier(), 1.04, 1e-6);
    const double held = rig.slider->speedMultiplier();
    const std::size_t told = rig.deck->tempi.size();

    rig.moveFader(0.75f + 5e-5f); // 8e-6 of the multiplier
    EXPECT_EQ(rig.slider->speedMultiplier(), held);
    EXPECT_EQ(rig.deck->tempi.size(), told);
    rig.slider->setCurrentBPM(120.0 * 1.04 * (1.0 + 9e-6));
    EXPECT_EQ(rig.slider->speedMultiplier(), held);

    rig.moveFader(0.76f);
    EXPECT_NEAR(rig.slider->speedMultiplier(), 1.0416, 1e-6);
    EXPECT_EQ(rig.deck->tempi.size(), told + 1);
}

TEST(SpeedSlider, RangeChangeKeepsTheSpeedWithATrackAndTheFaderWithout)
{
    for (const bool loaded : { true, false }) {
        SCOPED_TRACE(loaded ? "loaded" : "empty");
        Rig rig;
        rig.deck->loaded = loaded;
        rig.moveFader(0.75f); // +4 % at ±8
        rig.slider->setSpeedRangeIndex(3); // ±20
        EXPECT_NEAR(rig.fader(), loaded ? 0.6f : 0.75f, 1e-6);
        EXPECT_NEAR(rig.slider->speedMultiplier(), loaded ? 1.04 : 1.10, 1e-6);
        EXPECT_NEAR(rig.speedState(), loaded ? 4.0f : 10.0f, 0.006);
        EXPECT_NEAR(rig.normalized("CurrentBPM")->unnormalized(), loaded ? 124.8 : 132.0, 0.01);
    }
}

// A range and a speed set together end on both, loaded or not, whatever
// the fader held before; a speed the range cannot hold still widens it.
TEST(SpeedSlider, ARangeAndASpeedSetTogetherEndOnBoth)
{
    struct Case {
        const char* name;
        bool loaded;
        int startRange;
        double startMultiplier;
        int range;
        double multiplier;
        int expectedRange;
        float expectedFader;
    };
    const Case cases[] = {
        // The range step alone moves +15 % into ±8 and widens it back to ±20.
        { "off neutral, into a narrower range", true, 3, 1.15, 1, 1.04, 1, 0.75f },
        // +0.1 % at ±100 reads as neutral: the range step alone leaves the fader.
        { "next to neutral, into a narrower range", true, 5, 1.001, 0, 1.02, 0, 0.75f },
        // Nothing loaded: the range step alone keeps the fader and moves the speed.
        { "nothing loaded, into a wider range", false, 1, 1.04, 3, 1.10, 3, 0.75f },
        { "the same range", true, 1, 1.02, 1, 1.06, 1, 0.875f },
        { "a speed the range cannot hold", true, 1, 1.0, 1, 1.15, 3, 0.875f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.deck->loaded = c.loaded;
        rig.slider->setSpeedRangeIndex(c.startRange);
        rig.slider->setSpeedMultiplier(c.startMultiplier, false);
        ASSERT_EQ(rig.rangeIndex(), c.startRange);

        rig.slider->setSpeedRangeAndMultiplier(c.range, c.multiplier);
        EXPECT_EQ(rig.rangeIndex(), c.expectedRange);
        EXPECT_TRUE(rig.slider->holdsSpeedRange(c.expectedRange));
        EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), c.multiplier);
        EXPECT_NEAR(rig.fader(), c.expectedFader, 1e-6);
        EXPECT_NEAR(rig.normalized("Speed")->softValue(), c.expectedFader, 1e-6);
        EXPECT_NEAR(rig.speedState(), 100.0 * c.multiplier - 100.0, 0.006);
        EXPECT_NEAR(rig.normalized("CurrentBPM")->unnormalized(), 120.0 * c.multiplier, 0.01);
        EXPECT_FALSE(rig.neutral());
    }
}

// A range written with a change type that moves no value tells the fader
// nothing; set with a speed it is still the range taken over.
TEST(SpeedSlider, ARangeSetWithASpeedIsTakenOverWhenItsWriteTellsNothing)
{
    Rig rig;
    rig.deck->loaded = true;
    rig.list("SpeedRange")->setValue(0.0f, 0, 5);
    ASSERT_EQ(rig.rangeIndex(), 0);
    ASSERT_FALSE(rig.slider->holdsSpeedRange(0));
    rig.slider->setSpeedRangeAndMultiplier(3, 1.1);
    EXPECT_EQ(rig.rangeIndex(), 3);
    EXPECT_TRUE(rig.slider->holdsSpeed(3, 1.1));
    EXPECT_NEAR(rig.fader(), 0.75f, 1e-6);

    // ±8 cannot hold +15 %: the speed widens it to ±20, whose write tells
    // no one either, and that is the range taken over.
    rig.slider->setSpeedRangeAndMultiplier(1, 1.15);
    EXPECT_EQ(rig.rangeIndex(), 3);
    EXPECT_TRUE(rig.slider->holdsSpeedRange(3));
    EXPECT_TRUE(rig.slider->holdsSpeed(3, 1.15));
    EXPECT_NEAR(rig.fader(), 0.875f, 1e-6);

    // A non-finite speed is refused, range and all.
    rig.slider->setSpeedRangeAndMultiplier(1, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rig.rangeIndex(), 3);
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), 1.15);
}

struct PreferenceCase {
    const char* name;
    bool loaded;
    bool playing;
    bool trackDeck;
    int rangeIndex; // selected before the fader moves
    float fader;
    int preferenceIndex;
    int expectedRangeIndex;
    float expectedFader;
    double expectedMultiplier;
};

TEST(SpeedSlider, DefaultRangePreferenceChanges)
{
    const PreferenceCase cases[] = {
        // A playing deck keeps its speed: ±10 at +5 % to ±20 moves the fader to 0.625 ...
        { "playing, wider", true, true, true, 2, 0.75f, 3, 3, 0.625f, 1.05 },
        // ... and from there ±4 cannot hold +5 %: nothing changes.
        { "playing, too narrow", true, true, true, 3, 0.625f, 0, 3, 0.625f, 1.05 },
        { "playing, ±8 to ±10", true, true, true, 1, 0.75f, 2, 2, 0.7f, 1.04 },
        // A stopped deck keeps its fader: ±20 at +10 % to ±8 gives +4 %.
        { "stopped", true, false, true, 3, 0.75f, 1, 1, 0.75f, 1.04 },
        { "empty deck", false, false, true, 3, 0.75f, 1, 1, 0.75f, 1.04 },
        // A neutral fader takes any range.
        { "neutral", true, true, true, 1, 0.5f, 4, 4, 0.5f, 1.0 },
        // The preference acts only on a deck with a track deck, and only when it changes the range.
        { "no track deck", true, false, false, 3, 0.75f, 1, 3, 0.75f, 1.10 },
        { "same as the last range", true, false, true, 3, 0.75f, 3, 3, 0.75f, 1.10 },
    };
    for (const PreferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.deck->loaded = c.loaded;
        rig.deck->trackDeck = c.trackDeck;
        rig.slider->setSpeedRangeIndex(c.rangeIndex);
        rig.moveFader(c.fader);
        rig.deck->playing = c.playing;
        rig.setPreferenceIndex(c.preferenceIndex);
        EXPECT_EQ(rig.rangeIndex(), c.expectedRangeIndex);
        EXPECT_NEAR(rig.fader(), c.expectedFader, 1e-6);
        EXPECT_NEAR(rig.slider->speedMultiplier(), c.expectedMultiplier, 1e-6);
        EXPECT_NEAR(rig.speedState(), 100.0 * c.expectedMultiplier - 100.0, 0.006);
    }
}

TEST(SpeedSlider, SoftTakeoverShowsTheDirectionAndResetClearsIt)
{
    Rig rig;
    const ulvo::refptr<NormalizedFloatTranslator> speed = rig.normalized("Speed");
    // A hardware fader far above the value does not pick it up: it must come down.
    speed->setValue(0.8f, TakeOver::softTakeOverType(1, 1), 0);
    EXPECT_FLOAT_EQ(rig.fader(), 0.5f);
    EXPECT_FLOAT_EQ(speed->softValue(), 0.8f);
    EXPECT_TRUE(rig.twoState("SpeedOffsetUp")->state());
    EXPECT_FALSE(rig.twoState("SpeedOffsetDown")->state());
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), 1.0);

    // Another one far below it must go up.
    speed->setValue(0.2f, TakeOver::softTakeOverType(2, 1), 0);
    EXPECT_FLOAT_EQ(rig.fader(), 0.5f);
    EXPECT_FALSE(rig.twoState("SpeedOffsetUp")->state());
    EXPECT_TRUE(rig.twoState("SpeedOffsetDown")->state());

    rig.slider->resetSoftTakeover();
    EXPECT_FLOAT_EQ(rig.fader(), speed->softValue());
    EXPECT_FALSE(rig.twoState("SpeedOffsetUp")->state());
    EXPECT_FALSE(rig.twoState("SpeedOffsetDown")->state());
    EXPECT_NEAR(rig.slider->speedMultiplier(), 1.0 + 8.0 * (2.0 * 0.2 - 1.0) / 100.0, 1e-6);
    EXPECT_FALSE(rig.neutral());
}

// The tempo a move tells may bring the speed back rewritten (a sync settle):
// the indicators show where the fader ends, not what the move read.
TEST(SpeedSlider, IndicatorsFollowASpeedRewrittenDuringTheMove)
{
    struct Case {
        const char* name;
        double settled; // the multiplier the settle sets
        float expectedFader;
        bool expectedNeutral;
    };
    const Case cases[] = {
        { "back to neutral", 1.0, 0.5f, true },
        { "below neutral", 0.97, 0.3125f, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.deck->loaded = true;
        rig.moveFader(0.75f);
        ASSERT_FALSE(rig.neutral());
        rig.deck->onTempo = [&rig, &c](double) { rig.slider->setSpeedMultiplier(c.settled, false); };

        rig.moveFader(1.0f);
        const ulvo::refptr<NormalizedFloatTranslator> speed = rig.normalized("Speed");
        EXPECT_NEAR(rig.fader(), c.expectedFader, 1e-6);
        EXPECT_NEAR(rig.slider->speedMultiplier(), c.settled, 1e-6);
        EXPECT_NEAR(rig.speedState(), 100.0 * c.settled - 100.0, 0.006);
        EXPECT_EQ(rig.neutral(), c.expectedNeutral);
        EXPECT_EQ(rig.twoState("SpeedOffsetUp")->state(), speed->value() < speed->softValue());
        EXPECT_EQ(rig.twoState("SpeedOffsetDown")->state(), speed->value() > speed->softValue());
    }
}

TEST(SpeedSlider, SideDataChangesMoveNoValue)
{
    Rig rig;
    rig.moveFader(0.75f);
    const std::size_t told = rig.deck->tempi.size();
    rig.slider->setSpeedSliderEditable(false);
    rig.slider->setCurrentTempoEditable(false);
    EXPECT_FALSE(rig.normalized("Speed")->editable());
    EXPECT_FALSE(rig.normalized("CurrentBPM")->editable());
    EXPECT_NEAR(rig.slider->speedMultiplier(), 1.04, 1e-6);
    EXPECT_EQ(rig.deck->tempi.size(), told);
    rig.slider->setSpeedSliderEditable(true);
    EXPECT_TRUE(rig.normalized("Speed")->editable());

    // Writes of change type 5 or more move no value: they only refresh the
    // pick-up indicators.
    const ulvo::refptr<NormalizedFloatTranslator> speed = rig.normalized("Speed");
    speed->setValue(0.95f, TakeOver::softTakeOverType(1, 1), 0);
    ASSERT_TRUE(rig.twoState("SpeedOffsetUp")->state());
    speed->setValue(0.9f, TakeOver::kNone, 5);
    EXPECT_NEAR(rig.slider->speedMultiplier(), 1.04, 1e-6);
    EXPECT_NEAR(rig.speedState(), 4.0f, 0.006f);
    EXPECT_EQ(rig.deck->tempi.size(), told);
    EXPECT_EQ(rig.twoState("SpeedOffsetUp")->state(), speed->value() < speed->softValue());
    EXPECT_EQ(rig.twoState("SpeedOffsetDown")->state(), speed->value() > speed->softValue());
    EXPECT_FALSE(rig.neutral());

    rig.list("SpeedRange")->setValue(1.0f, 0, 5);
    EXPECT_NEAR(rig.slider->speedMultiplier(), 1.04, 1e-6);
    EXPECT_NEAR(rig.speedState(), 4.0f, 0.006f);
    EXPECT_EQ(rig.deck->tempi.size(), told);
}

TEST(SpeedSlider, MixerTempoFoldsIntoItsRange)
{
    Rig rig;
    const ulvo::refptr<NormalizedFloatTranslator> mixer = rig.normalized("CurrentMixerBPM");
    for (const auto& [bpm, folded] :
        { std::pair<float, float> { 96, 96 }, { 40, 80 }, { 320, 160 }, { 700, 175 }, { 60, 60 }, { 300, 300 } }) {
        rig.slider->updateCurrentMixerBPM(bpm);
        EXPECT_NEAR(mixer->unnormalized(), folded, 0.01f) << bpm;
    }
    for (const float extreme : { 1e-30f, 3e38f }) {
        rig.slider->updateCurrentMixerBPM(extreme);
        EXPECT_GE(mixer->unnormalized(), 60.0f) << extreme;
        EXPECT_LE(mixer->unnormalized(), 300.0f) << extreme;
    }
    // Zero, negative and non-finite tempi leave it where it was.
    rig.slider->updateCurrentMixerBPM(700.0f);
    for (const float bad :
        { 0.0f, -5.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() }) {
        rig.slider->updateCurrentMixerBPM(bad);
        EXPECT_NEAR(mixer->unnormalized(), 175.0f, 0.01f) << bad;
    }
}

TEST(SpeedSlider, FlashIntervalAndClamps)
{
    Rig rig;
    EXPECT_EQ(rig.slider->tempoSyncedFlashInterval(), 250);
    rig.slider->setOriginalBPM(60.0);
    EXPECT_EQ(rig.slider->tempoSyncedFlashInterval(), 500);
    EXPECT_NEAR(rig.normalized("CurrentBPM")->unnormalized(), 60.0, 0.01);
    rig.slider->setOriginalBPM(10.0);
    EXPECT_EQ(rig.slider->tempoSyncedFlashInterval(), 2000);

    // At the fader's bottom of ±100 % the multiplier reads 0.0025, the tempo 0.
    rig.slider->setOriginalBPM(120.0);
    rig.slider->setSpeedRangeIndex(5);
    rig.moveFader(0.0f);
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), 0.0025);
    EXPECT_DOUBLE_EQ(rig.slider->currentBPM(), 0.0);
    EXPECT_EQ(rig.slider->tempoSyncedFlashInterval(), 2000);
    EXPECT_GE(rig.normalized("CurrentMixerBPM")->unnormalized(), 60.0f);

    // Tempi above the display range are kept unclamped.
    rig.moveFader(1.0f);
    rig.slider->setOriginalBPM(400.0);
    EXPECT_DOUBLE_EQ(rig.slider->currentBPM(), 800.0);
    EXPECT_FLOAT_EQ(rig.normalized("CurrentBPM")->maximum(), 500.0f);
}

TEST(SpeedSlider, TempoDisplayRangeFollowsTheMaximumLimitOrItsDefault)
{
    struct LimitCase {
        std::optional<float> minimum;
        std::optional<float> maximum;
        float expectedMaximum;
    };
    const LimitCase cases[] = {
        { 30.0f, 200.0f, 400.0f },
        { std::nullopt, 200.0f, 500.0f }, // a missing limit
        { 30.0f, std::nullopt, 500.0f },
        { 250.0f, 200.0f, 500.0f }, // minimum not below maximum
        { 30.0f, 30.0f, 500.0f },
    };
    for (const LimitCase& c : cases) {
        const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        // A limit the program keeps holds a value; a missing one holds none.
        const EnginePreferences preferences(map.get());
        preferences.property(EnginePreference::TempoMinLimit)
            ->replace(c.minimum ? AnalysisPreferenceProperties::tempoLimitState(*c.minimum) : State(), true);
        preferences.property(EnginePreference::TempoMaxLimit)
            ->replace(c.maximum ? AnalysisPreferenceProperties::tempoLimitState(*c.maximum) : State(), true);
        const ulvo::refptr<SpeedSliderControl> slider(
            new SpeedSliderControl(nullptr, map.get(), preferences, 0, nullptr));
        const auto tempo = speedslidertest::translatorAt<NormalizedFloatTranslator>(map.get(), "/CurrentBPM");
        ASSERT_TRUE(tempo);
        EXPECT_FLOAT_EQ(tempo->maximum(), c.expectedMaximum);
        slider->prepareExit();
    }
}

TEST(SpeedSlider, BadInputsAreRefusedAndNoPropertyTurnsNaN)
{
    testsupport::LogCapture log;
    Rig rig;
    rig.deck->loaded = true;
    rig.moveFader(0.75f);
    const double held = rig.slider->speedMultiplier();

    rig.normalized("Speed")->setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), held);
    for (const double bpm : { kInf, -kInf, kNaN, 0.0, -5.0 }) {
        rig.slider->setCurrentBPM(bpm);
        EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), held) << bpm;
    }
    rig.slider->setSpeedMultiplier(kNaN, false);
    rig.slider->setSpeedMultiplier(kInf, true);
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), held);
    for (const double bpm : { 0.0, -120.0, kInf, kNaN }) {
        rig.slider->setOriginalBPM(bpm);
        EXPECT_DOUBLE_EQ(rig.slider->originalBPM(), 120.0) << bpm;
    }
    EXPECT_TRUE(log.contains("refused the tempo"));
    EXPECT_TRUE(log.contains("refused the original tempo"));
    // With the original tempo still 120 a request is a plain ratio.
    rig.slider->setCurrentBPM(132.0);
    EXPECT_NEAR(rig.slider->speedMultiplier(), 1.1, 1e-6);

    // A fader value beyond its end is clamped; a multiplier beyond ±100 % is cut to the end.
    rig.normalized("Speed")->setValue(2.0f);
    EXPECT_FLOAT_EQ(rig.fader(), 1.0f);
    rig.slider->setSpeedMultiplier(1e300, false);
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), 2.0);
    rig.slider->setSpeedMultiplier(-3.0, false);
    EXPECT_DOUBLE_EQ(rig.slider->speedMultiplier(), 0.0025);
    rig.slider->setSpeedRangeIndex(-1);
    rig.slider->setSpeedRangeIndex(6);
    EXPECT_EQ(rig.rangeIndex(), 5);

    for (const char* name : { "Speed", "SpeedState", "CurrentBPM", "CurrentMixerBPM" }) {
        EXPECT_TRUE(std::isfinite(rig.normalized(name)->value())) << name;
        EXPECT_TRUE(std::isfinite(rig.normalized(name)->unnormalized())) << name;
    }
    EXPECT_TRUE(std::isfinite(rig.slider->currentBPM()));
    EXPECT_GT(rig.slider->tempoSyncedFlashInterval(), 0);
    EXPECT_LE(rig.slider->tempoSyncedFlashInterval(), 2000);
}

// "SpeedRange" stores any index a set-index write sends; one it does not
// list reads as the default ±8 everywhere, a fader move included.
TEST(SpeedSlider, AnUnlistedRangeIndexGivesTheDefaultRangeToAFaderMove)
{
    for (const int index : { 256, -256, 257, 6, -1 }) {
        SCOPED_TRACE(index);
        Rig rig;
        rig.slider->setSpeedRangeIndex(3); // ±20 before the bad write
        rig.writeRawRangeIndex(index);
        ASSERT_EQ(rig.rangeIndex(), index);
        EXPECT_EQ(rig.slider->currentlySelectedSpeedRange(), 8);

        for (const float fader : { 1.0f, 0.25f }) {
            rig.moveFader(fader);
            const double expected = 1.0 + 8.0 * (2.0 * fader - 1.0) / 100.0;
            EXPECT_NEAR(rig.slider->speedMultiplier(), expected, 1e-6) << fader;
            EXPECT_NEAR(rig.speedState(), 100.0 * expected - 100.0, 0.006) << fader;
            EXPECT_NEAR(rig.slider->currentlySelectedNormalizedSpeedSlider(), fader, 1e-6) << fader;
            EXPECT_EQ(rig.rangeIndex(), index) << fader;
        }
    }
}

// An unlisted index is no range taken over: a later preference change is
// taken whatever the bad index was, the first range included, by the rules
// of any other change (the move used the default ±8).
TEST(SpeedSlider, ThePreferenceReplacesAnUnlistedRangeIndex)
{
    constexpr int kKept = -100; // the unlisted index stays
    const struct {
        const char* name;
        float fader;
        bool playing;
        int preferenceIndex;
        int expectedRangeIndex;
        float expectedFader;
        double expectedMultiplier;
    } cases[] = {
        { "neutral", 0.5f, false, 0, 0, 0.5f, 1.0 },
        // A stopped deck keeps its fader: +4 % at ±8 gives +2 % at ±4.
        { "stopped", 0.75f, false, 0, 0, 0.75f, 1.02 },
        // A playing deck keeps its speed: ±10 holds +4 % ...
        { "playing, wider", 0.75f, true, 2, 2, 0.7f, 1.04 },
        // ... ±4 cannot hold +6 %: nothing changes.
        { "playing, too narrow", 0.875f, true, 0, kKept, 0.875f, 1.06 },
    };
    for (const int index : { -1, 256, -256, 6, 255 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(index));
            Rig rig;
            rig.deck->loaded = true;
            rig.writeRawRangeIndex(index);
            ASSERT_EQ(rig.rangeIndex(), index);
            rig.moveFader(c.fader);
            rig.deck->playing = c.playing;
            rig.setPreferenceIndex(c.preferenceIndex);
            const int expectedIndex = c.expectedRangeIndex == kKept ? index : c.expectedRangeIndex;
            EXPECT_EQ(rig.rangeIndex(), expectedIndex);
            EXPECT_NEAR(rig.fader(), c.expectedFader, 1e-6);
            EXPECT_NEAR(rig.slider->speedMultiplier(), c.expectedMultiplier, 1e-6);
            EXPECT_NEAR(rig.speedState(), 100.0 * c.expectedMultiplier - 100.0, 0.006);
        }
    }
}

// A display stored with another type and then a fader state of its own
// range gets a new translator each time: the next write goes through the
// newest one, in its range.
TEST(SpeedSlider, ADisplayStoredAnewIsWrittenThroughItsNewTranslator)
{
    Rig rig;
    const ulvo::refptr<Property> display
        = rig.map->findProperty(std::string(speedslidertest::kDeckPath) + "SpeedState");
    const ulvo::refptr<Translator> first = display->translator();
    display->replace(StringTranslator::createInitialState("text", false), false);
    display->replace(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -20.0f, 20.0f, 0.0f, "%+.1f", 0), false);
    ASSERT_NE(display->translator(), first);

    rig.moveFader(1.0f);
    EXPECT_NEAR(rig.speedState(), 8.0f, 0.006);
    rig.moveFader(0.25f);
    EXPECT_NEAR(rig.speedState(), -4.0f, 0.006);
}

// A slot on a display that stores it anew with another type and moves the
// fader again: the translator still signalling the first move stays alive
// until it is done, and the display takes fader states again afterwards.
TEST(SpeedSlider, ADisplayStoredAnewFromItsOwnSignalOutlivesTheSignal)
{
    Rig rig;
    const ulvo::refptr<Property> display
        = rig.map->findProperty(std::string(speedslidertest::kDeckPath) + "SpeedState");
    bool destroyed = false;
    bool aliveAfterInnerMove = false;
    bool once = true;
    {
        const ulvo::refptr<NormalizedFloatTranslator> first = rig.normalized("SpeedState");
        QObject::connect(first.get(), &QObject::destroyed, [&destroyed] { destroyed = true; });
        QObject::connect(first.get(), &NormalizedFloatTranslator::valueChanged, [&] {
            if (!std::exchange(once, false))
                return;
            display->replace(StringTranslator::createInitialState("text", false), false);
            rig.moveFader(0.25f);
            aliveAfterInnerMove = !destroyed;
        });
    }
    rig.moveFader(1.0f);
    EXPECT_TRUE(aliveAfterInnerMove);
    EXPECT_NEAR(rig.fader(), 0.25f, 1e-6);
    display->replace(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, -20.0f, 20.0f, 0.0f, "%+.1f", 0), false);
    rig.moveFader(0.75f);
    EXPECT_NEAR(rig.speedState(), 4.0f, 0.006);
}

TEST(SpeedSlider, TheDeckOwnsOneAndPublishesItUnderItsPath)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const EnginePreferences preferences(map.get());
    speedslidertest::registerShippedPreferences(map.get(), preferences);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), preferences, 1));
    const ulvo::refptr<SpeedSliderControl> slider = deck->speedSliderControl();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->deckIndex(), 1);
    for (const char* name : { "Speed", "SpeedState", "SpeedRange", "SpeedNeutral", "SpeedOffsetUp", "SpeedOffsetDown",
             "CurrentBPM", "CurrentMixerBPM", "TempoSyncedFlashState" }) {
        const ulvo::refptr<Property> property = map->findProperty(std::string("/Engine/Deck2/") + name);
        EXPECT_TRUE(property && property->translator()) << name;
    }
    const auto ranges = speedslidertest::translatorAt<StringListTranslator>(map.get(), "/Engine/Deck2/SpeedRange");
    EXPECT_EQ(ranges->getQStringList(), (QStringList { "4", "8", "10", "20", "50", "100" }));
    EXPECT_EQ(ranges->string(), QStringLiteral("8"));

    // An empty deck: a wider range keeps the fader.
    speedslidertest::translatorAt<NormalizedFloatTranslator>(map.get(), "/Engine/Deck2/Speed")->setValue(1.0f);
    slider->setSpeedRangeIndex(3);
    EXPECT_FALSE(deck->somethingLoaded());
    EXPECT_NEAR(slider->speedMultiplier(), 1.2, 1e-6);
    deck->prepareExit();
}

TEST(SpeedSlider, AFaderHeldPastItsDeckNoLongerPointsAtIt)
{
    const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const EnginePreferences preferences(map.get());
    speedslidertest::registerShippedPreferences(map.get(), preferences);
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    ulvo::refptr<DeckControl> deck(new DeckControl(engine.get(), map.get(), preferences, 0));
    ulvo::refptr<SpeedSliderControl> slider = deck->speedSliderControl();
    ASSERT_EQ(slider->parentNode(), deck.get());
    deck->prepareExit();
    deck.reset();
    EXPECT_EQ(slider->parentNode(), nullptr);
    EXPECT_TRUE(slider->isCleaned());
    slider.reset();
}

} // namespace
