#pragma once
// State type 21: one parameter of a sound-engine object as the interface sees
// it: a normalised value, its default, the number of steps of its range (0 for
// a continuous one) and a display text made by the engine. Every change
// replaces the whole state; modifications are not accepted.
//
// Layout (n + 20 bytes, n the text's UTF-8 length):
//   value (float) | defaultValue (float) | steps (int32) | textLength n (int32)
//   | text (n bytes) | 0 | 3 reserved zero bytes

#include "state/translator.h"

#include <QByteArray>

class QkParamTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float defaultValue READ defaultValue WRITE setDefaultValue NOTIFY defaultValueChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
public:
    static constexpr int kStateType = 21;
    static constexpr int kFixedSize = 20;

    explicit QkParamTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    QkParamTranslator();

    // Value and default `value`, continuous, no text.
    static State createInitialState(float value);
    static State createInitialState(float value, float defaultValue, const char* text, int steps);

    State modifyState(const State& current, const State& modification) override;
    bool merge(const State& incoming, State& result) override;
    QString string() override;

    // Clamped to 0..1 and, with steps, rounded to the nearest step.
    virtual void setValue(float value);
    virtual float value();
    virtual float defaultValue();
    virtual void setDefaultValue(float value);
    virtual QString getType() const;
    virtual bool editable() const;
    virtual void setEditable(bool editable);

    int steps();
    void setSteps(int steps);
    void setString(const QString& text);

    void onStateChanged() override;

signals:
    void valueChanged();
    void defaultValueChanged();
    void stringChanged();
    void editableChanged();
    void stepsChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    // The fields of a well-formed parameter state.
    struct Fields {
        float value = 0.0f;
        float defaultValue = 0.0f;
        std::int32_t steps = 0;
        QByteArray text;
    };
    // False (logged as a wrong type) when `state` is no parameter state or its
    // text length, terminator or size do not agree.
    static bool parse(const State& state, Fields& out);
    static State build(const Fields& fields);
    // The current fields; false (logged) when the current state is malformed.
    bool current(Fields& out) const;
};
