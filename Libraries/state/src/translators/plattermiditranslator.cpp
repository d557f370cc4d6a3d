#include "state/translators/plattermiditranslator.h"

#include "state/translators/externalcontrollertranslator.h"

namespace
{

constexpr std::int32_t kDiffOffset = 0;
constexpr std::int32_t kTimeStampOffset = 8;
constexpr std::int32_t kMotorDiffOffset = 16;

State report(double angleDiff, double timeStampMs, double motorTimeStampDiffMs)
{
    const double fields[3] = { angleDiff, timeStampMs, motorTimeStampDiffMs };
    return State(PlatterMidiTranslator::kStateType, fields, PlatterMidiTranslator::kSize);
}

} // namespace

PlatterMidiTranslator::PlatterMidiTranslator(Property* property)
    : Translator(property)
{
}

PlatterMidiTranslator::PlatterMidiTranslator()
    : Translator()
{
}

State PlatterMidiTranslator::createInitialState()
{
    return report(0.0, 0.0, 0.0);
}

void PlatterMidiTranslator::setValue(double angleDiff, double timeStampMs, double motorTimeStampDiffMs)
{
    if (!checkState(propertyState(), kStateType)) {
        logTranslatorWrongType("PlatterMidi");
        return;
    }
    sendStateReplace(report(angleDiff, timeStampMs, motorTimeStampDiffMs));
}

double PlatterMidiTranslator::field(std::int32_t offset)
{
    const State state = propertyState();
    if (state.type() == kStateType && state.size() == 0)
        return 0.0;
    double value = 0.0;
    if (state.type() != kStateType || state.size() < kSize || !state.read(offset, value)) {
        logTranslatorWrongType("PlatterMidi");
        return 0.0;
    }
    return value;
}

double PlatterMidiTranslator::diff()
{
    return field(kDiffOffset);
}

double PlatterMidiTranslator::motorTimeStampDiffMs()
{
    return field(kMotorDiffOffset);
}

double PlatterMidiTranslator::timeStampMs()
{
    return field(kTimeStampOffset);
}

void PlatterMidiTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

void PlatterMidiTranslator::toJson(QJsonObject&, State) { }

void PlatterMidiTranslator::fromJson(QJsonObject) { }
