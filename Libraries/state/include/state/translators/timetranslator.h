#pragma once
// State type 12: a clock time of hours, minutes, seconds and hundredths, with
// a flashing flag and a flag that hides the time while it is 0.
//
// Layout (20 bytes): hours, minutes, seconds, hundredths (int32 each) |
// flashing (uint8) | enabled (uint8) | 2 reserved bytes

#include "state/translators/externaltimecontrollertranslator.h"
#include "state/translator.h"

#include <QString>

class TimeTranslator : public Translator, public ExternalTimeControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ getText WRITE setText NOTIFY timeChanged)
    Q_PROPERTY(QString shortString READ getShortText WRITE setText NOTIFY timeChanged)
    Q_PROPERTY(QString shortStringOptionalHour READ getShortTextOptionalHour NOTIFY timeChanged)
    Q_PROPERTY(QString shortStringOptionalHourNormalized READ getShortTextOptionalHourNormalized NOTIFY timeChanged)
    Q_PROPERTY(QString hoursString READ getHours NOTIFY timeChanged)
    Q_PROPERTY(QString minutesString READ getMinutes NOTIFY timeChanged)
    Q_PROPERTY(QString secondsString READ getSeconds NOTIFY timeChanged)
    Q_PROPERTY(QString millisecondsString READ getMilliseconds NOTIFY timeChanged)
    Q_PROPERTY(bool flashing READ flashing WRITE setFlashing NOTIFY flashingChanged)
    Q_PROPERTY(float seconds READ seconds NOTIFY timeChanged)
    Q_PROPERTY(float hundredth READ hundredth NOTIFY timeChanged)
public:
    static constexpr int kStateType = 12;
    static constexpr int kStateSize = 20;
    static constexpr int kSetTimeModifyType = 1041;
    static constexpr int kSetFlashingModifyType = 1042;
    static constexpr int kSetEnabledModifyType = 1043;

    explicit TimeTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    TimeTranslator();

    // Every field 0: no time shown. The argument does not change the state.
    static State createInitialState(bool unused = false);
    // `n` in decimal, padded on the left with "0" to at least two characters.
    static QString stringFromNumber(int n);

    State modifyState(const State& current, const State& modification) override;

    void getTime(int* hours, int* minutes, int* seconds, int* hundredths) override;
    void setTime(int hours, int minutes, int seconds, int hundredths) override;
    bool flashing() override;
    void setFlashing(bool flashing) override;
    virtual bool enabled();
    virtual void setEnabled(bool enabled);

    QString getText();
    QString getShortText();
    QString getShortTextOptionalHour();
    QString getShortTextOptionalHourNormalized();
    QString getHours();
    QString getMinutes();
    QString getSeconds();
    QString getMilliseconds();
    float seconds();
    float hundredth();
    // Times are not parsed from text: has no effect.
    void setText(const QString& text);

    void onStateChanged() override;

signals:
    void flashingChanged();
    void timeChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    struct Fields;
    // The numeric readers word their wrong-type line differently.
    enum class WrongTypeWording { Type, StateType };
    // The fields of the held state; false (after logging) when it is not a
    // time state.
    bool readFields(Fields& fields, WrongTypeWording wording = WrongTypeWording::Type);
    static bool decode(const State& state, Fields& fields);
    static QString textOf(const Fields& fields);
    bool sendChecked(const State& modification);
};

// A musical position or length: zero-based bar and beat, 960 ticks per beat,
// 4 beats per bar.
struct TimeCode {
    std::int32_t bar = 0;
    std::uint32_t beat = 0;
    std::uint32_t tick = 0;
};

// State type 18: a musical position (12 bytes: int32 bar, uint32 beat, uint32 tick),
// shown one-based.
class TimeCodeTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ getText NOTIFY timeChanged)
    Q_PROPERTY(QString tick READ getTickText NOTIFY timeChanged)
    Q_PROPERTY(QString beat READ getBeatText NOTIFY timeChanged)
    Q_PROPERTY(QString bar READ getBarText NOTIFY timeChanged)
public:
    static constexpr int kStateType = 18;
    static constexpr int kStateSize = 12;
    static constexpr int kTicksPerBeat = 960;
    static constexpr int kBeatsPerBar = 4;

    explicit TimeCodeTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    TimeCodeTranslator();

    static State createInitialState(const TimeCode& time);
    // Carries ticks into beats and beats into bars first.
    static State createInitialState(int bar, unsigned beat, unsigned tick);
    // The record of a time-code state of `type`; false when `state` is not one.
    static bool timeCodeFromState(const State& state, int type, TimeCode& out);

    TimeCode time();
    virtual void setTime(const TimeCode& time);
    virtual QString getText();
    virtual QString getBeatText();
    virtual QString getBarText();
    QString getTickText();
    // Time codes are not parsed from text: has no effect.
    void setText(const QString& text);

    void onStateChanged() override;

signals:
    void timeChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

protected:
    static State buildState(int type, const TimeCode& time);
    static State buildCarried(int type, int bar, unsigned beat, unsigned tick);
    static QString tickText(std::uint32_t tick);
    // The state type this class reads and writes.
    virtual int timeCodeType() const { return kStateType; }
    // The held record; false (after logging) when the state is not of this class's type.
    bool readTime(TimeCode& out) const;
    // The text of `time`, one-based (positions) or as stored (lengths).
    virtual QString textOf(const TimeCode& time) const;
};

// State type 19: a musical length in the same units, shown without the
// one-based numbering of positions.
class TimeCodeLengthTranslator : public TimeCodeTranslator
{
    Q_OBJECT
public:
    static constexpr int kStateType = 19;

    explicit TimeCodeLengthTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    TimeCodeLengthTranslator();

    static State createInitialState(const TimeCode& time);
    static State createInitialState(int bar, unsigned beat, unsigned tick);

    QString getText() override;
    QString getBeatText() override;
    QString getBarText() override;

protected:
    int timeCodeType() const override { return kStateType; }
    QString textOf(const TimeCode& time) const override;
};
