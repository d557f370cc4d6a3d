// The one rule for the user's tempo limits, which the analysis range and the
// decks' tempo display both read.
#include "library/analysis/analysispreferenceproperties.h"
#include "library/preferences/librarypreferences.h"

#include "state/statemap.h"
#include "state/translator.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

TEST(TempoLimits, TheHeldLimitsOrBothDefaults)
{
    struct LimitCase {
        std::optional<float> minimum;
        std::optional<float> maximum;
        float expectedMinimum;
        float expectedMaximum;
    };
    const LimitCase cases[] = {
        { 60.0f, 180.0f, 60.0f, 180.0f },
        { std::nullopt, 180.0f, 30.0f, 250.0f }, // a missing limit
        { 60.0f, std::nullopt, 30.0f, 250.0f },
        { 200.0f, 180.0f, 30.0f, 250.0f }, // minimum not below maximum
        { 90.0f, 90.0f, 30.0f, 250.0f },
    };
    // Where a program might keep them.
    const auto path = [](LibraryPreference preference) -> std::string {
        return preference == LibraryPreference::TempoMinLimit ? "/Limits/Minimum"
            : preference == LibraryPreference::TempoMaxLimit  ? "/Limits/Maximum"
                                                              : "";
    };
    for (const LimitCase& c : cases) {
        const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        if (c.minimum)
            map->registerProperty("/Limits/Minimum", AnalysisPreferenceProperties::tempoLimitState(*c.minimum), true);
        if (c.maximum)
            map->registerProperty("/Limits/Maximum", AnalysisPreferenceProperties::tempoLimitState(*c.maximum), true);
        const auto [lowest, highest] = LibraryPreferences(map.get(), path).tempoLimits();
        EXPECT_NEAR(lowest, c.expectedMinimum, 0.01f);
        EXPECT_NEAR(highest, c.expectedMaximum, 0.01f);
        // Reading never creates the preferences.
        EXPECT_EQ(map->findProperty("/Limits/Minimum") != nullptr, c.minimum.has_value());
    }
    EXPECT_EQ(LibraryPreferences(nullptr, path).tempoLimits(), std::make_pair(30.0f, 250.0f));
}

} // namespace
