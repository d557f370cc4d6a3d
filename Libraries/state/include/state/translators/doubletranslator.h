#pragma once
// State type 14: one double (8 bytes, native byte order). Every change
// replaces the whole state; modifications are not accepted.

#include "state/translator.h"

class DoubleTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int unnormalized READ unnormalized WRITE setUnnormalized NOTIFY valueChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
public:
    static constexpr int kStateType = 14;

    explicit DoubleTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    DoubleTranslator();

    static State createInitialState(double value);
    // The double of `state`; 0 for an empty state and for one that is no double.
    static double valueFromState(const State& state);

    double value();
    // Sends a replace even when the value is unchanged.
    void setValue(double value);
    // The value truncated toward zero (saturated to the int range, NaN as 0).
    int unnormalized();
    void setUnnormalized(int value);

    void onStateChanged() override;

signals:
    void valueChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
};
