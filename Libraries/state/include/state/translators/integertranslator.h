#pragma once
// State type 10: a whole number with a range, a default and a stored copy,
// plus the controller bookkeeping. Counts, indexes and selections use it;
// controller mappings step it with wrap-around or clamping at the ends.
//
// Layout (48 bytes): 0 controller header (12) | 12 reserved (12)
//   24 value | 28 defaultValue | 32 storedValue | 36 minimum | 40 maximum
//   (int32 each) | 44 reserved (4)

#include "state/translators/externalcontrollertranslator.h"
#include "state/translator.h"

#include <QString>

#include <cstdint>

namespace IntUtils
{

struct IntegerData {
    static constexpr std::int32_t kSize = 48;
    static constexpr std::int32_t kValueOffset = 24;
    static constexpr std::int32_t kDefaultValueOffset = 28;
    static constexpr std::int32_t kStoredValueOffset = 32;
    static constexpr std::int32_t kMinimumOffset = 36;
    static constexpr std::int32_t kMaximumOffset = 40;

    ControllerHeader header;
    std::int32_t value = 0;
    std::int32_t defaultValue = 0;
    std::int32_t storedValue = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;

    // False (and `out` untouched) when `state` is shorter than kSize.
    static bool read(const State& state, IntegerData& out) noexcept;
    // Writes all 48 bytes (reserved bytes 0) into `data`.
    void write(char* data) const noexcept;
};

// (value - minimum) / (maximum - minimum); 0 when minimum equals maximum.
float normalize(const IntegerData* data, int value);
// `x` of the range minimum..maximum, rounded to the nearest whole number.
int unnormalize(int minimum, int maximum, float x);

} // namespace IntUtils

class IntegerTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(int unnormalized READ getUnnormalized WRITE setUnnormalized NOTIFY valueChanged)
    Q_PROPERTY(float value READ getValue WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int defaultValue READ defaultValueAsInt NOTIFY defaultValueChanged)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool flashing READ flashing NOTIFY flashingChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(QString valueType READ getValueType NOTIFY valueChanged)
public:
    static constexpr std::int32_t kStateType = 10;

    enum Modification : std::int32_t {
        kModifyValue = 1016,
        kModifyRange = 1018,
        kModifyStoredValue = 1019,
        kModifyRestore = 1020,
        kModifyFlashing = 1021,
        kModifyEditable = 1022,
    };

    explicit IntegerTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    IntegerTranslator();

    // value limited to the range (first to the maximum, then to the minimum);
    // the default keeps value as passed.
    static State createInitialState(int value, int minimum, int maximum);
    // The value of `state`; 0 for an empty state and (logged) for another type.
    static int getValueFromState(const State& state);

    // --- controller-input interface and readers ---
    void setValue(float value, unsigned int takeOverType = 0, unsigned int changeType = 0) override;
    float value() const override;
    void storeState() override;
    void restoreState() override;
    QString getText() override;
    int lastChangeType() const override;
    bool flashing() const override;
    void setFlashing(bool flashing) override;
    bool editable() const override;
    void setEditable(bool editable) override;
    // Soft takeover does not apply to whole numbers.
    void setShowSoft(bool showSoft) override;
    void setSoftValue(float value) override;
    float unnormalized() const override;

    int getUnnormalized() const;
    float getValue() const { return value(); }
    int minimum() const;
    int maximum() const;
    // Read as the whole number it is (a float holds only 24 bits of it).
    int defaultValueAsInt() const;

    void setUnnormalized(int value);
    void inc(int n);
    void dec(int n);
    void setString(const QString& text);
    void setMinimum(int minimum);
    void setMaximum(int maximum);

    State modifyState(const State& current, const State& modification) override;
    QString string() override;
    void onStateChanged() override;

signals:
    void valueChanged();
    void defaultValueChanged();
    void minimumChanged();
    void maximumChanged();
    void flashingChanged();
    void editableChanged();
    void stringChanged();

public slots:
    // `diff` is a fraction of the controller's range rangeMin..rangeMax; every
    // step moves by at least 1.
    void incValue(float diff, float rangeMax, float rangeMin, bool roundRobin = true, bool unNormalized = false,
        double timestamp = 0.0) override;
    void decValue(float diff, float rangeMin, float rangeMax, bool roundRobin = true, bool unNormalized = false,
        double timestamp = 0.0) override;
    QString getType() const override;
    QString getValueType() const { return getType(); }
    void setRange(int minimumValue, int maximumValue);
    void setValueToDefault() override;
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
    float defaultValue() const override;

private:
    // The bodies of incValue and decValue, run by them over the current value.
    void stepUp(float diff, float rangeMax, float rangeMin, bool roundRobin, bool unNormalized, double timestamp);
    void stepDown(float diff, float rangeMin, float rangeMax, bool roundRobin, bool unNormalized, double timestamp);
    // The held state's fields when it is an integer state of full length;
    // logs "Integer: Wrong Type" otherwise.
    bool readAccepted(IntUtils::IntegerData& data) const;
    void sendValue(std::int32_t changeType, std::int32_t takeOverType, std::int64_t value);
    // Moves the value into minimum..maximum when it lies outside, then sends the range.
    void sendRange(const IntUtils::IntegerData& data, int minimum, int maximum);
    // The controller step for diff within lo..hi (at least 1); false for a non-finite input.
    bool controllerStep(float diff, float rangeLow, float rangeHigh, std::int64_t& step) const;
};
