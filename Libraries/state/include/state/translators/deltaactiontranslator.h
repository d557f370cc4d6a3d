#pragma once
// State type 7: a relative action. Jog wheels, scratch controls and the
// auto-loop control send signed steps with a time stamp; the state keeps the
// last step, not an accumulated position.
//
// Layout (32 bytes): 0 controller header (12) | 12 reserved (4)
//   16 timestamp (double) | 24 value (float) | 28 reserved (4)

#include "state/translators/externalcontrollertranslator.h"
#include "state/translator.h"

#include <cstdint>

class DeltaActionTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY valueChanged)
public:
    static constexpr std::int32_t kStateType = 7;
    static constexpr std::int32_t kSize = 32;
    static constexpr std::int32_t kTimestampOffset = 16;
    static constexpr std::int32_t kValueOffset = 24;

    enum Modification : std::int32_t {
        kModifyValue = 1030,
        kModifyIncrement = 1031,
        kModifyDecrement = 1032,
        kModifyFlashing = 1033,
        kModifyEditable = 1034,
        kModifyShowSoft = 1035,
        kModifyRestore = 1036,
        kModifyResetSoftTakeOver = 1037,
        kModifyResetNonValueRelated = 1038,
    };

    explicit DeltaActionTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    DeltaActionTranslator();

    static State createInitialState();
    static void cleanSerializedState(State* state, char* data);

    float value() const override;
    float defaultValue() const override;
    QString getType() const override;
    QString getText() override;
    int lastChangeType() const override;
    bool flashing() const override;
    void setFlashing(bool flashing) override;
    bool editable() const override;
    void setEditable(bool editable) override;
    float unnormalized() const override;
    void setShowSoft(bool showSoft) override;
    // A delta has no soft value.
    void setSoftValue(float value) override;
    double timestamp() const override;
    // A delta has no text input.
    void setString(const QString& text);

    State modifyState(const State& current, const State& modification) override;
    QString string() override;
    void resetNonValueRelated() override;
    void onStateChanged() override;

signals:
    void valueChanged();
    void stringChanged();
    void flashChanged();

public slots:
    // A delta action is not kept in state files.
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
    void setValue(float value, unsigned int takeOverType = 0, unsigned int changeType = 0) override;
    void incValue(float diff, float limit, float lowLimit = 0.0f, bool roundRobin = true, bool unNormalized = false,
        double timestamp = 0.0) override;
    void decValue(float diff, float limit, float highLimit = 1.0f, bool roundRobin = true, bool unNormalized = false,
        double timestamp = 0.0) override;
    void setValueToDefault() override;
    // Nothing to store: a delta is not a position.
    void storeState() override;
    void restoreState() override;

private:
    // The held state when it is a delta-action state of full length; logs
    // "DeltaAction: Wrong Type" otherwise.
    bool readAccepted(State& state) const;
    template <class T> T field(std::int32_t offset, T fallback) const;
};
