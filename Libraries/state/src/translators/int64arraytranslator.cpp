#include "state/translators/int64arraytranslator.h"

#include "state/statechannel.h"
#include "state/translators/externalcontrollertranslator.h"

#include <QJsonArray>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

constexpr int kElementSize = static_cast<int>(sizeof(int64_t));

// JSON numbers are doubles: truncated toward zero, saturated, NaN as 0.
int64_t toInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

} // namespace

Int64ArrayTranslator::Int64ArrayTranslator(Property* property)
    : Translator(property)
{
    // The Qt property is looked up by the type's written name.
    static const int registered = qRegisterMetaType<QVector<int64_t>>("QVector<int64_t>");
    Q_UNUSED(registered);
}

Int64ArrayTranslator::Int64ArrayTranslator()
    : Translator()
{
}

State Int64ArrayTranslator::createInitialState()
{
    return State(kStateType, 0);
}

State Int64ArrayTranslator::createInitialState(const QVector<int64_t>& values)
{
    // A state larger than the channel carries could never travel: keep what fits.
    const int count = std::min(values.size(), StateChannel::kMaxStateSize / kElementSize);
    return State(kStateType, values.constData(), count * kElementSize);
}

QVector<int64_t> Int64ArrayTranslator::getArrayFromState(const State& state)
{
    if (state.type() != kStateType) {
        logTranslatorWrongType("Int64Array");
        return {};
    }
    QVector<int64_t> values(state.size() / kElementSize);
    if (!values.isEmpty())
        std::memcpy(values.data(), state.data(), static_cast<size_t>(values.size()) * sizeof(int64_t));
    return values;
}

QVector<int64_t> Int64ArrayTranslator::getArray()
{
    return getArrayFromState(propertyState());
}

void Int64ArrayTranslator::setArray(const QVector<int64_t>& values)
{
    if (!checkState(propertyState(), kStateType)) {
        logTranslatorWrongType("Int64Array");
        return;
    }
    sendStateReplace(createInitialState(values));
}

void Int64ArrayTranslator::onStateChanged()
{
    emit arrayChanged();
    Translator::onStateChanged();
}

void Int64ArrayTranslator::toJson(QJsonObject& json, State state)
{
    QJsonArray data;
    for (const int64_t value : getArrayFromState(state))
        data.append(static_cast<double>(value));
    json.insert(QStringLiteral("data"), data);
}

void Int64ArrayTranslator::fromJson(QJsonObject json)
{
    const QJsonArray data = json.value(QStringLiteral("data")).toArray();
    QVector<int64_t> values;
    values.reserve(data.size());
    for (const QJsonValue& element : data)
        values.append(toInt64(element.toDouble()));
    setArray(values);
}
