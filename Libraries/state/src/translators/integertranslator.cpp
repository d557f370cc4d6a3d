#include "state/translators/integertranslator.h"

#include "ulvo/heardsignal.h"

#include "state/statelogging.h"
#include "state/statepayload.h"

#include "ulvo/formatting.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr const char* kKind = "Integer";
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Limited first to at most `maximum`, then to at least `minimum`; so with
// minimum above maximum the minimum wins.
std::int64_t limitToRange(std::int64_t value, std::int64_t minimum, std::int64_t maximum)
{
    return std::max(std::min(value, maximum), minimum);
}

std::int32_t toInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp(value, kIntMin, kIntMax));
}

// A finite double rounded to the nearest whole number within a range no
// arithmetic on int32 values can leave.
std::int64_t roundSafely(double value)
{
    constexpr double kBound = 4.0e18;
    return std::llround(std::clamp(value, -kBound, kBound));
}

} // namespace

// --- IntUtils ----------------------------------------------------------------------

namespace IntUtils
{

bool IntegerData::read(const State& state, IntegerData& out) noexcept
{
    if (state.size() < kSize || !state.data())
        return false;
    IntegerData result;
    result.header = ControllerHeader::fromBytes(state.data());
    state.read(kValueOffset, result.value);
    state.read(kDefaultValueOffset, result.defaultValue);
    state.read(kStoredValueOffset, result.storedValue);
    state.read(kMinimumOffset, result.minimum);
    state.read(kMaximumOffset, result.maximum);
    out = result;
    return true;
}

void IntegerData::write(char* data) const noexcept
{
    std::memset(data, 0, kSize);
    header.write(data);
    std::memcpy(data + kValueOffset, &value, 4);
    std::memcpy(data + kDefaultValueOffset, &defaultValue, 4);
    std::memcpy(data + kStoredValueOffset, &storedValue, 4);
    std::memcpy(data + kMinimumOffset, &minimum, 4);
    std::memcpy(data + kMaximumOffset, &maximum, 4);
}

float normalize(const IntegerData* data, int value)
{
    if (!data || data->minimum == data->maximum)
        return 0.0f;
    return static_cast<float>(static_cast<double>(value) - data->minimum)
        / static_cast<float>(static_cast<double>(data->maximum) - data->minimum);
}

int unnormalize(int minimum, int maximum, float x)
{
    if (!std::isfinite(x))
        return minimum;
    return toInt32(roundSafely(static_cast<double>(x) * (static_cast<double>(maximum) - minimum) + minimum));
}

} // namespace IntUtils

using IntUtils::IntegerData;

// --- class functions ---------------------------------------------------------------

IntegerTranslator::IntegerTranslator(Property* property)
    : Translator(property)
{
}

IntegerTranslator::IntegerTranslator()
    : Translator()
{
}

State IntegerTranslator::createInitialState(int value, int minimum, int maximum)
{
    IntegerData data;
    data.defaultValue = value;
    data.value = data.storedValue = toInt32(limitToRange(value, minimum, maximum));
    data.minimum = minimum;
    data.maximum = maximum;
    State state(kStateType, IntegerData::kSize);
    data.write(state.mutableData());
    return state;
}

int IntegerTranslator::getValueFromState(const State& state)
{
    if (state.size() == 0)
        return 0;
    std::int32_t value = 0;
    if (state.type() != kStateType || state.size() < IntegerData::kSize
        || !state.read(IntegerData::kValueOffset, value)) {
        logTranslatorWrongType(kKind);
        return 0;
    }
    return value;
}

// --- readers -------------------------------------------------------------------------

bool IntegerTranslator::readAccepted(IntegerData& data) const
{
    const State state = propertyState();
    if (state.type() == kStateType && IntegerData::read(state, data))
        return true;
    logTranslatorWrongType(kKind);
    return false;
}

int IntegerTranslator::getUnnormalized() const
{
    return getValueFromState(propertyState());
}

float IntegerTranslator::unnormalized() const
{
    return static_cast<float>(getUnnormalized());
}

float IntegerTranslator::value() const
{
    IntegerData data;
    return readAccepted(data) ? IntUtils::normalize(&data, data.value) : 0.0f;
}

int IntegerTranslator::minimum() const
{
    IntegerData data;
    return readAccepted(data) ? data.minimum : 0;
}

int IntegerTranslator::maximum() const
{
    IntegerData data;
    return readAccepted(data) ? data.maximum : 0;
}

float IntegerTranslator::defaultValue() const
{
    IntegerData data;
    return readAccepted(data) ? static_cast<float>(data.defaultValue) : 0.0f;
}

int IntegerTranslator::defaultValueAsInt() const
{
    IntegerData data;
    return readAccepted(data) ? data.defaultValue : 0;
}

int IntegerTranslator::lastChangeType() const
{
    IntegerData data;
    return readAccepted(data) ? data.header.lastChangeType : 0;
}

bool IntegerTranslator::flashing() const
{
    IntegerData data;
    return readAccepted(data) && data.header.flashing != 0;
}

bool IntegerTranslator::editable() const
{
    IntegerData data;
    return readAccepted(data) && data.header.editable != 0;
}

QString IntegerTranslator::string()
{
    return QStringLiteral("%1").arg(getUnnormalized());
}

QString IntegerTranslator::getText()
{
    return string();
}

QString IntegerTranslator::getType() const
{
    return QStringLiteral("IntegerValue");
}

// --- changers ------------------------------------------------------------------------

void IntegerTranslator::sendValue(std::int32_t changeType, std::int32_t takeOverType, std::int64_t value)
{
    sendStateModify(StatePayload::pack(kModifyValue, changeType, takeOverType, toInt32(value)));
}

void IntegerTranslator::setUnnormalized(int value)
{
    IntegerData data;
    if (readAccepted(data))
        sendValue(0, 0, limitToRange(value, data.minimum, data.maximum));
}

// Steps computed from the current value are sent over that value only, so
// concurrent steps all arrive.
void IntegerTranslator::inc(int n)
{
    modifyFromCurrent([this, n] {
        IntegerData data;
        if (readAccepted(data))
            sendValue(0, 0, limitToRange(std::int64_t(data.value) + n, data.minimum, data.maximum));
    });
}

void IntegerTranslator::dec(int n)
{
    modifyFromCurrent([this, n] {
        IntegerData data;
        if (readAccepted(data))
            sendValue(0, 0, limitToRange(std::int64_t(data.value) - n, data.minimum, data.maximum));
    });
}

void IntegerTranslator::setValue(float x, unsigned int takeOverType, unsigned int changeType)
{
    if (!acceptFiniteValue(this, x))
        return;
    if (x < 0.0f || x > 1.0f)
        logTranslatorInvalidValue(this, x);
    IntegerData data;
    if (!readAccepted(data))
        return;
    const std::int64_t v = roundSafely((static_cast<double>(data.maximum) - data.minimum) * x + data.minimum);
    sendValue(static_cast<std::int32_t>(changeType), static_cast<std::int32_t>(takeOverType),
        limitToRange(v, data.minimum, data.maximum));
}

void IntegerTranslator::setString(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (ok)
        setUnnormalized(number);
}

void IntegerTranslator::sendRange(const IntegerData& data, int minimum, int maximum)
{
    const std::int64_t moved = limitToRange(data.value, minimum, maximum);
    if (moved != data.value)
        sendValue(0, 0, moved);
    sendStateModify(StatePayload::pack(kModifyRange, std::int32_t(minimum), std::int32_t(maximum)));
}

void IntegerTranslator::setMinimum(int minimum)
{
    IntegerData data;
    if (readAccepted(data))
        sendRange(data, minimum, data.maximum);
}

void IntegerTranslator::setMaximum(int maximum)
{
    IntegerData data;
    if (readAccepted(data))
        sendRange(data, data.minimum, maximum);
}

void IntegerTranslator::setRange(int minimumValue, int maximumValue)
{
    IntegerData data;
    if (readAccepted(data))
        sendRange(data, minimumValue, maximumValue);
}

void IntegerTranslator::setValueToDefault()
{
    IntegerData data;
    if (readAccepted(data))
        sendValue(3, 0, data.defaultValue);
}

void IntegerTranslator::storeState()
{
    IntegerData data;
    if (readAccepted(data))
        sendStateModify(StatePayload::pack(kModifyStoredValue, data.value));
}

void IntegerTranslator::restoreState()
{
    sendStateModify(State(kModifyRestore, 0));
}

void IntegerTranslator::setFlashing(bool flashing)
{
    sendStateModify(StatePayload::pack(kModifyFlashing, std::uint8_t(flashing ? 1 : 0)));
}

void IntegerTranslator::setEditable(bool editable)
{
    sendStateModify(StatePayload::pack(kModifyEditable, std::uint8_t(editable ? 1 : 0)));
}

void IntegerTranslator::setShowSoft(bool) { }

void IntegerTranslator::setSoftValue(float) { }

bool IntegerTranslator::controllerStep(float diff, float rangeLow, float rangeHigh, std::int64_t& step) const
{
    if (!acceptFiniteValue(this, diff) || !acceptFiniteValue(this, rangeLow) || !acceptFiniteValue(this, rangeHigh))
        return false;
    const std::int64_t lo = ulvoUtils::conversion::saturatedInt(rangeLow);
    const std::int64_t hi = ulvoUtils::conversion::saturatedInt(rangeHigh);
    step = roundSafely(static_cast<double>(hi - lo) * diff + static_cast<double>(lo)) - lo;
    if (step < 1)
        step = 1;
    return true;
}

void IntegerTranslator::incValue(
    float diff, float rangeMax, float rangeMin, bool roundRobin, bool unNormalized, double timestamp)
{
    modifyFromCurrent([&] { stepUp(diff, rangeMax, rangeMin, roundRobin, unNormalized, timestamp); });
}

void IntegerTranslator::decValue(
    float diff, float rangeMin, float rangeMax, bool roundRobin, bool unNormalized, double timestamp)
{
    modifyFromCurrent([&] { stepDown(diff, rangeMin, rangeMax, roundRobin, unNormalized, timestamp); });
}

void IntegerTranslator::stepUp(float diff, float rangeMax, float rangeMin, bool roundRobin, bool, double)
{
    IntegerData data;
    std::int64_t step = 0;
    if (!controllerStep(diff, rangeMin, rangeMax, step) || !readAccepted(data))
        return;
    std::int64_t v = std::int64_t(data.value) + step;
    const std::int64_t span = std::int64_t(data.maximum) - data.minimum + 1;
    // Without a positive span there is nothing to wrap around: clamp.
    if (roundRobin && span > 0)
        v = data.minimum + (v - data.minimum) % span;
    else
        v = limitToRange(v, data.minimum, data.maximum);
    sendValue(1, 0, v);
}

void IntegerTranslator::stepDown(float diff, float rangeMin, float rangeMax, bool roundRobin, bool, double)
{
    IntegerData data;
    std::int64_t step = 0;
    if (!controllerStep(diff, rangeMin, rangeMax, step) || !readAccepted(data))
        return;
    std::int64_t v = std::int64_t(data.value) - step;
    const std::int64_t span = std::int64_t(data.maximum) - data.minimum + 1;
    if (roundRobin && span > 0)
        v = data.maximum + (v - data.maximum) % span;
    else
        v = limitToRange(v, data.minimum, data.maximum);
    sendValue(2, 0, v);
}

// --- translator hooks ----------------------------------------------------------------

State IntegerTranslator::modifyState(const State& current, const State& modification)
{
    IntegerData data;
    if (modification.type() < kModifyValue || modification.type() > kModifyEditable || current.type() != kStateType
        || !IntegerData::read(current, data))
        return current;
    switch (modification.type()) {
    case kModifyValue: {
        std::int32_t changeType = 0;
        std::int32_t takeOverType = 0;
        if (!StatePayload::unpack(modification, changeType, takeOverType, data.value))
            return current;
        data.header.lastChangeType = changeType;
        data.header.lastTakeOverType = takeOverType;
        break;
    }
    case kModifyRange:
        if (!StatePayload::unpack(modification, data.minimum, data.maximum))
            return current;
        data.header.lastChangeType = 0;
        data.header.lastTakeOverType = 0;
        break;
    case kModifyStoredValue:
        if (!StatePayload::unpack(modification, data.storedValue))
            return current;
        data.header.lastChangeType = 5;
        break;
    case kModifyRestore:
        data.value = data.storedValue;
        data.header.lastChangeType = 0;
        data.header.lastTakeOverType = 0;
        break;
    case kModifyFlashing:
        if (!data.header.applyFlashing(modification))
            return current;
        break;
    case kModifyEditable:
        if (!data.header.applyEditable(modification))
            return current;
        break;
    default:
        // 1017 is not a modification of this type.
        return current;
    }
    State updated = current.deepCopy();
    data.write(updated.mutableData());
    return updated;
}

void IntegerTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&IntegerTranslator::valueChanged, &IntegerTranslator::defaultValueChanged,
        &IntegerTranslator::minimumChanged, &IntegerTranslator::maximumChanged, &IntegerTranslator::flashingChanged,
        &IntegerTranslator::editableChanged, &IntegerTranslator::stringChanged>(*this);
    Translator::onStateChanged();
}

void IntegerTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("value"), getValueFromState(state));
}

void IntegerTranslator::fromJson(QJsonObject json)
{
    const double value = json.value(QStringLiteral("value")).toDouble(0.0);
    setUnnormalized(std::isfinite(value) ? ulvoUtils::conversion::saturatedInt(value) : 0);
}
