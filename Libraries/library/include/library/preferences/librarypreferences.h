#pragma once
// The user's preferences that the library follows, by what they are: the
// program decides where they live and hands the set to the librarian
// controller (LibrarianControllerSetup::preferences), the analysis controller
// and the jobs that ask for analysis; a tool or test without the program
// makes a free-standing set with the initial states below (see
// state/preferenceset.h). Main thread.
//  - TempoMinLimit, TempoMaxLimit: the tempo limits that bound every tempo
//    range (AnalysisPreferenceProperties), 30 and 250 BPM at first;
//  - AutoAnalysis: new tracks are analysed, off (the program turns it on
//    where its configuration says);
//  - BpmRange: the profile's analysis range ("", "58-115" ... "98-195");
//  - KeyDisplayMode: the key notation the track lists show (Key::Format order);
//  - IntegrateITunesLibrary, ...Serato..., ...Traktor..., ...RekordBox...:
//    whether the browser offers that foreign library (none given: off; the
//    program's configuration decides);
//  - ImportSeratoData: imports read the files' Serato tags (none given);
//  - LockPlayingDeck: "On" keeps a playing deck from loading (none given:
//    the engine's preferences give it);
//  - Zvx7000Compatibility: drives are kept fit for that player (none given);
//  - Player: this unit's player number, "1" to "4", which the local drives'
//    rows show (none given: the number is "unknown").

#include "state/preferenceset.h"

#include <cstdint>
#include <utility>

enum class LibraryPreference : std::uint8_t {
    TempoMinLimit,
    TempoMaxLimit,
    AutoAnalysis,
    BpmRange,
    KeyDisplayMode,
    IntegrateITunesLibrary,
    IntegrateSeratoLibrary,
    IntegrateTraktorLibrary,
    IntegrateRekordBoxLibrary,
    ImportSeratoData,
    LockPlayingDeck,
    Zvx7000Compatibility,
    Player,
    Count
};

class LibraryPreferences : public PreferenceSet<LibraryPreference>
{
public:
    // The foreign libraries' switches, in the browser's order (iTunes,
    // Serato, Traktor, Rekordbox).
    static constexpr LibraryPreference kIntegrations[]
        = { LibraryPreference::IntegrateITunesLibrary, LibraryPreference::IntegrateSeratoLibrary,
              LibraryPreference::IntegrateTraktorLibrary, LibraryPreference::IntegrateRekordBoxLibrary };

    // Free-standing, each preference holding its initial state.
    explicit LibraryPreferences(StateMap* map);
    // The program's, at `path(preference)` in `map`.
    LibraryPreferences(StateMap* map, PathOf path);

    // The state a preference starts from; empty for one the library gives none.
    static State initialState(LibraryPreference preference, StateMap* map);

    // The user's tempo limits in BPM (AnalysisPreferenceProperties::tempoLimits).
    // Never creates the preferences.
    std::pair<float, float> tempoLimits() const;
};
