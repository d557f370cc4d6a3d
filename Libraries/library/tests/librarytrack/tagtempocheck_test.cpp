#include "library/librarytrack/tagtempocheck.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

struct TempoCase {
    double analysed;
    int tag;
    std::optional<double> checked;
};

TEST(TagTempoCheck, TakesTheFirstRatioWithinOneBpmOfTheTagElseTheTag)
{
    const TempoCase cases[] = {
        { 64.2, 128, 128.4 }, // twice the analysed tempo
        { 100.0, 128, 128.0 }, // no ratio fits: the tag
        { 128.0, 260, std::nullopt }, // above what a user may set
        { 128.0, 29, std::nullopt },
        { 128.0, 30, 30.0 },
        { 100.0, 250, 250.0 },
        { 120.0, 0, std::nullopt }, // no tag tempo
        { 120.0, -5, std::nullopt },
        { 120.0, 120, 120.0 },
        { 120.0, 240, 240.0 },
        { 240.0, 120, 120.0 }, // half comes first
        { 90.0, 60, 60.0 }, // two thirds
        { 160.0, 120, 120.0 }, // three quarters
        { 96.0, 120, 120.0 }, // five quarters
        { 90.0, 121, 120.0 }, // four thirds, within 1.0
        { 120.6, 121, 120.6 },
    };
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.analysed << " with tag " << c.tag);
        const std::optional<double> checked = tempoCheckedAgainstTag(c.analysed, c.tag);
        ASSERT_EQ(checked.has_value(), c.checked.has_value());
        if (checked) {
            EXPECT_DOUBLE_EQ(*checked, *c.checked);
        }
    }
}

TEST(TagTempoCheck, ANonNumberAnalysisGivesTheTag)
{
    EXPECT_EQ(tempoCheckedAgainstTag(std::numeric_limits<double>::quiet_NaN(), 128), 128.0);
}

} // namespace
