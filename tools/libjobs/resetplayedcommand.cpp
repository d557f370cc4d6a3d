#include "removalcommands.h"

#include "toolcommand.h"

#include "libjobs/removal/resetplayedtracksjob.h"

namespace tools
{

std::unique_ptr<Job> makeResetPlayed(ToolContext& context, const QStringList& arguments)
{
    // Every library's played states are cleared, every drive's too.
    if (!arguments.isEmpty() || !holdEveryDriveLibraryForRun(context))
        return nullptr;
    return std::make_unique<ResetPlayedTracksJob>(context.librarian);
}

} // namespace tools
