#include "state/translators/buffertranslator.h"

#include "state/statechannel.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/statelogging.h"

#include <algorithm>
#include <cstring>

BufferTranslator::BufferTranslator(Property* property)
    : Translator(property)
{
}

BufferTranslator::BufferTranslator()
    : Translator()
{
}

State BufferTranslator::createInitialState(int subType, const void* data, int length)
{
    // A state larger than the channel carries could never travel: keep what fits.
    const int payload = data ? std::clamp(length, 0, StateChannel::kMaxStateSize - kHeaderSize) : 0;
    State state(kStateType, kHeaderSize + payload);
    std::memcpy(state.mutableData(), &subType, kHeaderSize);
    if (payload > 0)
        std::memcpy(state.mutableData() + kHeaderSize, data, static_cast<size_t>(payload));
    return state;
}

const char* BufferTranslator::bufferFromState(const State& state, int& size)
{
    size = 0;
    if (state.type() != kStateType || state.size() <= kHeaderSize)
        return nullptr;
    size = state.size() - kHeaderSize;
    return state.data() + kHeaderSize;
}

int BufferTranslator::subType()
{
    const State state = propertyState();
    std::int32_t value = 0;
    if (!checkState(state, kStateType) || !state.read(0, value)) {
        logTranslatorWrongType("Buffer");
        return 0;
    }
    return value;
}

QString BufferTranslator::getType() const
{
    return QStringLiteral("DiscreteValue");
}

void BufferTranslator::onStateChanged()
{
    emit subTypeChanged();
    Translator::onStateChanged();
}

void BufferTranslator::toJson(QJsonObject&, State)
{
    qCWarning(log_ulvo_statemap_translator) << "BufferTranslator::toJson()  was not implemented properly";
}

void BufferTranslator::fromJson(QJsonObject)
{
    qCWarning(log_ulvo_statemap_translator) << "BufferTranslator::fromJson()  was not implemented properly";
}
