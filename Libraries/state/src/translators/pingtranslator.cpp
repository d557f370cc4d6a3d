#include "state/translators/pingtranslator.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/statelogging.h"

#include <chrono>

namespace
{

constexpr std::int32_t kToTimeOffset = 0;
constexpr std::int32_t kFromTimeOffset = 4;

State pingState(std::int32_t toTime, std::int32_t fromTime)
{
    const std::int32_t fields[2] = { toTime, fromTime };
    return State(PingTranslator::kStateType, fields, PingTranslator::kSize);
}

} // namespace

std::int32_t PTUtils::getCurrentTime()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000000;
    // Never 0 nor negative: a plain 32-bit cut would turn negative after
    // 24.8 days, and the negated time would then no longer mark a pending
    // notification.
    return static_cast<std::int32_t>(ms % kClockPeriod + 1);
}

std::int32_t PTUtils::elapsed(std::int32_t later, std::int32_t earlier)
{
    const std::int64_t difference = (static_cast<std::int64_t>(later) - earlier) % kClockPeriod;
    return static_cast<std::int32_t>(difference < 0 ? difference + kClockPeriod : difference);
}

PingTranslator::PingTranslator(Property* property)
    : Translator(property)
{
}

State PingTranslator::createInitialState()
{
    return pingState(0, 0);
}

void PingTranslator::ping()
{
    const std::int32_t sent = PTUtils::getCurrentTime();
    sendStateModify(State(kModifyType, &sent, sizeof(sent)));
}

std::int32_t PingTranslator::field(std::int32_t offset)
{
    const State state = propertyState();
    std::int32_t value = 0;
    if (state.type() != kStateType || state.size() < kSize || !state.read(offset, value)) {
        logTranslatorWrongType("Ping");
        return 0;
    }
    return value;
}

int PingTranslator::toTime()
{
    return field(kToTimeOffset);
}

int PingTranslator::fromTime()
{
    return field(kFromTimeOffset);
}

State PingTranslator::modifyState(const State& current, const State& modification)
{
    std::int32_t sent = 0;
    if (modification.type() != kModifyType || !modification.read(0, sent))
        return current;
    const std::int32_t applied = PTUtils::getCurrentTime();
    // fromTime holds the negated application time until the notification.
    return pingState(PTUtils::elapsed(applied, sent), -applied);
}

void PingTranslator::onStateChanged()
{
    const State state = propertyState();
    std::int32_t fields[2] = { 0, 0 };
    if (state.type() == kStateType && state.read(0, fields) && fields[1] < 0 && fields[1] >= -PTUtils::kClockPeriod) {
        // fromTime = now + (-applied): the time the notification took.
        fields[1] = PTUtils::elapsed(PTUtils::getCurrentTime(), -fields[1]);
        // Only the translator's own view changes; the property keeps its mark.
        setState(pingState(fields[0], fields[1]));
    }
    emit timeChanged();
    Translator::onStateChanged();
}

void PingTranslator::toJson(QJsonObject&, State)
{
    qCWarning(log_ulvo_statemap_translator) << "PingTranslator::toJson()  was not implemented properly";
}

void PingTranslator::fromJson(QJsonObject)
{
    qCWarning(log_ulvo_statemap_translator) << "PingTranslator::fromJson()  was not implemented properly";
}
