#include "state/translators/timetranslator.h"

#include "ulvo/heardsignal.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/statelogging.h"

#include <QJsonObject>

#include <cstdlib>
#include <cstring>

namespace
{

constexpr int kFlashingOffset = 16;
constexpr int kEnabledOffset = 17;

void logTimeCodeWrongType()
{
    logTranslatorWrongType("TimeCode");
}

} // namespace

// --- TimeTranslator ------------------------------------------------------------

struct TimeTranslator::Fields {
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t hundredths = 0;
    std::uint8_t flashing = 0;
    std::uint8_t enabled = 0;
};

TimeTranslator::TimeTranslator(Property* property)
    : Translator(property)
{
}

TimeTranslator::TimeTranslator()
    : Translator()
{
}

State TimeTranslator::createInitialState(bool)
{
    return State(kStateType, nullptr, kStateSize);
}

QString TimeTranslator::stringFromNumber(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

bool TimeTranslator::decode(const State& state, Fields& fields)
{
    if (state.type() != kStateType || state.size() < kStateSize)
        return false;
    state.read(0, fields.hours);
    state.read(4, fields.minutes);
    state.read(8, fields.seconds);
    state.read(12, fields.hundredths);
    state.read(kFlashingOffset, fields.flashing);
    state.read(kEnabledOffset, fields.enabled);
    return true;
}

bool TimeTranslator::readFields(Fields& fields, WrongTypeWording wording)
{
    if (decode(propertyState(), fields))
        return true;
    if (wording == WrongTypeWording::StateType)
        qCDebug(log_ulvo_statemap_translator) << "Time: Wrong state type";
    else
        logTranslatorWrongType("Time");
    return false;
}

State TimeTranslator::modifyState(const State& current, const State& modification)
{
    Fields fields;
    if (!decode(current, fields))
        return current;
    State updated;
    switch (modification.type()) {
    case kSetTimeModifyType: {
        std::int32_t values[4];
        if (!modification.read(0, values))
            return current;
        updated = current.deepCopy();
        std::memcpy(updated.mutableData(), values, sizeof(values));
        updated.mutableData()[kEnabledOffset] = 1;
        return updated;
    }
    case kSetFlashingModifyType:
    case kSetEnabledModifyType: {
        std::uint8_t flag = 0;
        if (!modification.read(0, flag))
            return current;
        updated = current.deepCopy();
        updated.mutableData()[modification.type() == kSetFlashingModifyType ? kFlashingOffset : kEnabledOffset]
            = static_cast<char>(flag);
        return updated;
    }
    default:
        return current;
    }
}

bool TimeTranslator::sendChecked(const State& modification)
{
    Fields fields;
    if (!readFields(fields))
        return false;
    sendStateModify(modification);
    return true;
}

void TimeTranslator::getTime(int* hours, int* minutes, int* seconds, int* hundredths)
{
    Fields fields;
    if (!readFields(fields))
        return;
    if (hours)
        *hours = fields.hours;
    if (minutes)
        *minutes = fields.minutes;
    if (seconds)
        *seconds = fields.seconds;
    if (hundredths)
        *hundredths = fields.hundredths;
}

void TimeTranslator::setTime(int hours, int minutes, int seconds, int hundredths)
{
    const std::int32_t values[4] = { hours, minutes, seconds, hundredths };
    sendChecked(State(kSetTimeModifyType, values, sizeof(values)));
}

bool TimeTranslator::flashing()
{
    Fields fields;
    return readFields(fields) && fields.flashing != 0;
}

void TimeTranslator::setFlashing(bool flashing)
{
    const std::uint8_t flag = flashing ? 1 : 0;
    sendChecked(State(kSetFlashingModifyType, &flag, 1));
}

bool TimeTranslator::enabled()
{
    Fields fields;
    return readFields(fields) && fields.enabled != 0;
}

void TimeTranslator::setEnabled(bool enabled)
{
    const std::uint8_t flag = enabled ? 1 : 0;
    sendChecked(State(kSetEnabledModifyType, &flag, 1));
}

QString TimeTranslator::textOf(const Fields& f)
{
    if (f.enabled == 0)
        return QString();
    const bool negative = f.hours < 0 || f.minutes < 0 || f.seconds < 0 || f.hundredths < 0;
    QString text = negative ? QStringLiteral("-") : QString();
    text += stringFromNumber(std::abs(f.hours)) + QLatin1Char(':') + stringFromNumber(std::abs(f.minutes))
        + QLatin1Char(':') + stringFromNumber(std::abs(f.seconds)) + QLatin1Char(':')
        + stringFromNumber(std::abs(f.hundredths));
    return text;
}

QString TimeTranslator::getText()
{
    Fields fields;
    return readFields(fields) ? textOf(fields) : QString();
}

QString TimeTranslator::getShortText()
{
    const QString text = getText();
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? text : text.left(colon);
}

namespace
{

QString optionalHourText(bool negative, int hours, int minutes, int seconds)
{
    QString text = negative ? QStringLiteral("-") : QString();
    if (hours != 0)
        text += TimeTranslator::stringFromNumber(std::abs(hours)) + QLatin1Char(':');
    return text + TimeTranslator::stringFromNumber(std::abs(minutes)) + QLatin1Char(':')
        + TimeTranslator::stringFromNumber(std::abs(seconds));
}

} // namespace

QString TimeTranslator::getShortTextOptionalHour()
{
    Fields f;
    if (!readFields(f) || f.enabled == 0)
        return QString();
    const bool negative = f.hours < 0 || f.minutes < 0 || f.seconds < 0 || f.hundredths < 0;
    return optionalHourText(negative, f.hours, f.minutes, f.seconds);
}

QString TimeTranslator::getShortTextOptionalHourNormalized()
{
    Fields f;
    if (!readFields(f) || f.enabled == 0)
        return QString();
    const bool negative = f.hours < 0 || f.minutes < 0 || f.seconds < 0 || f.hundredths < 0;
    // Carried in 64 bits so extreme fields cannot overflow.
    const std::int64_t seconds = std::int64_t(f.seconds) + f.hundredths / 100;
    const std::int64_t minutes = std::int64_t(f.minutes) + seconds / 60;
    const std::int64_t hours = std::int64_t(f.hours) + minutes / 60;
    return optionalHourText(
        negative, static_cast<int>(hours), static_cast<int>(minutes % 60), static_cast<int>(seconds % 60));
}

QString TimeTranslator::getHours()
{
    Fields f;
    return readFields(f) ? stringFromNumber(f.hours) : QString();
}

QString TimeTranslator::getMinutes()
{
    Fields f;
    return readFields(f) ? stringFromNumber(f.minutes) : QString();
}

QString TimeTranslator::getSeconds()
{
    Fields f;
    return readFields(f) ? stringFromNumber(f.seconds) : QString();
}

QString TimeTranslator::getMilliseconds()
{
    Fields f;
    return readFields(f) ? stringFromNumber(std::abs(f.hundredths)) : QString();
}

float TimeTranslator::seconds()
{
    Fields f;
    if (!readFields(f, WrongTypeWording::StateType))
        return 0.0f;
    return static_cast<float>(f.seconds) + static_cast<float>(f.minutes) * 60.0f
        + static_cast<float>(f.hours) * 3600.0f;
}

float TimeTranslator::hundredth()
{
    Fields f;
    if (!readFields(f, WrongTypeWording::StateType))
        return 0.0f;
    return static_cast<float>(f.hundredths) + static_cast<float>(f.seconds) * 100.0f
        + static_cast<float>(f.minutes) * 6000.0f + static_cast<float>(f.hours) * 360000.0f;
}

void TimeTranslator::setText(const QString&) { }

void TimeTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&TimeTranslator::timeChanged, &TimeTranslator::flashingChanged>(*this);
    Translator::onStateChanged();
}

void TimeTranslator::toJson(QJsonObject& json, State state)
{
    Fields fields;
    json.insert(QStringLiteral("time"), decode(state, fields) ? textOf(fields) : QString());
}

void TimeTranslator::fromJson(QJsonObject json)
{
    // The text is read but times are not parsed from text.
    setText(json.value(QStringLiteral("time")).toString());
}

// --- TimeCodeTranslator --------------------------------------------------------

TimeCodeTranslator::TimeCodeTranslator(Property* property)
    : Translator(property)
{
}

TimeCodeTranslator::TimeCodeTranslator()
    : Translator()
{
}

State TimeCodeTranslator::buildState(int type, const TimeCode& time)
{
    State state(type, kStateSize);
    std::memcpy(state.mutableData(), &time.bar, 4);
    std::memcpy(state.mutableData() + 4, &time.beat, 4);
    std::memcpy(state.mutableData() + 8, &time.tick, 4);
    return state;
}

State TimeCodeTranslator::buildCarried(int type, int bar, unsigned beat, unsigned tick)
{
    // Signed 32-bit carrying, as the stored fields are read back.
    const std::int32_t signedTick = static_cast<std::int32_t>(tick);
    std::int32_t signedBeat = static_cast<std::int32_t>(beat);
    signedBeat = static_cast<std::int32_t>(std::int64_t(signedBeat) + signedTick / kTicksPerBeat);
    TimeCode time;
    time.bar = static_cast<std::int32_t>(std::int64_t(bar) + signedBeat / kBeatsPerBar);
    time.beat = static_cast<std::uint32_t>(signedBeat % kBeatsPerBar);
    time.tick = static_cast<std::uint32_t>(signedTick % kTicksPerBeat);
    return buildState(type, time);
}

State TimeCodeTranslator::createInitialState(const TimeCode& time)
{
    return buildState(kStateType, time);
}

State TimeCodeTranslator::createInitialState(int bar, unsigned beat, unsigned tick)
{
    return buildCarried(kStateType, bar, beat, tick);
}

bool TimeCodeTranslator::timeCodeFromState(const State& state, int type, TimeCode& out)
{
    if (state.type() != type || state.size() < kStateSize)
        return false;
    state.read(0, out.bar);
    state.read(4, out.beat);
    state.read(8, out.tick);
    return true;
}

bool TimeCodeTranslator::readTime(TimeCode& out) const
{
    if (timeCodeFromState(propertyState(), timeCodeType(), out))
        return true;
    logTimeCodeWrongType();
    return false;
}

TimeCode TimeCodeTranslator::time()
{
    TimeCode time;
    readTime(time);
    return time;
}

void TimeCodeTranslator::setTime(const TimeCode& time)
{
    TimeCode current;
    if (!readTime(current))
        return;
    sendStateReplace(buildState(timeCodeType(), time));
}

QString TimeCodeTranslator::tickText(std::uint32_t tick)
{
    return QString::number(tick).rightJustified(3, QLatin1Char('0'));
}

QString TimeCodeTranslator::textOf(const TimeCode& time) const
{
    return QStringLiteral("%1| %2| %3").arg(qint64(time.bar) + 1).arg(quint64(time.beat) + 1).arg(tickText(time.tick));
}

QString TimeCodeTranslator::getText()
{
    TimeCode time;
    return readTime(time) ? textOf(time) : QString();
}

QString TimeCodeTranslator::getTickText()
{
    TimeCode time;
    return readTime(time) ? tickText(time.tick) : QString();
}

QString TimeCodeTranslator::getBeatText()
{
    TimeCode time;
    return readTime(time) ? QString::number(quint64(time.beat) + 1) : QString();
}

QString TimeCodeTranslator::getBarText()
{
    TimeCode time;
    return readTime(time) ? QString::number(qint64(time.bar) + 1) : QString();
}

void TimeCodeTranslator::setText(const QString&) { }

void TimeCodeTranslator::onStateChanged()
{
    emit timeChanged();
    Translator::onStateChanged();
}

void TimeCodeTranslator::toJson(QJsonObject& json, State state)
{
    TimeCode time;
    json.insert(QStringLiteral("time"), timeCodeFromState(state, timeCodeType(), time) ? textOf(time) : QString());
}

void TimeCodeTranslator::fromJson(QJsonObject json)
{
    // The text is read but time codes are not parsed from text.
    setText(json.value(QStringLiteral("time")).toString());
}

// --- TimeCodeLengthTranslator --------------------------------------------------

TimeCodeLengthTranslator::TimeCodeLengthTranslator(Property* property)
    : TimeCodeTranslator(property)
{
}

TimeCodeLengthTranslator::TimeCodeLengthTranslator()
    : TimeCodeTranslator()
{
}

State TimeCodeLengthTranslator::createInitialState(const TimeCode& time)
{
    return buildState(kStateType, time);
}

State TimeCodeLengthTranslator::createInitialState(int bar, unsigned beat, unsigned tick)
{
    return buildCarried(kStateType, bar, beat, tick);
}

QString TimeCodeLengthTranslator::textOf(const TimeCode& time) const
{
    return QStringLiteral("%1| %2| %3").arg(time.bar).arg(time.beat).arg(tickText(time.tick));
}

QString TimeCodeLengthTranslator::getText()
{
    TimeCode time;
    return readTime(time) ? textOf(time) : QString();
}

QString TimeCodeLengthTranslator::getBeatText()
{
    TimeCode time;
    return readTime(time) ? QString::number(time.beat) : QString();
}

QString TimeCodeLengthTranslator::getBarText()
{
    TimeCode time;
    return readTime(time) ? QString::number(time.bar) : QString();
}
