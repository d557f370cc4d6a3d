#pragma once
// exporttool zvx-convert: a drive's library converted for the older
// controller, through the road the interface takes.
//   zvx-convert --drive DRIVE [--analyse] [--abort-after N] [--track-limit N] [--json]
// The count of the drive's unanalysed tracks comes first; unanalysed
// tracks found, the tool continues without them (as the dialog's
// "Continue"). --analyse has the drive's unanalysed tracks analysed first
// by the program's analysis and analyser processes ("queued" says how many),
// then counts again: the conversion starts when none is left unanalysed. --abort-after N requests the abort
// once N tracks were converted; --track-limit N has the legacy database take
// at most N tracks (a drive treated as nearly full; the controller's own
// limit is 100 000). The outcome: status, moved (files moved
// into the legacy music folder), converted, incompatible, unanalysed,
// missing (a failure), refused (a target behind a link out of the drive; a
// failure), notFitted (new tracks a full legacy database did not take; a
// failure), repointed (files an earlier run moved without the library
// following), crates, playlists, unanalysedFound, queued, messages (and
// progress in the JSON object); "key: value" lines or one JSON object.
// Exit status 0 only on Success, 1 otherwise, 2 on wrong usage.

#include "librarianoptions.h"

#include <QStringList>

#include <memory>

class JobController;
class LibraryPreferences;
class StateMap;

namespace exporttool
{

int zvxConvert(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian, StateMap* map,
    JobController* controller, const LibraryPreferences& preferences);

} // namespace exporttool
