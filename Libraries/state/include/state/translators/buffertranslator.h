#pragma once
// State type 20: a sub-type number that tells the receiver how to read the
// payload that follows it. Every change replaces the whole state; a buffer
// has no JSON form and is never stored in state files. A buffer longer than
// State::kInlineCapacity bytes is allocated on the heap (and freed by the
// thread that drops its last copy).
//
// Layout: subType (int32) | payload (length - 4 bytes)

#include "state/translator.h"

class BufferTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int subType READ subType NOTIFY subTypeChanged)
public:
    static constexpr int kStateType = 20;
    static constexpr int kHeaderSize = 4;

    explicit BufferTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    BufferTranslator();

    // `length` bytes copied from `data` after the sub-type; none for length <= 0.
    static State createInitialState(int subType, const void* data, int length);
    // The payload of `state` and its length in `size`; null and 0 when the
    // state is no buffer or has no payload.
    static const char* bufferFromState(const State& state, int& size);

    // The sub-type of the current state; 0 when it is no buffer.
    int subType();
    virtual QString getType() const;

    void onStateChanged() override;

signals:
    void subTypeChanged();

public slots:
    // No JSON form: both log a warning and leave everything as it is.
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
};
