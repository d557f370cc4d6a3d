#include "state/translators/colortranslator.h"

#include "state/translators/cutils.h"
#include "state/translators/externalcontrollertranslator.h"

#include <array>
#include <cstdint>

namespace
{

using Argb = std::array<std::uint8_t, ColorTranslator::kSize>;

// The four bytes of a colour state; false (and zeros) when it is none. The
// empty colour state reads as all zeros.
bool readArgb(const State& state, Argb& out)
{
    out = {};
    if (state.type() != ColorTranslator::kStateType)
        return false;
    return state.size() == 0 || state.read(0, out);
}

Argb argbOf(const State& state)
{
    Argb argb;
    if (!readArgb(state, argb))
        logTranslatorWrongType("Color");
    return argb;
}

Argb argbOf(const QColor& colour)
{
    return { static_cast<std::uint8_t>(colour.alpha()), static_cast<std::uint8_t>(colour.red()),
        static_cast<std::uint8_t>(colour.green()), static_cast<std::uint8_t>(colour.blue()) };
}

State colourState(std::int32_t type, const Argb& argb)
{
    return State(type, argb.data(), ColorTranslator::kSize);
}

} // namespace

ColorTranslator::ColorTranslator(Property* property)
    : Translator(property)
{
}

ColorTranslator::ColorTranslator()
    : Translator()
{
}

State ColorTranslator::createInitialState(const QString& text)
{
    return createInitialState(CUtils::stringToColor(text));
}

State ColorTranslator::createInitialState(const QColor& colour)
{
    return colourState(kStateType, argbOf(colour));
}

QString ColorTranslator::stringFromState(const State& state)
{
    const Argb argb = argbOf(state);
    QString text = QStringLiteral("#");
    for (const std::uint8_t byte : argb)
        text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return text;
}

State ColorTranslator::modifyState(const State& current, const State& modification)
{
    Argb argb;
    if (modification.type() != kModifyType || !modification.read(0, argb))
        return current;
    return colourState(kStateType, argb);
}

QString ColorTranslator::string()
{
    return stringFromState(propertyState());
}

QColor ColorTranslator::color()
{
    const Argb argb = argbOf(propertyState());
    return QColor(argb[1], argb[2], argb[3], argb[0]);
}

void ColorTranslator::setString(const QString& text)
{
    setColor(CUtils::stringToColor(text));
}

void ColorTranslator::setColor(const QColor& colour)
{
    if (!checkState(propertyState(), kStateType)) {
        logTranslatorWrongType("Color");
        return;
    }
    sendStateModify(colourState(kModifyType, argbOf(colour)));
}

void ColorTranslator::onStateChanged()
{
    emit valueChanged();
    Translator::onStateChanged();
}

void ColorTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("color"), stringFromState(state));
}

void ColorTranslator::fromJson(QJsonObject json)
{
    const QString text = json.value(QStringLiteral("color")).toString();
    if (text != string())
        setString(text);
}
