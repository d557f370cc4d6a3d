#include "state/translators/metertranslator.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr std::int32_t kLevelsOffset = 24;
constexpr std::int32_t kLevelsEnd = kLevelsOffset + 3;

// b = (int)(min(max(x * 255 + 0.5, 0), 255)); NaN gives 0.
std::uint8_t toByte(float level)
{
    const float scaled = level * 255.0f + 0.5f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(scaled);
}

} // namespace

MeterTranslator::MeterTranslator(Property* property)
    : Translator(property)
{
}

MeterTranslator::MeterTranslator()
    : Translator()
{
}

State MeterTranslator::createInitialState()
{
    State state(kStateType, kSize);
    std::memset(state.mutableData(), 0, kSize);
    ControllerHeader header;
    header.editable = 1;
    header.locked = 1;
    header.write(state.mutableData());
    return state;
}

bool MeterTranslator::levelsOf(const State& state, Levels& out)
{
    out = {};
    if (state.type() != kStateType || state.size() < kLevelsEnd) {
        logTranslatorWrongType("Meter");
        return false;
    }
    std::memcpy(out.data(), state.data() + kLevelsOffset, out.size());
    return true;
}

float MeterTranslator::level(int index) const
{
    Levels levels;
    levelsOf(propertyState(), levels);
    return static_cast<float>(levels[static_cast<size_t>(index)]) / 255.0f;
}

void MeterTranslator::setValue(float value, unsigned int takeOverType, unsigned int changeType)
{
    setValue(value, value, value, takeOverType, changeType);
}

void MeterTranslator::setValue(float value, float left, float right, unsigned int, unsigned int)
{
    const Levels wanted = { toByte(value), toByte(left), toByte(right) };
    Levels current;
    if (!levelsOf(propertyState(), current) || current == wanted)
        return;
    sendLevels(wanted);
}

void MeterTranslator::sendLevels(const Levels& levels)
{
    sendStateModify(State(kLevelsModifyType, levels.data(), static_cast<std::int32_t>(levels.size())));
}

float MeterTranslator::value() const
{
    return level(0);
}

float MeterTranslator::leftValue() const
{
    return level(1);
}

float MeterTranslator::rightValue() const
{
    return level(2);
}

float MeterTranslator::unnormalized() const
{
    return value();
}

void MeterTranslator::setFlashing(bool flashing)
{
    const std::uint8_t flag = flashing ? 1 : 0;
    sendStateModify(State(kFlashingModifyType, &flag, 1));
}

bool MeterTranslator::flashing() const
{
    ControllerHeader header;
    const State state = propertyState();
    if (state.type() != kStateType || !ControllerHeader::read(state, header)) {
        logTranslatorWrongType("Meter");
        return false;
    }
    return header.flashing != 0;
}

void MeterTranslator::setValueToDefault()
{
    sendLevels({ 0, 0, 0 });
}

QString MeterTranslator::getType() const
{
    return QStringLiteral("Meter");
}

QString MeterTranslator::getText()
{
    return QString();
}

State MeterTranslator::modifyState(const State& current, const State& modification)
{
    const bool levels = modification.type() == kLevelsModifyType && modification.size() >= 3;
    const bool flashing = modification.type() == kFlashingModifyType && modification.size() >= 1;
    if (!levels && !flashing)
        return current;
    // A fresh block; a malformed current one is replaced by a well-formed meter.
    State updated = current.type() == kStateType && current.size() >= kSize ? current.deepCopy() : createInitialState();
    if (levels)
        std::memcpy(updated.mutableData() + kLevelsOffset, modification.data(), 3);
    else
        ControllerHeader::setFlashing(updated.mutableData(), modification.data()[0] != 0);
    return updated;
}

void MeterTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

void MeterTranslator::toJson(QJsonObject& json, State state)
{
    Levels levels;
    levelsOf(state, levels);
    json.insert(QStringLiteral("value"), levels[0] / 255.0);
    json.insert(QStringLiteral("leftValue"), levels[1] / 255.0);
    json.insert(QStringLiteral("rightValue"), levels[2] / 255.0);
}

void MeterTranslator::fromJson(QJsonObject json)
{
    setValue(static_cast<float>(json.value(QStringLiteral("value")).toDouble()),
        static_cast<float>(json.value(QStringLiteral("leftValue")).toDouble()),
        static_cast<float>(json.value(QStringLiteral("rightValue")).toDouble()), 0, 0);
}
