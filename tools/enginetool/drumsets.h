#pragma once
// The drum decks' set files for enginetool render: a drum deck's whole setup
// saved as a set state file in the user's drum deck sets folder, as the
// program saves it.

#include <QJsonValue>
#include <QString>

class DeckControl;
class StateMap;

// Saves the drum deck of `deck` as set `name` (one path component) into the
// folder of the location "DrumDecksPath"; an existing file is never
// replaced. The file's path, or null when there is no drum deck or the
// save was refused (with a complaint on standard error).
QJsonValue saveDrumSet(StateMap* map, DeckControl* deck, const QString& name);
