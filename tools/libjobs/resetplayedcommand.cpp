#include "removalcommands.h"

#include "libjobs/removal/resetplayedtracksjob.h"

namespace tools
{

std::unique_ptr<Job> makeResetPlayed(
    const std::shared_ptr<librarian::Librarian>& librarian, const QStringList& arguments)
{
    if (!arguments.isEmpty())
        return nullptr;
    return std::make_unique<ResetPlayedTracksJob>(librarian);
}

} // namespace tools
