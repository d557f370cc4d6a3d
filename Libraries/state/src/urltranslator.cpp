#include "state/urltranslator.h"

#include "state/externalcontrollertranslator.h"

#include <QByteArray>

#include <cstring>

namespace {

void logWrongType()
{
    logTranslatorWrongType("Url");
}

constexpr int kFlagBytes = 2;

} // namespace

UrlTranslator::UrlTranslator(Property* property) : Translator(property) {}

UrlTranslator::UrlTranslator() : Translator() {}

State UrlTranslator::stateFromUrl(const QUrl& url, bool alwaysSend, bool editable)
{
    const QByteArray text = url.toString().toUtf8();
    State state(kStateType, text.size() + kFlagBytes);
    if (!text.isEmpty())
        std::memcpy(state.mutableData(), text.constData(), static_cast<size_t>(text.size()));
    state.mutableData()[text.size()] = alwaysSend ? 1 : 0;
    state.mutableData()[text.size() + 1] = editable ? 1 : 0;
    return state;
}

State UrlTranslator::createInitialState(const QUrl& url, bool alwaysSend)
{
    return stateFromUrl(url, alwaysSend, true);
}

QUrl UrlTranslator::urlFromState(const State& state)
{
    if (state.type() != kStateType || state.size() <= kFlagBytes)
        return QUrl();
    const int length = state.size() - kFlagBytes;
    const void* zero = std::memchr(state.data(), 0, static_cast<size_t>(length));
    const int textLength = zero ? static_cast<int>(static_cast<const char*>(zero) - state.data()) : length;
    return QUrl(QString::fromUtf8(state.data(), textLength), QUrl::TolerantMode);
}

QUrl UrlTranslator::url()
{
    const State state = propertyState();
    if (!checkState(state, kStateType)) {
        logWrongType();
        return QUrl();
    }
    return urlFromState(state);
}

QString UrlTranslator::string()
{
    return url().toString();
}

QString UrlTranslator::getType()
{
    return QStringLiteral("DiscreteValue");
}

QString UrlTranslator::getText()
{
    return string();
}

bool UrlTranslator::isLocalFile()
{
    return url().isLocalFile();
}

void UrlTranslator::setUrl(const QUrl& url)
{
    const State current = propertyState();
    if (!checkState(current, kStateType)) {
        logWrongType();
        return;
    }
    // A state too short for its flags reads as not always-send and editable.
    std::uint8_t alwaysSend = 0;
    std::uint8_t editable = 1;
    if (current.size() >= kFlagBytes) {
        current.read(current.size() - 2, alwaysSend);
        current.read(current.size() - 1, editable);
    }
    if (urlFromState(current) != url)
        sendStateReplace(stateFromUrl(url, alwaysSend != 0, editable != 0));
    else if (alwaysSend != 0)
        sendStateReplace(current);
}

bool UrlTranslator::editable()
{
    const State state = propertyState();
    if (!checkState(state, kStateType)) {
        logWrongType();
        return false;
    }
    std::uint8_t value = 1;
    if (state.size() >= kFlagBytes)
        state.read(state.size() - 1, value);
    return value != 0;
}

void UrlTranslator::setEditable(bool editable)
{
    const State current = propertyState();
    if (!checkState(current, kStateType)) {
        logWrongType();
        return;
    }
    if (current.size() < kFlagBytes) {
        sendStateReplace(stateFromUrl(QUrl(), false, editable));
        return;
    }
    State updated = current.deepCopy();
    updated.mutableData()[updated.size() - 1] = editable ? 1 : 0;
    sendStateReplace(updated);
}

void UrlTranslator::onStateChanged()
{
    emit urlChanged();
    emit editableChanged();
    Translator::onStateChanged();
}

void UrlTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("url"), urlFromState(state).toString());
}

void UrlTranslator::fromJson(QJsonObject json)
{
    const QUrl parsed(json.value(QStringLiteral("url")).toString(), QUrl::TolerantMode);
    if (parsed != url())
        setUrl(parsed);
}
