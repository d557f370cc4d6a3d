#include "state/translators/twostatetranslator.h"

#include "ulvo/heardsignal.h"

#include "state/statepayload.h"
#include "state/translators/translatortext.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <cmath>
#include <cstring>

namespace
{

constexpr const char* kKind = "TwoState";

// Copies `text` into a zeroed field of `size` bytes, at most size - 1 bytes
// cut on a character boundary, so the field always ends with a terminator.
void copyText(char* field, int size, const QByteArray& text)
{
    std::memset(field, 0, static_cast<size_t>(size));
    const QByteArray cut = TranslatorText::utf8Prefix(text, size - 1);
    std::memcpy(field, cut.constData(), static_cast<size_t>(cut.size()));
}

QString translated(const QString& text)
{
    return QCoreApplication::translate("PropertyValue", text.toUtf8().constData());
}

} // namespace

// --- TwoStateData ----------------------------------------------------------------

bool TwoStateData::read(const State& state, TwoStateData& out) noexcept
{
    if (state.size() < kSize || !state.data())
        return false;
    const char* data = state.data();
    TwoStateData result;
    result.header = ControllerHeader::fromBytes(data);
    result.value = static_cast<std::uint8_t>(data[kValueOffset]);
    result.defaultValue = static_cast<std::uint8_t>(data[kDefaultValueOffset]);
    result.storedValue = static_cast<std::uint8_t>(data[kStoredValueOffset]);
    result.toggleMode = static_cast<std::uint8_t>(data[kToggleModeOffset]);
    std::memcpy(result.offText, data + kOffTextOffset, kTextSize);
    std::memcpy(result.onText, data + kOnTextOffset, kTextSize);
    std::memcpy(result.learnedExpression, data + kLearnedExpressionOffset, kLearnedExpressionSize);
    std::memcpy(&result.stateTrueCount, data + kStateTrueCountOffset, sizeof(std::int32_t));
    out = result;
    return true;
}

void TwoStateData::write(char* data) const noexcept
{
    std::memset(data, 0, kSize);
    header.write(data);
    data[kValueOffset] = static_cast<char>(value);
    data[kDefaultValueOffset] = static_cast<char>(defaultValue);
    data[kStoredValueOffset] = static_cast<char>(storedValue);
    data[kToggleModeOffset] = static_cast<char>(toggleMode);
    std::memcpy(data + kOffTextOffset, offText, kTextSize);
    std::memcpy(data + kOnTextOffset, onText, kTextSize);
    std::memcpy(data + kLearnedExpressionOffset, learnedExpression, kLearnedExpressionSize);
    std::memcpy(data + kStateTrueCountOffset, &stateTrueCount, sizeof(std::int32_t));
}

// --- class functions ---------------------------------------------------------------

TwoStateTranslator::TwoStateTranslator(Property* property)
    : Translator(property)
{
}

TwoStateTranslator::TwoStateTranslator()
    : Translator()
{
}

State TwoStateTranslator::createInitialState(
    bool value, bool defaultValue, const char* offText, const char* onText, bool toggleMode)
{
    TwoStateData data;
    data.value = value ? 1 : 0;
    data.defaultValue = defaultValue ? 1 : 0;
    data.toggleMode = toggleMode ? 1 : 0;
    data.stateTrueCount = value ? 1 : 0;
    copyText(data.offText, TwoStateData::kTextSize, QByteArray(offText ? offText : ""));
    copyText(data.onText, TwoStateData::kTextSize, QByteArray(onText ? onText : ""));
    copyText(data.learnedExpression, TwoStateData::kLearnedExpressionSize, QByteArray("Unassigned"));
    State state(kStateType, TwoStateData::kSize);
    data.write(state.mutableData());
    return state;
}

void TwoStateTranslator::cleanSerializedState(State* state, char* data)
{
    if (!state || !data || !isTwoStateType(state->type()) || state->size() < TwoStateData::kSize)
        return;
    ControllerHeader::cleanSerialized(data, state->size());
    const std::int32_t zero = 0;
    std::memcpy(data + TwoStateData::kStateTrueCountOffset, &zero, sizeof zero);
}

bool TwoStateTranslator::getStateFromState(const State& state)
{
    std::uint8_t value = 0;
    return state.type() == kStateType && state.read(TwoStateData::kValueOffset, value) && value != 0;
}

// --- readers -------------------------------------------------------------------------

bool TwoStateTranslator::readAccepted(State& state, TwoStateData& data) const
{
    state = propertyState();
    if (isTwoStateType(state.type()) && TwoStateData::read(state, data))
        return true;
    logTranslatorWrongType(kKind);
    return false;
}

bool TwoStateTranslator::holdsAccepted(State& state) const
{
    state = propertyState();
    if (isTwoStateType(state.type()) && state.size() >= TwoStateData::kSize && state.data())
        return true;
    logTranslatorWrongType(kKind);
    return false;
}

bool TwoStateTranslator::state() const
{
    State current;
    std::uint8_t value = 0;
    return holdsAccepted(current) && current.read(TwoStateData::kValueOffset, value) && value != 0;
}

float TwoStateTranslator::value() const
{
    return state() ? 1.0f : 0.0f;
}

float TwoStateTranslator::unnormalized() const
{
    return value();
}

float TwoStateTranslator::defaultValue() const
{
    State current;
    TwoStateData data;
    return readAccepted(current, data) && data.defaultValue != 0 ? 1.0f : 0.0f;
}

int TwoStateTranslator::lastChangeType() const
{
    State current;
    TwoStateData data;
    return readAccepted(current, data) ? data.header.lastChangeType : 0;
}

bool TwoStateTranslator::flashing() const
{
    State current;
    TwoStateData data;
    return readAccepted(current, data) && data.header.flashing != 0;
}

bool TwoStateTranslator::editable() const
{
    // The header alone, as state() reads the value alone.
    State current;
    return holdsAccepted(current) && ControllerHeader::fromBytes(current.data()).editable != 0;
}

int TwoStateTranslator::stateTrueCount() const
{
    State current;
    TwoStateData data;
    return readAccepted(current, data) ? data.stateTrueCount : 0;
}

QString TwoStateTranslator::learnedExpression() const
{
    State current;
    TwoStateData data;
    if (!readAccepted(current, data))
        return QString();
    return QString::fromUtf8(TranslatorText::fieldBytes(data.learnedExpression, TwoStateData::kLearnedExpressionSize));
}

QString TwoStateTranslator::stringForState(bool on) const
{
    State current;
    TwoStateData data;
    if (!readAccepted(current, data))
        return QString();
    return QString::fromUtf8(TranslatorText::fieldBytes(on ? data.onText : data.offText, TwoStateData::kTextSize));
}

QString TwoStateTranslator::string()
{
    State current;
    TwoStateData data;
    if (!readAccepted(current, data))
        return QString();
    return QString::fromUtf8(
        TranslatorText::fieldBytes(data.value != 0 ? data.onText : data.offText, TwoStateData::kTextSize));
}

QString TwoStateTranslator::getText()
{
    return string();
}

QString TwoStateTranslator::getTranslatedString()
{
    return translated(string());
}

QStringList TwoStateTranslator::getQStringList() const
{
    return { stringForState(false), stringForState(true) };
}

QStringList TwoStateTranslator::getTranslatedQStringList() const
{
    return { translated(stringForState(false)), translated(stringForState(true)) };
}

QString TwoStateTranslator::getType() const
{
    return QStringLiteral("TwoStateValue");
}

// --- changers ------------------------------------------------------------------------

void TwoStateTranslator::sendValue(bool on, std::int32_t changeType, unsigned int takeOverType)
{
    sendStateModify(StatePayload::pack(kModifyValue, changeType, static_cast<std::uint8_t>(takeOverType & 0xFFu),
        static_cast<std::uint8_t>(on ? 1 : 0)));
}

void TwoStateTranslator::toggle(bool on)
{
    sendValue(on, 0, 0);
}

void TwoStateTranslator::setValue(float value, unsigned int takeOverType, unsigned int changeType)
{
    if (!acceptFiniteValue(this, value))
        return;
    sendValue(value != 0.0f, static_cast<std::int32_t>(changeType), takeOverType);
}

void TwoStateTranslator::incValue(float, float, float, bool, bool, double)
{
    State current;
    TwoStateData data;
    if (readAccepted(current, data))
        sendValue(data.toggleMode != 0 ? data.value == 0 : true, 1, 0);
}

void TwoStateTranslator::decValue(float, float, float, bool, bool, double)
{
    State current;
    TwoStateData data;
    if (readAccepted(current, data))
        sendValue(data.toggleMode != 0 ? data.value == 0 : false, 2, 0);
}

void TwoStateTranslator::setValueToDefault()
{
    State current;
    TwoStateData data;
    if (readAccepted(current, data))
        sendValue(data.defaultValue != 0, 3, 0);
}

void TwoStateTranslator::storeState()
{
    State current;
    TwoStateData data;
    if (!readAccepted(current, data))
        return;
    State updated = current.deepCopy();
    updated.mutableData()[TwoStateData::kStoredValueOffset] = static_cast<char>(data.value);
    sendStateReplace(updated);
}

void TwoStateTranslator::restoreState()
{
    State current;
    TwoStateData data;
    if (!readAccepted(current, data))
        return;
    State updated = current.deepCopy();
    updated.mutableData()[TwoStateData::kValueOffset] = static_cast<char>(data.storedValue);
    sendStateReplace(updated);
}

void TwoStateTranslator::setShowSoft(bool showSoft)
{
    sendStateModify(StatePayload::pack(kModifyShowSoft, static_cast<std::uint8_t>(showSoft ? 1 : 0)));
}

void TwoStateTranslator::setFlashing(bool flashing)
{
    sendStateModify(StatePayload::pack(kModifyFlashing, static_cast<std::uint8_t>(flashing ? 1 : 0)));
}

void TwoStateTranslator::setEditable(bool editable)
{
    sendStateModify(StatePayload::pack(kModifyEditable, static_cast<std::uint8_t>(editable ? 1 : 0)));
}

void TwoStateTranslator::setSoftValue(float) { }

void TwoStateTranslator::resetNonValueRelated()
{
    const State reset(kModifyResetNonValueRelated, 0);
    const State current = propertyState();
    if (!modifyState(current, reset).sameValueAs(current))
        sendStateModify(reset);
}

void TwoStateTranslator::setLearnedExpression(const QString& expression)
{
    // The whole field may be text; a shorter text keeps its terminator.
    State modification(kModifyLearnedExpression, nullptr, TwoStateData::kLearnedExpressionSize);
    const QByteArray text = TranslatorText::utf8Prefix(expression.toUtf8(), TwoStateData::kLearnedExpressionSize);
    std::memcpy(modification.mutableData(), text.constData(), static_cast<size_t>(text.size()));
    sendStateModify(modification);
}

void TwoStateTranslator::setStringForState(const QString& text, bool state)
{
    State modification(kModifyText, nullptr, 1 + TwoStateData::kTextSize);
    modification.mutableData()[0] = state ? 1 : 0;
    copyText(modification.mutableData() + 1, TwoStateData::kTextSize, text.toUtf8());
    const State current = propertyState();
    if (!modifyState(current, modification).sameValueAs(current))
        sendStateModify(modification);
}

// --- translator hooks ----------------------------------------------------------------

State TwoStateTranslator::modifyState(const State& current, const State& modification)
{
    TwoStateData data;
    if (modification.type() < kModifyValue || modification.type() > kModifyText || !isTwoStateType(current.type())
        || !TwoStateData::read(current, data))
        return current;
    switch (modification.type()) {
    case kModifyValue: {
        std::int32_t changeType = 0;
        std::uint8_t takeOver = 0;
        std::uint8_t on = 0;
        if (!StatePayload::unpack(modification, changeType, takeOver, on))
            return current;
        // The count runs round past its largest value (a stored or sent
        // state may hold any count).
        if (data.value == 0 && on != 0)
            data.stateTrueCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(data.stateTrueCount) + 1u);
        data.value = on != 0 ? 1 : 0;
        data.header.lastTakeOverType = takeOver;
        data.header.lastChangeType = changeType;
        break;
    }
    case kModifyShowSoft:
        if (!data.header.applyShowSoft(modification))
            return current;
        break;
    case kModifyFlashing:
        if (!data.header.applyFlashing(modification))
            return current;
        break;
    case kModifyResetNonValueRelated:
        data.header.resetLock(0);
        break;
    case kModifyEditable:
        if (!data.header.applyEditable(modification))
            return current;
        break;
    case kModifyLearnedExpression:
        if (modification.size() < TwoStateData::kLearnedExpressionSize)
            return current;
        std::memcpy(data.learnedExpression, modification.data(), TwoStateData::kLearnedExpressionSize);
        data.header.lastChangeType = 7;
        break;
    case kModifyText: {
        if (modification.size() < 1 + TwoStateData::kTextSize)
            return current;
        const QByteArray text = TranslatorText::fieldBytes(modification.data() + 1, TwoStateData::kTextSize);
        copyText(modification.data()[0] != 0 ? data.onText : data.offText, TwoStateData::kTextSize, text);
        data.header.lastChangeType = 5;
        break;
    }
    default:
        return current;
    }
    // The copy keeps the current type (1, 2 or 3) and any bytes past the layout.
    State updated = current.deepCopy();
    data.write(updated.mutableData());
    return updated;
}

bool TwoStateTranslator::merge(const State& incoming, State& result)
{
    return incoming.type() == kModifyValue && result.type() == kModifyValue;
}

void TwoStateTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&TwoStateTranslator::valueChanged, &TwoStateTranslator::toggled,
        &TwoStateTranslator::flashChanged, &TwoStateTranslator::stringChanged, &TwoStateTranslator::editableChanged>(
        *this);
    Translator::onStateChanged();
}

void TwoStateTranslator::toJson(QJsonObject& json, State state)
{
    std::uint8_t value = 0;
    if (isTwoStateType(state.type()) && state.size() >= TwoStateData::kSize)
        state.read(TwoStateData::kValueOffset, value);
    json.insert(QStringLiteral("state"), value != 0);
}

void TwoStateTranslator::fromJson(QJsonObject json)
{
    const bool on = json.value(QStringLiteral("state")).toBool(false);
    if (on != state())
        toggle(on);
}
