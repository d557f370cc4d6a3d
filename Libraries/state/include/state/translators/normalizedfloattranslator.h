#pragma once
// State type 0: a continuous value stored as a position 0..1 and shown and
// edited in user units through a range, one of ten curves and an optional
// grid. Knobs, faders, gains, times and frequencies are of this type. The
// state also carries the soft-takeover bookkeeping of hardware controllers.
//
// Layout (88 bytes, then a derived translator's extension):
//   0 controller header (12) | 12 reserved (4) | 16 timestamp (double)
//   24 value | 28 defaultValue | 32 softValue | 36 storedValue (floats, 0..1)
//   40 minimum | 44 maximum | 48 grid (floats, user units)
//   52 normalizeAlgo (int32) | 56 format (char[32], NUL-terminated)

#include "state/translators/externalcontrollertranslator.h"
#include "state/translator.h"

#include <QString>

#include <cstdint>

// The fixed part of a normalized float state.
struct NormalizedFloatData {
    static constexpr std::int32_t kSize = 88;
    static constexpr std::int32_t kTimestampOffset = 16;
    static constexpr std::int32_t kValueOffset = 24;
    static constexpr std::int32_t kDefaultValueOffset = 28;
    static constexpr std::int32_t kSoftValueOffset = 32;
    static constexpr std::int32_t kStoredValueOffset = 36;
    static constexpr std::int32_t kMinimumOffset = 40;
    static constexpr std::int32_t kMaximumOffset = 44;
    static constexpr std::int32_t kGridOffset = 48;
    static constexpr std::int32_t kNormalizeAlgoOffset = 52;
    static constexpr std::int32_t kFormatOffset = 56;
    static constexpr std::int32_t kFormatSize = 32;

    ControllerHeader header;
    double timestamp = 0.0;
    float value = 0.0f;
    float defaultValue = 0.0f;
    float softValue = 0.0f;
    float storedValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float grid = 0.0f;
    std::int32_t normalizeAlgo = 0;
    char format[kFormatSize] = {};

    // False (and `out` untouched) when `state` is shorter than kSize.
    static bool read(const State& state, NormalizedFloatData& out) noexcept;
    // Writes the fixed part into `data` (at least kSize bytes); the reserved
    // bytes become 0.
    void write(char* data) const noexcept;
};

class NormalizedFloatTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(float unnormalized READ unnormalized WRITE setUnnormalized NOTIFY valueChanged)
    Q_PROPERTY(float defaultValue READ defaultValue WRITE setDefaultValue NOTIFY defaultValueChanged)
    Q_PROPERTY(bool flashing READ flashing NOTIFY flashChanged)
    Q_PROPERTY(float softValue READ softValue WRITE setSoftValue NOTIFY softValueChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)
    Q_PROPERTY(float minimum READ minimum WRITE setMinimum NOTIFY minimumChanged)
    Q_PROPERTY(float maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)
    Q_PROPERTY(bool showSoft READ showSoft NOTIFY showSoftChanged)
    Q_PROPERTY(float zeroValue READ zeroValue NOTIFY minimumChanged)
    Q_PROPERTY(QString format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(float grid READ grid NOTIFY gridChanged)
public:
    static constexpr std::int32_t kStateType = 0;

    enum Modification : std::int32_t {
        kModifyValue = 1001,
        kModifyDefaultValue = 1002,
        kModifyStoredValue = 1003,
        kModifyRestore = 1004,
        kModifyFlashing = 1005,
        kModifyEditable = 1006,
        kModifyShowSoft = 1007,
        kModifyRange = 1008,
        kModifyDelta = 1009,
        kModifyResetSoftTakeOver = 1010,
        kModifyLoseLock = 1011,
        kModifyResetNonValueRelated = 1012,
        kModifyFormat = 1013,
        kModifySoftValue = 1014,
        kModifyGrid = 1015,
    };

    enum Curve : std::int32_t {
        kLinear = 0,
        kBipolar = 1,
        kDecibelToGain = 2,
        kBalance = 3,
        kSignedSquare = 4,
        kSquare = 5,
        kLogarithmic = 6,
        kGainTaper = 7,
        kDecibelBelowMaximum = 8,
        kMixerFader = 9,
    };

    // Curve 9: linear below -14 dB (position 0.25), 18.666666 dB per unit above.
    static constexpr float kAllenHeathDecibelPartThresholdDbfs = -14.0f;
    static constexpr float kAllenHeathDecibelPartThresholdValue = 0.25f;
    static constexpr float kAllenHeathDecibelSlope = -18.666666f;
    static const float kAllenHeathDecibelPartThresholdLin;
    static const float kAllenHeathLinearSlope;

    explicit NormalizedFloatTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    NormalizedFloatTranslator();

    // A state of type 0 and length 88 + extraBytes (extension zeroed). `data`,
    // when non-null, receives the block so a derived translator can fill its
    // extension. A format of 32 bytes or more is refused (logged, left empty).
    static State createInitialState(float value, float defaultValue, float minimum, float maximum, float grid,
        const char* format, int curve, int extraBytes = 0, char** data = nullptr);
    static void cleanSerializedState(State* state, char* data);
    // Position 0..1 of user value `value` on `curve` (no grid); NaN gives 0.
    static float normalize(float value, float minimum, float maximum, int curve);
    // User value of position `position` on `curve` (no grid).
    static float unnormalizeCurve(float position, float minimum, float maximum, int curve);
    // `value` rounded to a positive `grid`; unchanged otherwise.
    static float roundToGrid(float value, float grid);

    // --- controller-input interface and readers ---
    float value() const override;
    float defaultValue() const override;
    virtual void setDefaultValue(float value);
    virtual float softValue() const;
    virtual bool showSoft() const;
    void resetSoftTakeOver() override;
    void loseLock() override;
    void storeState() override;
    void restoreState() override;
    QString getType() const override;
    QString getText() override;
    int lastChangeType() const override;
    Q_INVOKABLE virtual int lastTakeOverType() const;
    bool flashing() const override;
    void setFlashing(bool flashing) override;
    bool editable() const override;
    void setEditable(bool editable) override;
    float unnormalized() const override;
    // Sends the position of user value `value` (rounded to the grid);
    // nothing when the state is not of this type or `value` is not finite.
    virtual void setUnnormalized(float value);
    virtual void setUnnormalized(float value, int changeType);
    virtual void setMinimum(float minimum);
    virtual void setMaximum(float maximum);
    virtual void setRange(float minimum, float maximum);
    virtual float minimum() const;
    virtual float maximum() const;
    virtual QString format() const;
    virtual void setFormat(const QString& format);
    virtual float grid() const;
    virtual void setGrid(float grid);
    void setShowSoft(bool showSoft) override;
    // User value of `position` in `state` (curve, then grid).
    virtual float unnormalize(const State& state, float position) const;
    double timestamp() const override;
    virtual int normalizeAlgo() const;
    // Position of user value 0 (the centre of a bipolar knob).
    float zeroValue() const;
    void setString(const QString& text);
    // The state that setValue(value) (take-over type 0, change type 0) stores
    // over `current`; an empty state when `current` is not of this type or
    // `value` is not finite. For an owner that stores its own output itself.
    State stateWithValue(const State& current, float value) const;
    // The state that setUnnormalized(value) (change type 0) stores over
    // `current`; an empty state as for stateWithValue.
    State stateWithUnnormalized(const State& current, float value) const;
    // The value as setValue computes it against `grid`, then the grid.
    void setValueAndGrid(float value, float grid, unsigned int takeOverType, unsigned int changeType);
    // Position of user value `value` in `state` (curve, clamped to 0..1).
    virtual float normalize(const State& state, float value) const;
    virtual bool stateTypeAccepted(const State& state) const;

    // --- Translator ---
    State modifyState(const State& current, const State& modification) override;
    bool merge(const State& incoming, State& result) override;
    QString string() override;
    void resetNonValueRelated() override;
    void onStateChanged() override;

signals:
    void valueChanged();
    void defaultValueChanged();
    void stringChanged();
    void softValueChanged();
    void flashChanged();
    void editableChanged();
    void showSoftChanged();
    void minimumChanged();
    void maximumChanged();
    void formatChanged();
    void gridChanged();

public slots:
    void setValueToDefault() override;
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
    void setValue(float value, unsigned int takeOverType = 0, unsigned int changeType = 0) override;
    void incValue(float diff, float limit, float lowLimit, bool roundRobin, bool unNormalized = false,
        double timestamp = 0) override;
    void decValue(float diff, float limit, float highLimit, bool roundRobin, bool unNormalized = false,
        double timestamp = 0) override;
    void inc(float delta);
    void dec(float delta);
    void setSoftValue(float value) override;

protected:
    // The held state's fixed part when the state is of an accepted type and
    // long enough; logs "NormalizedFloat: Wrong Type" otherwise.
    bool readAccepted(State& state, NormalizedFloatData& data) const;
    // The same for a setter that needs only the grid of the held state.
    bool readAcceptedGrid(State& state, float& grid) const;
    // One field of the held data, or `fallback` when the state is not ours.
    template <class Field> Field readField(Field NormalizedFloatData::*field, Field fallback) const
    {
        State state;
        NormalizedFloatData data;
        return readAccepted(state, data) ? data.*field : fallback;
    }
    // The value text of `data` (the state `state`).
    QString valueText(const State& state, const NormalizedFloatData& data) const;

private:
    // The bodies of incValue and decValue, run by them over the current value.
    void stepUp(float diff, float limit, float lowLimit, bool roundRobin, bool unNormalized, double timestamp);
    void stepDown(float diff, float limit, float highLimit, bool roundRobin, bool unNormalized, double timestamp);
    State applyValueModification(const State& current, NormalizedFloatData data, const State& modification) const;
    // The state a value change to position `n` makes of `current` (read into `data`).
    State withValueChange(const State& current, NormalizedFloatData data, float n, std::uint32_t takeOverType,
        std::uint32_t changeType, double timestamp) const;
    // The position of `value` (clamped to 0..1), on the grid of `state` when `grid` > 0.
    float positionOnGrid(const State& state, float grid, float value) const;
    // The position of user value `value`, rounded to `grid`, in `state`.
    float unnormalizedPosition(const State& state, float grid, float value) const;
    // The state `current` becomes with the position `position` works out for
    // `value` (both owner-store builders); empty for a foreign state or a
    // value that is not finite.
    using PositionOf = float (NormalizedFloatTranslator::*)(const State&, float, float) const;
    State stateWithPosition(const State& current, float value, PositionOf position) const;
    // Refuses NaN and infinities with a warning naming the property.
    bool checkFinite(float value) const;
    void sendValue(float position, std::uint32_t changeType, std::uint32_t takeOverType, double timestamp);
};
