#pragma once
// exporttool zvx-convert: a drive's library converted for the older
// controller, through the road the interface takes.
//   zvx-convert --drive DRIVE [--analyse] [--abort-after N] [--json]
// The count of the drive's unanalysed tracks comes first; unanalysed
// tracks found, the tool continues without them (as the dialog's
// "Continue"). --analyse asks instead for the drive's unanalysed tracks to
// be queued for analysis ("queued" lists how many); the conversion then
// starts only when the drive had none. --abort-after N requests the abort
// once N tracks were converted. The outcome: status, moved (files moved
// into the legacy music folder), converted, incompatible, unanalysed,
// missing, crates, playlists, unanalysedFound, queued, messages (and
// progress in the JSON object); "key: value" lines or one JSON object.
// Exit status 0 only on Success, 1 otherwise, 2 on wrong usage.

#include "librarianoptions.h"

#include <QStringList>

#include <memory>

class JobController;
class StateMap;

namespace exporttool
{

int zvxConvert(const QStringList& arguments, const std::shared_ptr<librarian::Librarian>& librarian, StateMap* map,
    JobController* controller);

} // namespace exporttool
