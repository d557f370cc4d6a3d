#pragma once
// State type 11: a normalized float whose position 0..1 maps onto the user
// range through two straight segments that meet at a centre value, which
// always sits at position 0.5 (for example a rate of 0.01..10 Hz with 1 Hz in
// the middle of the travel). When the centre does not lie strictly inside the
// range the mapping is linear. No grid rounding is applied.
//
// Layout (96 bytes): the 88-byte normalized float block | 88 centre (float,
// user units) | 92 reserved (4). Shorter type-11 blocks read as another type.

#include "state/translators/normalizedfloattranslator.h"

class BiLinearTranslator : public NormalizedFloatTranslator
{
    Q_OBJECT
public:
    static constexpr std::int32_t kStateType = 11;
    static constexpr std::int32_t kExtensionSize = 8;
    static constexpr std::int32_t kCentreOffset = NormalizedFloatData::kSize;
    static constexpr std::int32_t kStateSize = NormalizedFloatData::kSize + kExtensionSize;

    explicit BiLinearTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    BiLinearTranslator();

    // `value` and `defaultValue` are positions, stored as passed.
    static State createInitialState(
        float value, float defaultValue, float minimum, float centre, float maximum, float grid, const char* format);
    static void cleanSerializedState(State* state, char* data);

    float unnormalize(const State& state, float position) const override;
    float normalize(const State& state, float value) const override;
    bool stateTypeAccepted(const State& state) const override;

public slots:
    // Step the position itself: `limit` bounds the result (upper for inc,
    // lower for dec); the other arguments are not used.
    void incValue(float diff, float limit, float lowLimit, bool roundRobin, bool unNormalized = false,
        double timestamp = 0) override;
    void decValue(float diff, float limit, float highLimit, bool roundRobin, bool unNormalized = false,
        double timestamp = 0) override;

private:
    struct Range {
        float minimum = 0.0f;
        float centre = 0.0f;
        float maximum = 0.0f;
        bool bilinear() const { return minimum < centre && centre < maximum; }
    };
    static bool readRange(const State& state, Range& range);
    void sendPosition(float position, std::uint32_t changeType);
};

// (u limited to maximum, then to minimum, minus minimum) / (maximum - minimum);
// 0 when minimum equals maximum.
float normalizeLinear(float minimum, float maximum, float u);
