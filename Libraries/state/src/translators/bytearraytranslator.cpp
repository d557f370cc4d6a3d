#include "state/translators/bytearraytranslator.h"

#include "state/statechannel.h"
#include "state/translators/externalcontrollertranslator.h"

#include <algorithm>

ByteArrayTranslator::ByteArrayTranslator(Property* property)
    : Translator(property)
{
}

ByteArrayTranslator::ByteArrayTranslator()
    : Translator()
{
}

State ByteArrayTranslator::createInitialState()
{
    return State(kStateType, 0);
}

State ByteArrayTranslator::createInitialState(const QByteArray& bytes)
{
    // A state larger than the channel carries could never travel: keep what fits.
    const int size = std::min(bytes.size(), StateChannel::kMaxStateSize);
    return State(kStateType, bytes.constData(), size);
}

QByteArray ByteArrayTranslator::bytesOf(const State& state)
{
    if (state.type() != kStateType) {
        logTranslatorWrongType("ByteArray");
        return QByteArray();
    }
    return state.size() > 0 ? QByteArray(state.data(), state.size()) : QByteArray();
}

void ByteArrayTranslator::setByteArray(const QByteArray& bytes)
{
    if (!checkState(propertyState(), kStateType)) {
        logTranslatorWrongType("ByteArray");
        return;
    }
    sendStateReplace(createInitialState(bytes));
}

QByteArray ByteArrayTranslator::bytearray()
{
    return bytesOf(propertyState());
}

QByteArray ByteArrayTranslator::getByteArray()
{
    return bytearray();
}

qulonglong ByteArrayTranslator::getSize()
{
    return static_cast<qulonglong>(bytearray().size());
}

void ByteArrayTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

void ByteArrayTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("state"), QString::fromLatin1(bytesOf(state).toBase64()));
}

void ByteArrayTranslator::fromJson(QJsonObject json)
{
    const QString text = json.value(QStringLiteral("state")).toString();
    setByteArray(QByteArray::fromBase64(text.toUtf8()));
}
