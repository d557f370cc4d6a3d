#pragma once
// State type 1: an on/off value with a text for each state, a default, a
// stored copy, a count of switch-ons and the controller bookkeeping. Buttons,
// switches and options are of this type; the action translators (types 2
// and 3) use the same layout under their own numbers.
//
// Layout (160 bytes):
//   0 controller header (12) | 12 reserved (12)
//   24 value | 25 defaultValue | 26 storedValue | 27 toggleMode (uint8 each)
//   28 offText (char[32]) | 60 onText (char[32]) | 92 learnedExpression (char[64])
//   156 stateTrueCount (int32)

#include "state/translators/externalcontrollertranslator.h"
#include "state/translator.h"

#include <QString>
#include <QStringList>

#include <cstdint>

struct TwoStateData {
    static constexpr std::int32_t kSize = 160;
    static constexpr std::int32_t kValueOffset = 24;
    static constexpr std::int32_t kDefaultValueOffset = 25;
    static constexpr std::int32_t kStoredValueOffset = 26;
    static constexpr std::int32_t kToggleModeOffset = 27;
    static constexpr std::int32_t kOffTextOffset = 28;
    static constexpr std::int32_t kOnTextOffset = 60;
    static constexpr std::int32_t kTextSize = 32;
    static constexpr std::int32_t kLearnedExpressionOffset = 92;
    static constexpr std::int32_t kLearnedExpressionSize = 64;
    static constexpr std::int32_t kStateTrueCountOffset = 156;

    ControllerHeader header;
    std::uint8_t value = 0;
    std::uint8_t defaultValue = 0;
    std::uint8_t storedValue = 0;
    std::uint8_t toggleMode = 0;
    char offText[kTextSize] = {};
    char onText[kTextSize] = {};
    char learnedExpression[kLearnedExpressionSize] = {};
    std::int32_t stateTrueCount = 0;

    // False (and `out` untouched) when `state` is shorter than kSize.
    static bool read(const State& state, TwoStateData& out) noexcept;
    // Writes all 160 bytes (reserved bytes 0) into `data`.
    void write(char* data) const noexcept;
};

class TwoStateTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ string NOTIFY valueChanged)
    Q_PROPERTY(QString translatedString READ getTranslatedString NOTIFY valueChanged)
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool state READ state WRITE toggle NOTIFY toggled)
    Q_PROPERTY(bool flashing READ flashing WRITE setFlashing NOTIFY flashChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(int stateTrueCount READ stateTrueCount NOTIFY valueChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY valueChanged)
    Q_PROPERTY(int numEntries READ numEntries NOTIFY stringChanged)
    Q_PROPERTY(QStringList entries READ getQStringList NOTIFY stringChanged)
    Q_PROPERTY(QStringList translatedEntries READ getTranslatedQStringList NOTIFY stringChanged)
    Q_PROPERTY(QString learnedExpression READ learnedExpression NOTIFY valueChanged)
    Q_PROPERTY(QString valueType READ getValueType NOTIFY valueChanged)
public:
    static constexpr std::int32_t kStateType = 1;

    enum Modification : std::int32_t {
        kModifyValue = 1023,
        kModifyShowSoft = 1024,
        kModifyFlashing = 1025,
        kModifyResetNonValueRelated = 1026,
        kModifyEditable = 1027,
        kModifyLearnedExpression = 1028,
        kModifyText = 1029,
    };

    explicit TwoStateTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    TwoStateTranslator();

    static State createInitialState(
        bool value, bool defaultValue, const char* offText, const char* onText, bool toggleMode);
    // Clears the interaction fields of a state of type 1, 2 or 3 about to be stored.
    static void cleanSerializedState(State* state, char* data);
    // The value of a state of type 1; false for anything else.
    static bool getStateFromState(const State& state);
    // True for the types that carry the two-state layout (1, 2 and 3).
    static bool isTwoStateType(std::int32_t type) { return type >= 1 && type <= 3; }

    // --- controller-input interface and readers ---
    void setValue(float value, unsigned int takeOverType = 0, unsigned int changeType = 0) override;
    float value() const override;
    float defaultValue() const override;
    void setValueToDefault() override;
    void storeState() override;
    void restoreState() override;
    QString getType() const override;
    QString getText() override;
    int lastChangeType() const override;
    bool flashing() const override;
    void setFlashing(bool flashing) override;
    bool editable() const override;
    void setEditable(bool editable) override;
    virtual int stateTrueCount() const;
    float unnormalized() const override;
    virtual void toggle(bool on);
    virtual bool state() const;
    void setShowSoft(bool showSoft) override;
    // Has no effect on a two-state value.
    void setSoftValue(float value) override;
    void setLearnedExpression(const QString& expression) override;
    QString learnedExpression() const override;

    QString getTranslatedString();
    QStringList getQStringList() const;
    QStringList getTranslatedQStringList() const;
    int index() const { return state() ? 1 : 0; }
    void setIndex(int index) { toggle(index != 0); }
    int numEntries() const { return 2; }

    // --- Translator ---
    State modifyState(const State& current, const State& modification) override;
    bool merge(const State& incoming, State& result) override;
    QString string() override;
    void onStateChanged() override;

signals:
    void valueChanged();
    void toggled();
    void flashChanged();
    void stringChanged();
    void editableChanged();

public slots:
    void incValue(float diff, float limit, float lowLimit = 0.0f, bool roundRobin = true, bool unNormalized = false,
        double timestamp = 0.0) override;
    void decValue(float diff, float limit, float highLimit = 1.0f, bool roundRobin = true, bool unNormalized = false,
        double timestamp = 0.0) override;
    void resetNonValueRelated() override;
    void setStringForState(const QString& text, bool state);
    QString stringForState(bool state) const;
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
    QString getValueType() const { return getType(); }

protected:
    // The held state's fields when it carries the two-state layout; logs
    // "TwoState: Wrong Type" otherwise.
    bool readAccepted(State& state, TwoStateData& data) const;
    // The held state when it carries the two-state layout, without decoding
    // it; logs as readAccepted otherwise.
    bool holdsAccepted(State& state) const;
    void sendValue(bool on, std::int32_t changeType, unsigned int takeOverType);
};
