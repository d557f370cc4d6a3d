#include "state/translators/urltranslator.h"

#include "ulvo/heardsignal.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/translatortext.h"

namespace
{

void logWrongType()
{
    logTranslatorWrongType("Url");
}

} // namespace

UrlTranslator::UrlTranslator(Property* property)
    : Translator(property)
{
}

UrlTranslator::UrlTranslator()
    : Translator()
{
}

State UrlTranslator::stateFromUrl(const QUrl& url, bool alwaysSend, bool editable)
{
    return TranslatorText::textState(kStateType, url.toString().toUtf8(), alwaysSend, editable);
}

State UrlTranslator::createInitialState(const QUrl& url, bool alwaysSend)
{
    return stateFromUrl(url, alwaysSend, true);
}

QUrl UrlTranslator::urlFromState(const State& state)
{
    if (state.type() != kStateType || state.size() <= TranslatorText::kTextStateFlagBytes)
        return QUrl();
    return QUrl(QString::fromUtf8(TranslatorText::textStateBytes(state)), QUrl::TolerantMode);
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
    const TranslatorText::TextStateFlags flags = TranslatorText::textStateFlags(current);
    if (urlFromState(current) != url)
        sendStateReplace(stateFromUrl(url, flags.alwaysSend, flags.editable));
    else if (flags.alwaysSend)
        sendStateReplace(current);
}

bool UrlTranslator::editable()
{
    const State state = propertyState();
    if (!checkState(state, kStateType)) {
        logWrongType();
        return false;
    }
    return TranslatorText::textStateFlags(state).editable;
}

void UrlTranslator::setEditable(bool editable)
{
    const State current = propertyState();
    if (!checkState(current, kStateType)) {
        logWrongType();
        return;
    }
    sendStateReplace(TranslatorText::withEditableFlag(current, editable));
}

void UrlTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&UrlTranslator::urlChanged, &UrlTranslator::editableChanged>(*this);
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
