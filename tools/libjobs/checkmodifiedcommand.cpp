// libjobs check-modified DRIVE
// Finds the packed copies on the drive that were edited there and whose
// source track is at hand; prints "modified: ID PATH" for each.
#include "modifiedcommands.h"
#include "toolcommand.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "library/librarycontrol/librariancontroller.h"

#include <QFileInfo>

#include <iostream>
#include <utility>

namespace modifiedcommands
{

std::shared_ptr<librarian::Device> driveArgument(librarian::Librarian& librarian, const QStringList& arguments)
{
    if (arguments.size() != 1)
        return nullptr;
    std::shared_ptr<librarian::Device> device
        = librarian.getDeviceByPath(QFileInfo(arguments[0]).absoluteFilePath().toStdString());
    if (!device)
        std::cerr << "no drive at " << arguments[0].toStdString() << '\n';
    return device;
}

void printTracks(librarian::Librarian& librarian, const std::set<long long>& universalIds)
{
    for (const long long id : universalIds) {
        const std::shared_ptr<librarian::Track> track = librarian.getTrackByUniversalId(id);
        std::cout << "modified: " << id << ' ' << (track ? track->getAbsoluteFilePath() : std::string()) << '\n';
    }
}

} // namespace modifiedcommands

namespace
{

// Hands the result over before the job controller lets the job go.
class ReportingCheck : public CheckForModifiedTracksJob
{
public:
    ReportingCheck(std::shared_ptr<librarian::Device> device, std::shared_ptr<librarian::Librarian> librarian,
        ulvo::weakptr<LibrarianController> controller, std::shared_ptr<std::set<long long>> found)
        : CheckForModifiedTracksJob(std::move(device), std::move(librarian), std::move(controller))
        , m_found(std::move(found))
    {
    }

protected:
    void run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread* thread) override
    {
        CheckForModifiedTracksJob::run(self, thread);
        *m_found = getModifiedTracks();
    }

private:
    const std::shared_ptr<std::set<long long>> m_found;
};

} // namespace

std::unique_ptr<Job> makeCheckModified(ToolContext& context, const QStringList& arguments)
{
    const std::shared_ptr<librarian::Device> device = modifiedcommands::driveArgument(*context.librarian, arguments);
    if (!device)
        return nullptr;
    const auto found = std::make_shared<std::set<long long>>();
    // The controller names the drive; the report keeps it alive.
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(context.librarian));
    context.report
        = [library = context.librarian, found, controller] { modifiedcommands::printTracks(*library, *found); };
    return std::make_unique<ReportingCheck>(device, context.librarian, controller, found);
}
