#include "statetestsupport.h"

#include "state/files/statepreferences.h"

#include <gtest/gtest.h>

using namespace statetest;

namespace
{

struct PreferencesTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    StatePreferences preferences { map.get(), "/Constants/" };
    void set(const char* key, const char* value)
    {
        map->registerProperty(std::string("/Constants/") + key, text(value), true);
    }
};

} // namespace

TEST_F(PreferencesTest, IntegersFallBackToTruncatedFloats)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = { { "4", 4 }, { "2.7", 2 }, { "-2.7", -2 }, { "abc", 99 }, { "", 99 }, { "1e40", 99 } };
    for (const auto& c : cases) {
        set("NumInternalFX", c.text);
        EXPECT_EQ(preferences.intValue("NumInternalFX", 99), c.expected) << c.text;
    }
}

TEST_F(PreferencesTest, FloatsStringsAndBooleans)
{
    set("LoopSizeRelativeError", "0.05");
    EXPECT_FLOAT_EQ(preferences.floatValue("LoopSizeRelativeError", 1.0f), 0.05f);
    set("LoopSizeRelativeError", "");
    EXPECT_FLOAT_EQ(preferences.floatValue("LoopSizeRelativeError", 1.0f), 1.0f);

    set("Name", "Deck");
    EXPECT_EQ(preferences.stringValue("Name", "x"), "Deck");

    const struct {
        const char* text;
        bool expected;
    } cases[] = { { "TRUE", true }, { "true", true }, { "", false }, { "1", false } };
    for (const auto& c : cases) {
        set("LimiterActive", c.text);
        EXPECT_EQ(preferences.boolValue("LimiterActive", true), c.expected) << c.text;
    }
}

TEST_F(PreferencesTest, MissingOrNonTextKeysGiveTheDefault)
{
    EXPECT_EQ(preferences.intValue("Missing", 7), 7);
    EXPECT_TRUE(map->propertyExists("/Constants/Missing"));
    EXPECT_EQ(map->findProperty("/Constants/Missing")->stateType(), -1);
    EXPECT_EQ(preferences.stringValue("Other", "d\xe9"), QString::fromLatin1("d\xe9"));
    EXPECT_TRUE(preferences.boolValue("Missing", true));
}
