#include "trackrowsjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"
#include "librarian/multipledatabaseconnection.h"
#include "librarian/statementinterface.h"

#include <string>

namespace
{

// The read is one pass in the track table's order (each page read about
// once): SQLite's own small page cache serves it as well as the large one
// attached libraries get, without holding the pages read.
void keepSmallPageCaches(librarian::MultipleDatabaseConnectionInterface& attached)
{
    constexpr int kPageCacheKibibytes = 2048;
    for (std::size_t index = 0; index < attached.getNumberOfDatabases(); ++index) {
        const std::string alias = attached.getDatabaseAliasForDatabase(index);
        std::shared_ptr<librarian::StatementInterface> statement;
        if (attached.prepareStatementForGroup(attached.getGroupOfDatabase(index),
                "PRAGMA " + (alias.empty() ? std::string("main") : alias) + ".cache_size = -"
                    + std::to_string(kPageCacheKibibytes),
                statement)
                == librarian::Ok
            && statement)
            static_cast<void>(statement->executeForNoResult()); // a cache left large only costs memory
    }
}

} // namespace

TrackRowsJob::TrackRowsJob(Settings settings, Row row)
    : m_settings(std::move(settings))
    , m_row(std::move(row))
{
}

void TrackRowsJob::requestAbort()
{
    m_interruptor.interrupt();
    Job::requestAbort();
}

void TrackRowsJob::run(ThreadWeaver::JobPointer self, ThreadWeaver::Thread*)
{
    if (!m_settings.librarian || !m_settings.device) {
        setStatus(Status_Failed);
        return;
    }
    // The drive is in use while it is read (an eject waits for the job).
    if (DrivesInUseInterface* drives = resourceLockInterface())
        drives->jobUsingDrive(self, QString::fromStdString(m_settings.device->getPath()));
    if (shouldAbort(self)) {
        setStatus(Status_Aborted);
        return;
    }
    const librarian::EErrorCode result = read();
    if (result == librarian::Ok) {
        setStatus(Status_Success);
    } else if (result == librarian::Interrupted || shouldAbort(self)) {
        setStatus(Status_Aborted);
    } else {
        setError(QStringLiteral("Tracks"),
            QStringLiteral("The library could not read the tracks (error %1)").arg(static_cast<int>(result)));
        setStatus(Status_Failed);
    }
}

librarian::EErrorCode TrackRowsJob::read()
{
    librarian::Librarian& library = *m_settings.librarian;
    const std::shared_ptr<librarian::List> crate = librarian::List::createList(librarian::Crate, nullptr);
    const librarian::EErrorCode found
        = library.getListByListPathOfDevice(m_settings.device, librarian::Crate, {}, librarian::NormalDatabase, *crate);
    // A device without a library of its own has no tracks to list.
    if (found == librarian::NoDevice)
        return librarian::Ok;
    if (found != librarian::Ok)
        return found;
    librarian::MultipleDatabaseConnectionSqlite attached(library.getLogCallback(), librarian::MetaDataSchema);
    // This thread alone prepares and steps it (an abort interrupts it from
    // another, which SQLite allows).
    attached.useOnOneThreadOnly();
    const librarian::List::Connections connections = crate->attachLibrariesOfCrate(librarian::NormalDatabase, attached);
    keepSmallPageCaches(attached);
    return librarian::Track::forEachWithOrder(
        attached, library, m_settings.ordering, connections, m_settings.parts,
        [this](const librarian::Track& track) {
            m_row(track);
            return librarian::Ok;
        },
        m_interruptor);
}
