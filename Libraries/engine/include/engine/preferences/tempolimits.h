#pragma once
// The user's tempo limits ("/Client/Preferences/TempoMinLimit" and
// "TempoMaxLimit", beats per minute) as the deck controls read them: the
// values the preferences hold, or 30 and 250 when a limit is missing, not a
// positive finite number, or the minimum is not below the maximum.

class StateMap;

struct TempoLimits {
    static constexpr double kDefaultMinimum = 30.0;
    static constexpr double kDefaultMaximum = 250.0;

    double minimum = kDefaultMinimum;
    double maximum = kDefaultMaximum;

    // Main thread; never creates the preferences.
    static TempoLimits read(const StateMap* map);
};
