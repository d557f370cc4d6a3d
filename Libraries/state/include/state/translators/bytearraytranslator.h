#pragma once
// State type 15: a block of raw bytes whose meaning belongs to its users
// (artwork, documents). Every change replaces the whole state. Blocks longer
// than State::kInlineCapacity bytes are allocated on the heap (and freed by
// the thread that drops their last copy).

#include "state/translator.h"

#include <QByteArray>

class ByteArrayTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QByteArray bytearray READ getByteArray WRITE setByteArray NOTIFY valueChanged)
    Q_PROPERTY(qulonglong size READ getSize NOTIFY valueChanged)
public:
    static constexpr int kStateType = 15;

    explicit ByteArrayTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    ByteArrayTranslator();

    // The empty byte array.
    static State createInitialState();
    static State createInitialState(const QByteArray& bytes);

    // Sends a replace even when the bytes are unchanged.
    void setByteArray(const QByteArray& bytes);
    // A copy of the bytes; empty for a state of another type.
    QByteArray bytearray();
    QByteArray getByteArray();
    qulonglong getSize();

    void onStateChanged() override;

signals:
    void valueChanged();

public slots:
    // "state": the bytes in standard Base64.
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    static QByteArray bytesOf(const State& state);
};
