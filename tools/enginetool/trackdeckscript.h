#pragma once
// The render script's events of a --deck track deck:
//   at SECONDS event DECK sync bar|beat|tempo|off   joins the sync group in
//                                        that mode (as a follower), or leaves it
//   at SECONDS event DECK master         leads the sync group
//   at SECONDS event DECK keylock on|off   key lock
//   at SECONDS event DECK pitch SEMITONES   the key shifted (-48 to 48)
//   at SECONDS event DECK stem N VOLUME   stem N's (1 to 4) fader (0 to 1)

#include "renderscript.h"

#include <QString>
#include <QStringList>

namespace enginetool
{

inline constexpr ScriptEventKind kTrackDeckEvents[] = { { "sync", "bar|beat|tempo|off" }, { "master", "" },
    { "keylock", "on|off" }, { "pitch", "SEMITONES" }, { "stem", "N VOLUME" } };

inline constexpr double kMaxPitchSemitones = 48.0;

// The sync modes of "event DECK sync", and "off".
enum class ScriptSyncMode { Bar = 0, Beat = 1, Tempo = 2, Off = 3 };

bool isTrackDeckEvent(const QString& name);
// The events and their arguments as the error text lists them.
QString trackDeckEventList();
// Fills `a` from the words after the event's name; false when they do not
// fit. sync: value the ScriptSyncMode; keylock: flag; pitch: value; stem:
// value the stem (1 to 4), second the volume.
bool parseTrackDeckArguments(const QString& name, const QStringList& arguments, ScriptAction& a);

} // namespace enginetool
