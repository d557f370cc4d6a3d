#include "ulvo/approximateequality.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct EqualityCase {
    double a;
    double b;
    bool shared; // approximatelyEqual
    bool speed; // isNegligibleSpeedChange
    bool tempo; // isNegligibleTempoChange
};

TEST(ApproximateEquality, VariantsAgreeOnOrdinaryValuesAndDifferAtTheEdges)
{
    const EqualityCase cases[] = {
        { 120.0, 120.0, true, true, true },
        { 120.0, 120.001, true, true, true }, // 8.3e-6 relative
        { 120.0, 120.01, false, false, false }, // 8.3e-5 relative
        { 1.0, 1.0 + 1e-5, true, true, true }, // exactly at the relative tolerance
        { 1.0, 1.0 + 1.2e-5, false, false, false },
        { 1.0 + 1.2e-5, 1.0, false, false, false }, // either order
        { 0.0, 1e-17, true, true, true }, // below the absolute tolerance
        { 0.0, 1e-12, false, false, false }, // zero has no relative tolerance
        { 1e-12, 0.0, false, false, false },
        { 2.0, -2.0, false, false, false }, // same magnitude, other sign
        { 1e-17, -1e-17, true, true, true }, // ... unless within the absolute tolerance
        { kInf, kInf, false, true, false }, // an infinity equals itself only for the fader
        { kInf, -kInf, false, false, false },
        { kInf, 1.0, false, false, false },
        { 1.0, kInf, false, false, false },
        { kNaN, kNaN, false, false, false }, // NaN is always a change
        { kNaN, 1.0, false, false, false },
        { 1.0, kNaN, false, false, false },
    };
    for (const EqualityCase& c : cases) {
        EXPECT_EQ(ulvo::approximatelyEqual(c.a, c.b), c.shared) << c.a << " vs " << c.b;
        EXPECT_EQ(ulvo::isNegligibleSpeedChange(c.a, c.b), c.speed) << c.a << " vs " << c.b;
        EXPECT_EQ(ulvo::isNegligibleTempoChange(c.a, c.b), c.tempo) << c.a << " vs " << c.b;
    }
}

TEST(ApproximateEquality, SymmetricForFiniteValues)
{
    const double values[] = { 0.0, 1e-17, 0.5, 0.500004, 1.0, -1.0, 1.00001, 120.0, 240.0, -3e8 };
    for (const double a : values)
        for (const double b : values) {
            EXPECT_EQ(ulvo::approximatelyEqual(a, b), ulvo::approximatelyEqual(b, a)) << a << " " << b;
            EXPECT_EQ(ulvo::isNegligibleSpeedChange(a, b), ulvo::isNegligibleSpeedChange(b, a)) << a << " " << b;
            EXPECT_EQ(ulvo::isNegligibleTempoChange(a, b), ulvo::isNegligibleTempoChange(b, a)) << a << " " << b;
        }
}

} // namespace
