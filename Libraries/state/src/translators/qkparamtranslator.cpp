#include "state/translators/qkparamtranslator.h"

#include "ulvo/heardsignal.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/statechannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr std::int32_t kValueOffset = 0;
constexpr std::int32_t kDefaultOffset = 4;
constexpr std::int32_t kStepsOffset = 8;
constexpr std::int32_t kTextLengthOffset = 12;
constexpr std::int32_t kTextOffset = 16;
constexpr std::int32_t kMaxTextLength = StateChannel::kMaxStateSize - QkParamTranslator::kFixedSize;

bool differs(float a, float b)
{
    return a != b || std::isnan(a) || std::isnan(b);
}

} // namespace

QkParamTranslator::QkParamTranslator(Property* property)
    : Translator(property)
{
}

QkParamTranslator::QkParamTranslator()
    : Translator()
{
}

State QkParamTranslator::createInitialState(float value)
{
    return createInitialState(value, value, "", 0);
}

State QkParamTranslator::createInitialState(float value, float defaultValue, const char* text, int steps)
{
    Fields fields;
    fields.value = value;
    fields.defaultValue = defaultValue;
    fields.steps = steps;
    fields.text = QByteArray(text ? text : "");
    return build(fields);
}

State QkParamTranslator::build(const Fields& fields)
{
    const std::int32_t length = std::min<std::int32_t>(fields.text.size(), kMaxTextLength);
    State state(kStateType, length + kFixedSize);
    char* data = state.mutableData();
    std::memset(data, 0, static_cast<size_t>(state.size()));
    std::memcpy(data + kValueOffset, &fields.value, 4);
    std::memcpy(data + kDefaultOffset, &fields.defaultValue, 4);
    std::memcpy(data + kStepsOffset, &fields.steps, 4);
    std::memcpy(data + kTextLengthOffset, &length, 4);
    if (length > 0)
        std::memcpy(data + kTextOffset, fields.text.constData(), static_cast<size_t>(length));
    return state;
}

bool QkParamTranslator::parse(const State& state, Fields& out)
{
    std::int32_t length = -1;
    const bool wellFormed = state.type() == kStateType && state.size() >= kFixedSize
        && state.read(kTextLengthOffset, length) && length >= 0 && length <= state.size() - kFixedSize
        && state.data()[kTextOffset + length] == 0;
    if (!wellFormed) {
        logTranslatorWrongType("QkParam");
        out = Fields();
        return false;
    }
    state.read(kValueOffset, out.value);
    state.read(kDefaultOffset, out.defaultValue);
    state.read(kStepsOffset, out.steps);
    out.text = QByteArray(state.data() + kTextOffset, length);
    return true;
}

bool QkParamTranslator::current(Fields& out) const
{
    return parse(propertyState(), out);
}

State QkParamTranslator::modifyState(const State& current, const State&)
{
    return current;
}

bool QkParamTranslator::merge(const State&, State&)
{
    return false;
}

QString QkParamTranslator::string()
{
    Fields fields;
    current(fields);
    return QString::fromUtf8(fields.text);
}

void QkParamTranslator::setValue(float value)
{
    Fields fields;
    if (!current(fields))
        return;
    if (value > 1.0f)
        value = 1.0f;
    if (!(value > 0.0f))
        value = 0.0f;
    if (fields.steps != 0) {
        // The product in single precision, the half added in double; kept in
        // double so no step count can overflow the integer part.
        const float scaled = value * static_cast<float>(fields.steps);
        const double step = std::min(std::trunc(static_cast<double>(scaled) + 0.5), static_cast<double>(fields.steps));
        value = static_cast<float>(step) / static_cast<float>(fields.steps);
    }
    if (!differs(value, fields.value))
        return;
    fields.value = value;
    sendStateReplace(build(fields));
}

float QkParamTranslator::value()
{
    Fields fields;
    current(fields);
    return fields.value;
}

float QkParamTranslator::defaultValue()
{
    Fields fields;
    current(fields);
    return fields.defaultValue;
}

void QkParamTranslator::setDefaultValue(float value)
{
    Fields fields;
    if (!current(fields) || !differs(value, fields.defaultValue))
        return;
    fields.defaultValue = value;
    sendStateReplace(build(fields));
}

int QkParamTranslator::steps()
{
    Fields fields;
    current(fields);
    return fields.steps;
}

void QkParamTranslator::setSteps(int steps)
{
    Fields fields;
    if (!current(fields) || fields.steps == steps)
        return;
    fields.steps = steps;
    sendStateReplace(build(fields));
}

void QkParamTranslator::setString(const QString& text)
{
    Fields fields;
    const QByteArray encoded = text.toUtf8();
    if (!current(fields) || fields.text == encoded)
        return;
    fields.text = encoded;
    sendStateReplace(build(fields));
}

QString QkParamTranslator::getType() const
{
    return QStringLiteral("QkParam");
}

bool QkParamTranslator::editable() const
{
    return true;
}

void QkParamTranslator::setEditable(bool) { }

void QkParamTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&QkParamTranslator::valueChanged, &QkParamTranslator::stringChanged,
        &QkParamTranslator::editableChanged, &QkParamTranslator::defaultValueChanged, &QkParamTranslator::stepsChanged>(
        *this);
    Translator::onStateChanged();
}

void QkParamTranslator::toJson(QJsonObject& json, State state)
{
    Fields fields;
    parse(state, fields);
    json.insert(QStringLiteral("value"), static_cast<double>(fields.value));
}

void QkParamTranslator::fromJson(QJsonObject json)
{
    setValue(static_cast<float>(json.value(QStringLiteral("value")).toDouble(0.0)));
}
