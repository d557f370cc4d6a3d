// The gig timer on a clock and locale of the test's own: the countdowns of a
// duration and to a clock time (24- and 12-hour), the flashing end and the
// count past it, the reset, and the normalisation of what the user types.
#include "engine/preferences/gigtimercontrol.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "qstringprint.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cstdint>
#include <string>

namespace
{

struct TimerRig {
    explicit TimerRig(QTime at, bool hour12 = false)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , clock(QDateTime(QDate(2027, 3, 10), at).toMSecsSinceEpoch())
    {
        map->captureIdleThreadId();
        engine = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
        GigTimerControl::Clock testClock;
        testClock.nowMs = [this] { return clock; };
        testClock.locale
            = [hour12] { return hour12 ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::German); };
        timer = ulvo::refptr<GigTimerControl>(new GigTimerControl(engine.get(), map.get(), testClock));
        engine->addChildNode(timer.get());
    }
    ~TimerRig()
    {
        timer->cleanForDestruction(true);
        engine->cleanForDestruction(true);
    }

    ulvo::refptr<Property> at(const char* name) const
    {
        return map->findProperty(std::string("/Engine/GigTimer/") + name);
    }
    QString text(const char* name) const { return at(name)->translator()->string(); }
    void setTimeValue(const QString& value) const
    {
        qobject_cast<StringTranslator*>(at("TimeValue")->translator().get())->setString(value);
    }
    void trigger(const char* name) const
    {
        qobject_cast<ActionTriggerTranslator*>(at(name)->translator().get())->trigger();
    }
    void setEditing(bool on) const
    {
        qobject_cast<TwoStateTranslator*>(at("IsEditing")->translator().get())->toggle(on);
    }
    void advance(std::int64_t ms)
    {
        clock += ms;
        timer->timeUpdate();
    }

    ulvo::refptr<StateMap> map;
    std::int64_t clock;
    ulvo::refptr<RefcountedStateNode> engine;
    ulvo::refptr<GigTimerControl> timer;
};

TEST(GigTimer, PropertiesStartIdleAndTheTimeTextHasAtLeastTwoDigitsEach)
{
    const TimerRig rig(QTime(12, 0));
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "00:00:00");
    for (const char* name : { "StartTimer", "EndTimer", "ResetTimer" })
        EXPECT_EQ(rig.text(name).toStdString(), "Idle") << name;
    for (const char* name : { "IsEditing", "IsCounting", "IsFlashing" })
        EXPECT_EQ(rig.text(name).toStdString(), "No") << name;
    EXPECT_EQ(GigTimerControl::timeText(100, 0, 0).toStdString(), "100:00:00");
    EXPECT_EQ(GigTimerControl::timeText(-2, 5, -7).toStdString(), "02:05:07");
}

TEST(GigTimer, TheTypedTextIsNormalisedOnlyWhenItIsATime)
{
    const struct {
        const char* typed;
        const char* shown;
    } rows[] = {
        { "5:7", "05:07:00" },
        { "-2:30", "02:30:00" },
        { "abc", "abc" },
        { "ab:cd", "00:00:00" },
        { " 1 : 2 :99:junk", "01:02:00" },
        { "123:4", "123:04:00" },
        { "99999999999999999999:5", "00:05:00" },
    };
    for (const auto& row : rows) {
        const TimerRig rig(QTime(12, 0));
        rig.setTimeValue(QString::fromUtf8(row.typed));
        EXPECT_EQ(rig.text("TimeValue").toStdString(), row.shown) << row.typed;
    }
    const TimerRig editing(QTime(12, 0));
    editing.setEditing(true);
    editing.setTimeValue("5:7");
    EXPECT_EQ(editing.text("TimeValue").toStdString(), "5:7");
}

TEST(GigTimer, StartTimerCountsDownTheDurationAndFlashesAtTheEndThenCountsOn)
{
    TimerRig rig(QTime(20, 0, 0));
    rig.setTimeValue("1:30");
    rig.trigger("StartTimer");
    EXPECT_EQ(rig.text("IsCounting").toStdString(), "Yes");
    EXPECT_EQ(rig.text("StartTimer").toStdString(), "Idle");
    rig.advance(100);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "01:29:59");
    rig.advance(90 * 60000 - 100 - 1000);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "00:00:01");
    EXPECT_EQ(rig.text("IsFlashing").toStdString(), "Yes");
    rig.advance(3000);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "00:00:02");
    EXPECT_EQ(rig.text("IsFlashing").toStdString(), "Yes");
    // While the user edits, the count goes on but the text stays.
    rig.setEditing(true);
    rig.advance(5000);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "00:00:02");
    rig.setEditing(false);
    rig.advance(0);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "00:00:07");
    rig.trigger("ResetTimer");
    EXPECT_EQ(rig.text("IsCounting").toStdString(), "No");
    EXPECT_EQ(rig.text("IsFlashing").toStdString(), "No");
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "00:00:00");
}

TEST(GigTimer, UnusableDurationsStartNothingAndResetWhileIdleChangesNothing)
{
    // Typed while editing, so the text stays as typed.
    for (const char* typed : { "0:0", "abc", "-1:-5", "x:y", "" }) {
        const TimerRig rig(QTime(20, 0, 0));
        rig.setEditing(true);
        rig.setTimeValue(QString::fromUtf8(typed));
        rig.trigger("StartTimer");
        EXPECT_EQ(rig.text("IsCounting").toStdString(), "No") << typed;
        EXPECT_EQ(rig.text("StartTimer").toStdString(), "Idle") << typed;
    }
    const TimerRig idle(QTime(20, 0, 0));
    idle.setTimeValue("1:00");
    idle.trigger("ResetTimer");
    EXPECT_EQ(idle.text("TimeValue").toStdString(), "01:00:00");
}

TEST(GigTimer, EndTimerCountsToTheClockTimeOnBothClocks)
{
    const struct {
        QTime now;
        bool hour12;
        const char* end;
        const char* shown;
    } rows[] = {
        // 2 h 45 min on, at 01:15:15 the next day.
        { QTime(22, 30, 15), false, "01:15", "02:45:00" },
        // 55 minutes with one hour borrowed: 2 - 14 + 12 = 0 hours.
        { QTime(14, 5, 0), true, "3:00", "00:55:00" },
        // 0 on a 12-hour clock is midnight: half past midnight.
        { QTime(23, 0, 0), true, "0:30", "01:30:00" },
        // A missing hour is the current one (typed while editing, else the
        // text is normalised to 00:40:00 first).
        { QTime(10, 10, 0), false, "x:40", "00:30:00" },
        { QTime(9, 0, 0), false, "9:00", "00:00:00" },
    };
    for (const auto& row : rows) {
        TimerRig rig(row.now, row.hour12);
        rig.setEditing(true);
        rig.setTimeValue(QString::fromUtf8(row.end));
        rig.trigger("EndTimer");
        rig.setEditing(false);
        rig.advance(0);
        EXPECT_EQ(rig.text("IsCounting").toStdString(), "Yes") << row.end;
        EXPECT_EQ(rig.text("EndTimer").toStdString(), "Idle") << row.end;
        EXPECT_EQ(rig.text("TimeValue").toStdString(), row.shown) << row.end;
    }
    // Shown at once, before the first timeout.
    const TimerRig atOnce(QTime(22, 30, 15));
    atOnce.setTimeValue("01:15");
    atOnce.trigger("EndTimer");
    EXPECT_EQ(atOnce.text("TimeValue").toStdString(), "02:45:00");
    const TimerRig none(QTime(10, 0, 0));
    none.setEditing(true);
    none.setTimeValue("ab:cd");
    none.trigger("EndTimer");
    EXPECT_EQ(none.text("IsCounting").toStdString(), "No");
}

TEST(GigTimer, StartTimerDuringACountRestartsFromTheShownHoursAndMinutes)
{
    TimerRig rig(QTime(8, 0, 0));
    rig.setTimeValue("2:00");
    rig.trigger("StartTimer");
    rig.advance(30 * 60000 + 20000);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "01:29:40");
    rig.trigger("StartTimer");
    rig.advance(1000);
    EXPECT_EQ(rig.text("TimeValue").toStdString(), "01:28:59");
}

} // namespace
