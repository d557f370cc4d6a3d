#include "state/translators/deltaactiontranslator.h"

#include "ulvo/heardsignal.h"

#include "state/statepayload.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr const char* kKind = "DeltaAction";

} // namespace

DeltaActionTranslator::DeltaActionTranslator(Property* property)
    : Translator(property)
{
}

DeltaActionTranslator::DeltaActionTranslator()
    : Translator()
{
}

State DeltaActionTranslator::createInitialState()
{
    State state(kStateType, nullptr, kSize);
    ControllerHeader().write(state.mutableData());
    return state;
}

void DeltaActionTranslator::cleanSerializedState(State* state, char* data)
{
    if (state)
        ControllerHeader::cleanSerialized(data, state->size());
}

bool DeltaActionTranslator::readAccepted(State& state) const
{
    state = propertyState();
    if (state.type() == kStateType && state.size() >= kSize)
        return true;
    logTranslatorWrongType(kKind);
    return false;
}

template <class T> T DeltaActionTranslator::field(std::int32_t offset, T fallback) const
{
    State state;
    T value = fallback;
    if (readAccepted(state))
        state.read(offset, value);
    return value;
}

float DeltaActionTranslator::value() const
{
    return field<float>(kValueOffset, 0.0f);
}

float DeltaActionTranslator::unnormalized() const
{
    return value();
}

float DeltaActionTranslator::defaultValue() const
{
    return 0.0f;
}

double DeltaActionTranslator::timestamp() const
{
    return field<double>(kTimestampOffset, 0.0);
}

int DeltaActionTranslator::lastChangeType() const
{
    return field<std::int32_t>(ControllerHeader::kLastChangeTypeOffset, 0);
}

bool DeltaActionTranslator::flashing() const
{
    return field<std::uint8_t>(ControllerHeader::kFlashingOffset, 0) != 0;
}

bool DeltaActionTranslator::editable() const
{
    return field<std::uint8_t>(ControllerHeader::kEditableOffset, 0) != 0;
}

QString DeltaActionTranslator::getType() const
{
    return QStringLiteral("ContinuousValue");
}

QString DeltaActionTranslator::string()
{
    State state;
    float value = 0.0f;
    if (!readAccepted(state) || !state.read(kValueOffset, value))
        return QString();
    QString text;
    text.setNum(value, 'g', 6);
    return text;
}

QString DeltaActionTranslator::getText()
{
    return string();
}

void DeltaActionTranslator::setString(const QString&) { }

void DeltaActionTranslator::setValue(float value, unsigned int takeOverType, unsigned int changeType)
{
    if (acceptFiniteValue(this, value))
        sendStateModify(
            StatePayload::pack(kModifyValue, std::uint32_t(changeType), std::uint32_t(takeOverType), value));
}

void DeltaActionTranslator::incValue(float diff, float limit, float, bool, bool, double timestamp)
{
    if (acceptFiniteValue(this, diff))
        sendStateModify(StatePayload::pack(kModifyIncrement, diff, limit, timestamp));
}

void DeltaActionTranslator::decValue(float diff, float limit, float, bool, bool, double timestamp)
{
    if (acceptFiniteValue(this, diff))
        sendStateModify(StatePayload::pack(kModifyDecrement, -diff, limit, timestamp));
}

void DeltaActionTranslator::setValueToDefault()
{
    sendStateModify(StatePayload::pack(kModifyValue, std::uint32_t(3), std::uint32_t(0), 0.0f));
}

void DeltaActionTranslator::storeState() { }

void DeltaActionTranslator::restoreState()
{
    sendStateModify(State(kModifyRestore, 0));
}

void DeltaActionTranslator::setFlashing(bool flashing)
{
    sendStateModify(StatePayload::pack(kModifyFlashing, std::uint8_t(flashing ? 1 : 0)));
}

void DeltaActionTranslator::setEditable(bool editable)
{
    sendStateModify(StatePayload::pack(kModifyEditable, std::uint8_t(editable ? 1 : 0)));
}

void DeltaActionTranslator::setShowSoft(bool showSoft)
{
    sendStateModify(StatePayload::pack(kModifyShowSoft, std::uint8_t(showSoft ? 1 : 0)));
}

void DeltaActionTranslator::setSoftValue(float) { }

void DeltaActionTranslator::resetNonValueRelated()
{
    sendStateModify(State(kModifyResetNonValueRelated, 0));
}

State DeltaActionTranslator::modifyState(const State& current, const State& modification)
{
    if (modification.type() < kModifyValue || modification.type() > kModifyResetNonValueRelated
        || current.type() != kStateType || current.size() < kSize)
        return current;
    ControllerHeader header = ControllerHeader::fromBytes(current.data());
    float value = 0.0f;
    double timestamp = 0.0;
    current.read(kValueOffset, value);
    current.read(kTimestampOffset, timestamp);
    switch (modification.type()) {
    case kModifyValue: {
        std::uint32_t changeType = 0;
        std::uint32_t takeOverType = 0;
        if (!StatePayload::unpack(modification, changeType, takeOverType, value) || !std::isfinite(value))
            return current;
        header.lastChangeType = static_cast<std::int32_t>(changeType);
        header.lastTakeOverType = static_cast<std::int32_t>(takeOverType);
        break;
    }
    case kModifyIncrement:
    case kModifyDecrement: {
        float limit = 0.0f;
        if (!StatePayload::unpack(modification, value, limit, timestamp) || !std::isfinite(value))
            return current;
        header.lastChangeType = value > 0.0f ? 1 : 2;
        header.lastTakeOverType = 0;
        break;
    }
    case kModifyFlashing:
        if (!header.applyFlashing(modification))
            return current;
        break;
    case kModifyEditable:
        if (!header.applyEditable(modification))
            return current;
        break;
    case kModifyShowSoft:
        if (!header.applyShowSoft(modification))
            return current;
        break;
    case kModifyRestore:
        value = 0.0f;
        header.lastChangeType = 0;
        header.lastTakeOverType = 0;
        break;
    case kModifyResetSoftTakeOver:
        header.resetLock(6);
        break;
    case kModifyResetNonValueRelated:
        header.editable = 1;
        header.resetLock(6);
        break;
    default:
        return current;
    }
    State updated = current.deepCopy();
    header.write(updated.mutableData());
    std::memcpy(updated.mutableData() + kValueOffset, &value, sizeof value);
    std::memcpy(updated.mutableData() + kTimestampOffset, &timestamp, sizeof timestamp);
    return updated;
}

void DeltaActionTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&DeltaActionTranslator::valueChanged, &DeltaActionTranslator::stringChanged,
        &DeltaActionTranslator::flashChanged>(*this);
    Translator::onStateChanged();
}

void DeltaActionTranslator::toJson(QJsonObject&, State) { }

void DeltaActionTranslator::fromJson(QJsonObject) { }
