#pragma once
// State type 9: a latency probe through the state tree. ping() sends a
// modification stamped with the current time; applying it records how long
// it took to arrive (toTime), and the notification back to the translator
// records how long that took (fromTime). A ping has no JSON form.
//
// Layout (8 bytes): toTime (int32 ms) | fromTime (int32 ms, negative while
// the notification is pending). Modification 1055: send time (int32 ms).

#include "state/translator.h"

#include <cstdint>

class PTUtils
{
public:
    // The clock runs from 1 to kClockPeriod and then starts again at 1.
    static constexpr std::int64_t kClockPeriod = 2147483647;

    // The monotonic clock in milliseconds, kept positive in 32 bits (wraps
    // after about 24 days), so that its negation always marks a pending
    // notification.
    static std::int32_t getCurrentTime();
    // Milliseconds from `earlier` to `later` of that clock, across a wrap.
    static std::int32_t elapsed(std::int32_t later, std::int32_t earlier);
};

class PingTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int toTime READ toTime NOTIFY timeChanged)
    Q_PROPERTY(int fromTime READ fromTime NOTIFY timeChanged)
public:
    static constexpr int kStateType = 9;
    static constexpr int kModifyType = 1055;
    static constexpr int kSize = 8;

    explicit PingTranslator(Property* property);

    static State createInitialState();

    Q_INVOKABLE void ping();
    int toTime();
    int fromTime();

    State modifyState(const State& current, const State& modification) override;
    void onStateChanged() override;

signals:
    void timeChanged();

public slots:
    // No JSON form: both log a warning and leave everything as it is.
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    std::int32_t field(std::int32_t offset);
};
