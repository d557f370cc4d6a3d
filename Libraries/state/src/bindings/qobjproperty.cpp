#include "state/bindings/qobjproperty.h"

#include "state/redirectproperty.h"
#include "state/statelogging.h"
#include "state/translators/stringtranslator.h"

#include <QQmlEngine>

namespace
{

constexpr int kStringStateType = StringTranslator::kStateType;

bool isComponent(int value)
{
    return value >= 0 && value <= 255;
}

void refuseComponent(const char* name, int value)
{
    qCWarning(log_ulvo_statemap).noquote() << "QObjColorProperty: refused" << name << value;
}

} // namespace

// --- QObjProperty ----------------------------------------------------------------

QObjProperty::QObjProperty(Property* property, QObject* parent)
    : QObject(parent)
    , m_property(property)
{
    // Made and kept by the program; QML must never collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    if (m_property)
        m_property->addObserver(this);
}

QObjProperty::~QObjProperty()
{
    if (m_property)
        m_property->removeObserver(this);
}

Translator* QObjProperty::translator()
{
    if (!m_property)
        return nullptr;
    m_lastTranslator = m_property->translator();
    if (m_lastTranslator)
        QQmlEngine::setObjectOwnership(m_lastTranslator.get(), QQmlEngine::CppOwnership);
    return m_lastTranslator.get();
}

int QObjProperty::translatorType() const
{
    return m_property ? m_property->stateType() : -1;
}

QString QObjProperty::path() const
{
    return m_property ? QString::fromStdString(m_property->path()) : QString();
}

QString QObjProperty::realPath() const
{
    if (const auto* redirect = dynamic_cast<const RedirectProperty*>(m_property.get()))
        return QString::fromStdString(redirect->realPath());
    return path();
}

void QObjProperty::translatorChanged(Property*, Translator*)
{
    emit translatorChanged();
}

// --- QObjColorProperty -----------------------------------------------------------

QObjColorProperty::QObjColorProperty(Property* property, QObject* parent)
    : QObjProperty(property, parent)
    , m_pattern(QStringLiteral(
          "^#([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])"))
{
    updateColor();
}

QObjColorProperty::~QObjColorProperty() = default;

QColor QObjColorProperty::parseColor(const QString& text) const
{
    QRegExp pattern(m_pattern); // matching stores captures: a copy keeps the method const and re-entrant
    if (pattern.exactMatch(text)) {
        const auto component = [&pattern](int group) { return pattern.cap(group).toInt(nullptr, 16); };
        return QColor(component(1), component(2), component(3), component(4));
    }
    QColor named;
    named.setNamedColor(text);
    return named;
}

void QObjColorProperty::updateColor()
{
    Property* property = prop();
    if (property && property->stateType() == kStringStateType) {
        const ulvo::refptr<Translator> translator = property->translator();
        if (auto* text = qobject_cast<StringTranslator*>(translator.get())) {
            m_color = parseColor(text->string());
            return;
        }
    }
    m_color = QColor(Qt::red);
}

void QObjColorProperty::stateChanged(Property*)
{
    updateColor();
    emit colorChanged();
}

void QObjColorProperty::setColor(const QColor& color)
{
    if (!color.isValid()) {
        qCWarning(log_ulvo_statemap) << "QObjColorProperty: refused an invalid colour";
        return;
    }
    m_color = color;
    colorWritten();
}

void QObjColorProperty::setRed(int red)
{
    if (!isComponent(red))
        return refuseComponent("red", red);
    m_color.setRed(red);
    colorWritten();
}

void QObjColorProperty::setGreen(int green)
{
    if (!isComponent(green))
        return refuseComponent("green", green);
    m_color.setGreen(green);
    colorWritten();
}

void QObjColorProperty::setBlue(int blue)
{
    if (!isComponent(blue))
        return refuseComponent("blue", blue);
    m_color.setBlue(blue);
    colorWritten();
}

void QObjColorProperty::setHue(int hue)
{
    if (hue < -1 || hue > 359)
        return refuseComponent("hue", hue);
    setHsvPart(HsvPart::Hue, hue);
}

void QObjColorProperty::setSaturation(int saturation)
{
    if (!isComponent(saturation))
        return refuseComponent("saturation", saturation);
    setHsvPart(HsvPart::Saturation, saturation);
}

void QObjColorProperty::setValue(int value)
{
    if (!isComponent(value))
        return refuseComponent("value", value);
    setHsvPart(HsvPart::Value, value);
}

void QObjColorProperty::setAlpha(int alpha)
{
    if (!isComponent(alpha))
        return refuseComponent("alpha", alpha);
    setHsvPart(HsvPart::Alpha, alpha);
}

void QObjColorProperty::setHsvPart(HsvPart part, int component)
{
    int hsv[4] = {};
    m_color.getHsv(&hsv[0], &hsv[1], &hsv[2], &hsv[3]);
    hsv[static_cast<int>(part)] = component;
    m_color.setHsv(hsv[0], hsv[1], hsv[2], hsv[3]);
    colorWritten();
}

void QObjColorProperty::colorWritten()
{
    emit colorChanged();
    Property* property = prop();
    if (!property)
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* text = qobject_cast<StringTranslator*>(translator.get()))
        text->setString(m_color.name());
}
