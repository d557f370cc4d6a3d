#pragma once
// The gig timer, the node "GigTimer" under "/Engine": counts down a duration
// ("StartTimer" with "TimeValue" as hours:minutes) or to a clock time
// ("EndTimer", the local clock's hour and minute), shows the remaining time
// in "TimeValue" as HH:MM:SS every 100 ms, raises "IsFlashing" when at most
// a second is left and then counts the time past the end; "ResetTimer"
// stops it. "IsEditing" keeps "TimeValue" as the user types. Every property
// starts from its initial value and none is saved.
//
// The clock (milliseconds since the epoch) and the locale (12- or 24-hour
// clock) are handed in, so tests drive the timer with a clock of their own.
// Lives on the thread that makes it (the main thread); changes made on
// other threads reach it queued, changes on its own thread at once.

#include "state/bindings/qpropertyobserver.h"
#include "state/statenode.h"

#include "ulvo/ownthreaddeleter.h"

#include <QLocale>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

class GigTimerControl : public QObject, public QPropertyObserver, public RefcountedStateNode
{
    Q_OBJECT

public:
    static constexpr const char* kNodeId = "GigTimer";
    static constexpr int kUpdateIntervalMs = 100;

    struct Clock {
        // Milliseconds since the epoch; the system clock when empty.
        std::function<std::int64_t()> nowMs;
        // Whose short date-and-time format tells a 24-hour clock ("H") from a
        // 12-hour one; the default locale when not given.
        std::function<QLocale()> locale;
    };

    // The caller adds it to `parent`'s children.
    GigTimerControl(ulvo::INode* parent, StateMap* map, Clock clock = {});
    ~GigTimerControl() override;

    // The time text: |hours|:|minutes|:|seconds|, each zero-filled to at
    // least two digits (hours may have more).
    static QString timeText(std::int64_t hours, std::int64_t minutes, std::int64_t seconds);

public slots:
    void stateChangedSlot(ulvo::refptr<Property> property);
    void timeUpdate();

private:
    // The hours and minutes read from the text's first two ":"-separated
    // parts; each unset when the part is not a decimal number. False when the
    // text has fewer than two parts.
    struct Parts {
        bool hoursValid = false;
        bool minutesValid = false;
        std::int64_t hours = 0;
        std::int64_t minutes = 0;
    };
    static bool parse(const QString& text, Parts& parts);

    void onStartTimer();
    void onEndTimer();
    void onResetTimer();
    void onTimeValue();
    void startCounting();

    std::int64_t nowMs() const;
    bool isOn(const ulvo::refptr<Property>& property) const;
    void setSwitch(const ulvo::refptr<Property>& property, bool on);
    QString timeValue() const;
    void setTimeValue(const QString& text);

    ulvo::refptr<Property> m_startTimer;
    ulvo::refptr<Property> m_endTimer;
    ulvo::refptr<Property> m_resetTimer;
    ulvo::refptr<Property> m_timeValue;
    ulvo::refptr<Property> m_isEditing;
    ulvo::refptr<Property> m_isCounting;
    ulvo::refptr<Property> m_isFlashing;
    const Clock m_clock;
    std::unique_ptr<QTimer, ulvo::OwnThreadDeleter> m_updateTimer;
    std::int64_t m_lastUpdateMs = 0;
    std::int64_t m_startMs = 0;
    std::int64_t m_targetMs = 0;
    bool m_updatingTimeValue = false;
};
