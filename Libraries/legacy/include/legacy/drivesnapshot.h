#pragma once
// The drive database as it was before a run wrote to it, so that a run
// killed (or a drive pulled) at any instant leaves the previous database or
// the new one, whole: before its first write the run copies the workspace
// and the list folders into "KESTROMDJ2/qbeWork.saved", synced, with the
// file "whole" written last; once the new database is closed and the
// drive's file system synced (the run's copies and memos with it), "whole"
// goes (the moment the new database counts) and the copy with it.
// The next run finds a copy with "whole" only after a run that did not get
// there: it puts the copy back in place of what that run left. A copy
// without "whole" was never finished: nothing had been written yet, and it
// is removed. Putting back can itself be cut short and is taken up again.
// The caller holds the database's lock (drivelock.h).

#include "legacy/drivetargets.h"

#include <string>
#include <vector>

namespace Legacy
{

class DriveSnapshot
{
public:
    enum class Recovery {
        Nothing, // no run was cut short
        PutBack, // a run was cut short: the database before it is back
        Failed, // the copy could not be put back: `why` says what stands
    };

    // The folders of the database that a run writes and the copy keeps.
    static const std::vector<std::string>& folders();

    explicit DriveSnapshot(const DriveTargets& targets);

    // Puts back what a cut short run left behind (see above).
    [[nodiscard]] Recovery recover(std::string& why) const;
    // Copies the database's folders aside; false with `why` when the copy
    // could not be made whole (then nothing of the database was written).
    [[nodiscard]] bool save(std::string& why) const;
    // The run's database is closed: it is synced and counts from now on.
    [[nodiscard]] bool commit(std::string& why) const;
    // The run failed with a database that may not be whole: the copy goes
    // back in its place.
    [[nodiscard]] bool rollBack(std::string& why) const;

private:
    std::string savedFolder() const;
    std::string wholeMark() const;

    const DriveTargets& m_targets;
};

} // namespace Legacy
