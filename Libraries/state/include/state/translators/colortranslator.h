#pragma once
// State type 16: a colour with alpha, four bytes alpha, red, green, blue.
// A change travels as a modification of type 16 carrying the whole colour.
// Text form: "#aarrggbb" with lower-case digits.

#include "state/translator.h"

#include <QColor>

class ColorTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY valueChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY valueChanged)
public:
    static constexpr int kStateType = 16;
    static constexpr int kModifyType = 16;
    static constexpr int kSize = 4;

    explicit ColorTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    ColorTranslator();

    static State createInitialState(const QString& text);
    static State createInitialState(const QColor& colour);
    // "#aarrggbb"; "#00000000" for an empty state and for one that is no colour.
    static QString stringFromState(const State& state);

    // A type-16 modification replaces the colour; a short one and any other
    // modification leave it as it is.
    State modifyState(const State& current, const State& modification) override;

    QString string() override;
    QColor color();
    void setString(const QString& text);
    void setColor(const QColor& colour);

    void onStateChanged() override;

signals:
    void valueChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
};
