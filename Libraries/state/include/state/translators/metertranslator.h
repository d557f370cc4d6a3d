#pragma once
// State type 13: a level meter with an overall, a left and a right level, each
// held as one byte (0..255 for 0..1), and a flashing flag. Levels are
// compared at byte resolution before anything is sent, so a steady level
// costs no state traffic.
//
// Layout (32 bytes): controller header (12 bytes; only flashing at 8 is used)
//   | 12 reserved | value (uint8) at 24 | leftValue at 25 | rightValue at 26
//   | 5 reserved
// Modifications: 1039 (3 bytes: value, left, right), 1040 (1 byte: flashing).

#include "state/translators/externalcontrollertranslator.h"
#include "state/translator.h"

#include <array>
#include <cstdint>

class MeterTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value NOTIFY valueChanged)
    Q_PROPERTY(float leftValue READ leftValue NOTIFY valueChanged)
    Q_PROPERTY(float rightValue READ rightValue NOTIFY valueChanged)
public:
    static constexpr int kStateType = 13;
    static constexpr int kSize = 32;
    static constexpr int kLevelsModifyType = 1039;
    static constexpr int kFlashingModifyType = 1040;

    explicit MeterTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    MeterTranslator();

    // All levels 0, not flashing.
    static State createInitialState();

    // Controller interface: all three levels become `value`.
    void setValue(float value, unsigned int takeOverType, unsigned int changeType) override;
    // Sends 1039 when any level differs at byte resolution; the trailing
    // arguments are not used.
    virtual void setValue(float value, float left, float right, unsigned int takeOverType, unsigned int changeType);
    float value() const override;
    float leftValue() const;
    float rightValue() const;
    void setFlashing(bool flashing) override;
    bool flashing() const override;
    float defaultValue() const override { return 0.0f; }
    void setValueToDefault() override;
    QString getType() const override;
    QString getText() override;
    int lastChangeType() const override { return 0; }
    bool editable() const override { return true; }
    void setEditable(bool) override { }
    void setShowSoft(bool) override { }
    void setSoftValue(float) override { }
    float unnormalized() const override;

    State modifyState(const State& current, const State& modification) override;
    void onStateChanged() override;

signals:
    void valueChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    using Levels = std::array<std::uint8_t, 3>;
    // The level bytes of `state`; false (logged, zeros) when it is no meter state.
    static bool levelsOf(const State& state, Levels& out);
    float level(int index) const;
    void sendLevels(const Levels& levels);
};
