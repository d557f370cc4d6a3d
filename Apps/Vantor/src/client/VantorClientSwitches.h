#pragma once
// What the program's command line decides for the machinery the client
// builds: whether track decks stretch. Each switch counts only as a whole
// argument in this spelling.

#include "engine/deck/trackdecksettings.h"

#include <QStringList>

struct VantorClientSwitches {
    // Every load of a track deck plays unstretched.
    static constexpr const char* kDisableStretch = "-disableElastiqueOnTrackDeck";

    TrackDeckSettings trackDecks;

    static VantorClientSwitches fromArguments(const QStringList& arguments);
};
