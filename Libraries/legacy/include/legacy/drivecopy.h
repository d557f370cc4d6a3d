#pragma once
// The tracks' files copied onto a drive by the conversion: each target kept
// to the drive's rule (drivetargets.h), written through a temporary file of
// one fixed name beside it (the target's name followed by ".copying") that
// is renamed over it once whole, so that a killed copy leaves the previous
// file and a temporary the next copy takes again. The copies reach the drive
// together when the run's database is committed (drivesnapshot.h). A file already at the
// target is overwritten only when it is this track's copy of an earlier run;
// one as large and as old as the source is taken as it is. Temporaries of
// killed copies in a target's folder (".copying", and those of the older
// kind, the target's name followed by a dot and six letters or digits) are
// removed at the folder's first copy.

#include "legacy/drivetargets.h"

#include <map>
#include <string>
#include <vector>

namespace Legacy
{

class DriveCopier
{
public:
    enum class Result {
        Copied,
        AlreadyThere, // the target holds the source's bytes already
        Refused, // the rule or a file that is not this track's: `why` says which
        Failed, // the source cannot be read or the target not written
    };

    explicit DriveCopier(const DriveTargets& targets);

    // `earlierCopy`: the database holds this track at the target, so a file
    // there is its copy of an earlier run.
    [[nodiscard]] Result copy(const std::string& source, const std::string& target, bool earlierCopy, std::string& why);

private:
    // The stale temporaries of the target's folder that belong to `name`.
    void removeStaleTemporaries(const std::string& folder, const std::string& name);

    const DriveTargets& m_targets;
    // Per folder seen: the older kind of temporaries it held (the ".copying"
    // ones are removed when the folder is first seen).
    std::map<std::string, std::vector<std::string>> m_stale;
};

} // namespace Legacy
