// libjobs sync DRIVE
// Writes the edits of the drive's packed copies back to their source tracks:
// the copies a check finds first (printed as "modified: ID PATH"), then the
// synchronisation job for them.
#include "libjobs/modified/syncmodifiedtracksjob.h"

#include "library/librarycontrol/librariancontroller.h"

#include "modifiedcommands.h"
#include "toolcommand.h"

#include <iostream>

std::unique_ptr<Job> makeSync(ToolContext& context, const QStringList& arguments)
{
    const std::shared_ptr<librarian::Device> device = modifiedcommands::driveArgument(*context.librarian, arguments);
    // The drive's copies are marked synchronised: its library is written.
    if (!device || !holdDriveLibrariesForRun(context, { device->getPath() }))
        return nullptr;
    const ulvo::refptr<LibrarianController> controller(new LibrarianController(context.librarian));
    const auto check = std::make_shared<CheckForModifiedTracksJob>(device, context.librarian, controller);
    check->blockingExecute();
    // A check that could not read the drive's marks starts no sync: it would
    // write nothing and end Success.
    if (check->status() != ThreadWeaver::JobInterface::Status_Success) {
        std::cerr << "the modified tracks of " << device->getPath() << " could not be read; nothing was done\n";
        std::cerr << "status: Failed\n";
        context.refusedWith = 1;
        return nullptr;
    }
    const std::set<long long> modified = check->getModifiedTracks();
    modifiedcommands::printTracks(*context.librarian, modified);
    // The job holds the controller weakly: the report keeps it alive.
    context.report = [controller] {};
    return std::make_unique<SyncModifiedTracksJob>(controller, context.librarian, device, modified);
}
