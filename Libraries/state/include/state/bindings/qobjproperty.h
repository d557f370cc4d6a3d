#pragma once
// The Qt faces of one property for the main thread's QML engine.
//
// QObjProperty wraps a property; QML reads and writes the value through the
// property's translator (`translator`), whose own Qt properties and signals
// carry it in the form of the state type. The wrapper tells QML when the
// translator is replaced and gives the property's paths.
//
// QObjColorProperty wraps a string property that names a colour and offers
// the colour and its components as read-write Qt properties; every write goes
// back to the property as the colour's "#rrggbb" text.
//
// Both are made by the program (held by ulvo::refptr, one per property) and
// handed to QML, which never takes ownership of them. Notifications arrive on
// the thread that notifies the property: interface properties notify on the
// main thread; other threads' QML engines use QThreadAwareProperty.

#include "state/bindings/metatypes.h"

#include <QColor>
#include <QObject>
#include <QRegExp>
#include <QString>

class QObjProperty : public QObject, public Property::Observer, public virtual ulvo::refcounted
{
    Q_OBJECT
    Q_PROPERTY(Translator* translator READ translator NOTIFY translatorChanged)
    Q_PROPERTY(int translatorType READ translatorType NOTIFY translatorChanged)
    Q_PROPERTY(QString path READ path NOTIFY translatorChanged)
    Q_PROPERTY(QString realPath READ realPath NOTIFY translatorChanged)
public:
    // `property` may be null.
    explicit QObjProperty(Property* property = nullptr, QObject* parent = nullptr);
    ~QObjProperty() override;

    Property* prop() const { return m_property.get(); }

    // The property's current translator (kept alive while QML may hold it), or null.
    Q_INVOKABLE Translator* translator();
    // The property's state type, or -1.
    Q_INVOKABLE int translatorType() const;
    // For a redirect property, the path of the property it points to.
    QString path() const;
    // For a redirect property, the path it is registered under.
    QString realPath() const;

    void translatorChanged(Property* property, Translator* translator) override;
    // Values reach QML through the translator's own signals.
    void stateChanged(Property*) override { }

signals:
    void translatorChanged();

private:
    const ulvo::refptr<Property> m_property;
    ulvo::refptr<Translator> m_lastTranslator;
};

class QObjColorProperty : public QObjProperty
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ getColor WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int red READ red WRITE setRed NOTIFY colorChanged)
    Q_PROPERTY(int green READ green WRITE setGreen NOTIFY colorChanged)
    Q_PROPERTY(int blue READ blue WRITE setBlue NOTIFY colorChanged)
    Q_PROPERTY(int hue READ hue WRITE setHue NOTIFY colorChanged)
    Q_PROPERTY(int saturation READ saturation WRITE setSaturation NOTIFY colorChanged)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY colorChanged)
    Q_PROPERTY(int alpha READ alpha WRITE setAlpha NOTIFY colorChanged)
public:
    explicit QObjColorProperty(Property* property = nullptr, QObject* parent = nullptr);
    ~QObjColorProperty() override;

    Q_INVOKABLE QColor getColor() const { return m_color; }
    int red() const { return m_color.red(); }
    int green() const { return m_color.green(); }
    int blue() const { return m_color.blue(); }
    int hue() const { return m_color.hsvHue(); }
    int saturation() const { return m_color.hsvSaturation(); }
    int value() const { return m_color.value(); }
    int alpha() const { return m_color.alpha(); }

    // Values from QML out of range (an invalid colour, a component outside
    // 0..255, a hue outside -1..359) are refused with a warning.
    void setColor(const QColor& color);
    void setRed(int red);
    void setGreen(int green);
    void setBlue(int blue);
    void setHue(int hue);
    void setSaturation(int saturation);
    void setValue(int value);
    void setAlpha(int alpha);

    // "#rrggbbaa" (red, green, blue, alpha), else Qt's colour names and forms.
    QColor parseColor(const QString& text) const;

    void stateChanged(Property* property) override;

signals:
    void colorChanged();

private:
    enum class HsvPart { Hue, Saturation, Value, Alpha };

    // The colour named by the property's text; red when it holds no text.
    void updateColor();
    void setHsvPart(HsvPart part, int component);
    // Emits, then writes the colour's name to the property's text.
    void colorWritten();

    QColor m_color;
    const QRegExp m_pattern;
};
