#include "state/translators/doubletranslator.h"

#include "state/translators/externalcontrollertranslator.h"

#include "ulvo/formatting.h"

#include <cmath>
#include <limits>

DoubleTranslator::DoubleTranslator(Property* property)
    : Translator(property)
{
}

DoubleTranslator::DoubleTranslator()
    : Translator()
{
}

State DoubleTranslator::createInitialState(double value)
{
    return State(kStateType, &value, sizeof(value));
}

double DoubleTranslator::valueFromState(const State& state)
{
    if (state.type() == kStateType && state.size() == 0)
        return 0.0;
    double value = 0.0;
    if (state.type() != kStateType || !state.read(0, value)) {
        logTranslatorWrongType("Double");
        return 0.0;
    }
    return value;
}

double DoubleTranslator::value()
{
    return valueFromState(propertyState());
}

void DoubleTranslator::setValue(double value)
{
    if (!checkState(propertyState(), kStateType)) {
        logTranslatorWrongType("Double");
        return;
    }
    sendStateReplace(createInitialState(value));
}

int DoubleTranslator::unnormalized()
{
    return ulvoUtils::conversion::saturatedInt(value());
}

void DoubleTranslator::setUnnormalized(int value)
{
    setValue(value);
}

void DoubleTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

void DoubleTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("value"), valueFromState(state));
}

void DoubleTranslator::fromJson(QJsonObject json)
{
    const double incoming = json.value(QStringLiteral("value")).toDouble(0.0);
    const double current = value();
    if (incoming != current || std::isnan(incoming) || std::isnan(current))
        setValue(incoming);
}
