#pragma once
// State type 17: an array of signed 64-bit integers (8 bytes each, native
// byte order, in array order). Every change replaces the whole state.

#include "state/translator.h"

#include <QVector>

#include <cstdint>

class Int64ArrayTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QVector<int64_t> array READ getArray WRITE setArray NOTIFY arrayChanged)
public:
    static constexpr int kStateType = 17;

    explicit Int64ArrayTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    Int64ArrayTranslator();

    // The empty array.
    static State createInitialState();
    static State createInitialState(const QVector<int64_t>& values);
    // The whole elements of `state`; empty for a state of another type.
    static QVector<int64_t> getArrayFromState(const State& state);

    QVector<int64_t> getArray();
    // Sends a replace even when the values are unchanged.
    void setArray(const QVector<int64_t>& values);

    void onStateChanged() override;

signals:
    void arrayChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
};
