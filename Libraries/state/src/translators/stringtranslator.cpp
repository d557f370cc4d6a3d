#include "state/translators/stringtranslator.h"

#include "ulvo/heardsignal.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/statemap.h"
#include "state/translators/translatortext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace
{

void logWrongType()
{
    logTranslatorWrongType("String");
}

State buildState(const QByteArray& text, bool alwaysSend, bool editable)
{
    return TranslatorText::textState(StringTranslator::kStateType, text, alwaysSend, editable);
}

} // namespace

StringTranslator::StringTranslator(Property* property)
    : Translator(property)
{
}

StringTranslator::StringTranslator()
    : Translator()
{
}

State StringTranslator::createInitialState()
{
    return buildState(QByteArray(), false, true);
}

State StringTranslator::createInitialState(const char* text, unsigned long length, bool alwaysSend)
{
    const int clamped
        = static_cast<int>(std::min<unsigned long>(length, static_cast<unsigned long>(StateChannel::kMaxStateSize)));
    return buildState(QByteArray(text ? text : "", text ? clamped : 0), alwaysSend, true);
}

State StringTranslator::createInitialState(const std::string& text, bool alwaysSend)
{
    return createInitialState(text.data(), text.size(), alwaysSend);
}

State StringTranslator::createInitialState(const char* text, bool alwaysSend)
{
    return createInitialState(text, text ? std::strlen(text) : 0, alwaysSend);
}

QString StringTranslator::stringFromState(const State& state)
{
    if (state.type() != kStateType || state.size() <= 2)
        return QString();
    return QString::fromUtf8(state.data(), state.size() - 2);
}

QString StringTranslator::stringFromProperty(StateMap* map, const QString& path)
{
    if (!map)
        return QString();
    const ulvo::refptr<Property> property = map->getProperty(path.toStdString());
    return stringFromState(property->state());
}

QString StringTranslator::textOf(const State& state)
{
    // Decoded straight from the state's bytes: no byte array in between.
    const std::string_view text = TranslatorText::textStateView(state);
    return text.data() ? QString::fromUtf8(text.data(), static_cast<int>(text.size())) : QString();
}

QString StringTranslator::string()
{
    const State state = propertyState();
    if (!checkState(state, kStateType)) {
        logWrongType();
        return QString();
    }
    return textOf(state);
}

bool StringTranslator::holdsString(const QString& text)
{
    const State state = propertyState();
    if (!checkState(state, kStateType)) {
        logWrongType();
        return text.isEmpty();
    }
    const std::string_view bytes = TranslatorText::textStateView(state);
    if (bytes.size() != static_cast<size_t>(text.size()))
        // Only a text with multi-byte characters can still be equal.
        return hasNonAscii(bytes) && textOf(state) == text;
    const QChar* chars = text.constData();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            return textOf(state) == text;
        if (chars->unicode() != byte)
            return false;
        ++chars;
    }
    return true;
}

bool StringTranslator::holdsUtf8(const State& state, std::string_view text)
{
    if (state.type() != kStateType)
        return text.empty();
    const std::string_view bytes = TranslatorText::textStateView(state);
    if (bytes == text)
        return true;
    return (hasNonAscii(bytes) || hasNonAscii(text))
        && textOf(state) == QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool StringTranslator::hasNonAscii(std::string_view bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

QString StringTranslator::getType()
{
    return QStringLiteral("DiscreteValue");
}

QString StringTranslator::getText()
{
    return string();
}

QString StringTranslator::getTranslatedString()
{
    return QCoreApplication::translate("StateTranslator", string().toUtf8().constData());
}

void StringTranslator::setString(const QString& text)
{
    const State current = propertyState();
    if (!checkState(current, kStateType)) {
        logWrongType();
        return;
    }
    const TranslatorText::TextStateFlags flags = TranslatorText::textStateFlags(current);
    if (textOf(current) != text)
        sendStateReplace(buildState(text.toUtf8(), flags.alwaysSend, flags.editable));
    else if (flags.alwaysSend)
        sendStateReplace(current);
}

void StringTranslator::setString(const std::string& text)
{
    setString(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void StringTranslator::setString(const char* text)
{
    setString(QString::fromUtf8(text ? text : ""));
}

bool StringTranslator::editable()
{
    const State state = propertyState();
    if (!checkState(state, kStateType)) {
        logWrongType();
        return false;
    }
    return TranslatorText::textStateFlags(state).editable;
}

void StringTranslator::setEditable(bool editable)
{
    const State current = propertyState();
    if (!checkState(current, kStateType)) {
        logWrongType();
        return;
    }
    sendStateReplace(TranslatorText::withEditableFlag(current, editable));
}

int StringTranslator::toInt()
{
    const QString text = string();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    return text.startsWith(QLatin1String("true"), Qt::CaseInsensitive) ? 1 : 0;
}

float StringTranslator::toFloat()
{
    QString text = string();
    text.remove(QLatin1Char('f'), Qt::CaseInsensitive);
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok ? value : 0.0f;
}

bool StringTranslator::toBool()
{
    const QString text = string();
    if (text.startsWith(QLatin1String("true"), Qt::CaseInsensitive))
        return true;
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && static_cast<int>(value) > 0;
}

bool StringTranslator::pathExists()
{
    return QDir(QDir::cleanPath(string())).exists();
}

bool StringTranslator::fileExists()
{
    return QFile::exists(string());
}

void StringTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&StringTranslator::stringChanged, &StringTranslator::editableChanged>(*this);
    Translator::onStateChanged();
}

void StringTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("string"), stringFromState(state));
}

void StringTranslator::fromJson(QJsonObject json)
{
    const QString text = json.value(QStringLiteral("string")).toString();
    if (text != string())
        setString(text);
}
