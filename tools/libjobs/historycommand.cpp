// libjobs history [--embedded] DRIVE
// Prepares the drive's history lists as when the drive is found: its empty
// history lists go; with --embedded (a player's or console's configuration)
// the drive gets its history list for this session. Prints one line per
// history list left on the drive, "list: TITLE", and "session: TITLE" for
// the one of this session.
#include "libjobs/history/createhistorylistjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "toolcommand.h"

#include <QFileInfo>

#include <iostream>

namespace
{

void printHistorylists(const librarian::Device& device)
{
    for (const auto& list : device.getLists(librarian::HistoryList, librarian::NormalDatabase))
        std::cout << "list: " << list->getTitle() << '\n';
    const std::shared_ptr<librarian::Database> library = device.getDatabase(librarian::NormalDatabase);
    if (const auto session = library ? library->getHistorylistOfCurrentSession() : nullptr)
        std::cout << "session: " << session->getTitle() << '\n';
}

} // namespace

std::unique_ptr<Job> makeHistory(ToolContext& context, const QStringList& given)
{
    QStringList arguments = given;
    const bool embedded = arguments.removeAll(QStringLiteral("--embedded")) > 0;
    if (arguments.size() != 1)
        return nullptr;
    const std::shared_ptr<librarian::Device> device
        = context.librarian->getDeviceByPath(QFileInfo(arguments[0]).absoluteFilePath().toStdString());
    if (!device) {
        std::cerr << "no drive at " << arguments[0].toStdString() << '\n';
        return nullptr;
    }
    if (!holdDriveLibrariesForRun(context, { device->getPath() }))
        return nullptr;
    context.report = [device] { printHistorylists(*device); };
    return std::make_unique<CreateHistorylistJob>(context.librarian, device, embedded);
}
