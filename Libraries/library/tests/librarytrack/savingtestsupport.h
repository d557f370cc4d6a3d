#pragma once
// The library track data with the program's services for saving: a job
// controller on a state tree for the "Saving track data" jobs and the drives
// view's controller; and readers of what the library files hold.

#include "librarytrack/librarytracktestsupport.h"

#include "library/librarycontrol/devicescontroller.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

namespace librarytracktest
{

using testsupport::sqliteWaiting;

class SavingFixture : public LibraryTrackTest
{
protected:
    SavingFixture()
    {
        m_stateMap->captureIdleThreadId();
        controller->setJobController(m_jobs);
        controller->setDevicesController(&m_devices);
    }
    ~SavingFixture() override
    {
        // Lets the queued saves end before the library goes.
        pumpUntil([this] { return allJobsDone(); });
    }

    bool allJobsDone() const
    {
        const ulvo::refptr<Property> all = m_stateMap->getProperty("/Jobs/AllJobs");
        const ulvo::refptr<Translator> translator = all ? all->translator() : ulvo::refptr<Translator>();
        const auto* list = qobject_cast<StringListTranslator*>(translator.get());
        return !list || list->getQStringList().isEmpty();
    }

    // The track's stored value of a column of the performance-data table.
    QString storedColumn(const librarian::Track& track, const char* column) const
    {
        return sqliteWaiting(performanceDatabaseFile(track),
            QStringLiteral("SELECT quote(%1) FROM PerformanceData WHERE id = %2")
                .arg(QLatin1String(column))
                .arg(track._id.getValue()));
    }

    // The stored blob of a column, unwrapped.
    QByteArray storedBlob(const librarian::Track& track, PerformanceDataColumn column) const
    {
        const QString hex = sqliteWaiting(performanceDatabaseFile(track),
            QStringLiteral("SELECT hex(%1) FROM PerformanceData WHERE id = %2")
                .arg(QLatin1String(PerformanceDataColumns::name(column)))
                .arg(track._id.getValue()));
        return PerformanceDataColumns::unwrap(column, QByteArray::fromHex(hex.toLatin1()));
    }

    ulvo::refptr<CueData> storedCues(const librarian::Track& track) const
    {
        // Eight empty cues while nothing is stored.
        const ulvo::refptr<CueData> cues(new CueData(8));
        const QByteArray blob = storedBlob(track, PerformanceDataColumn::QuickCues);
        if (!blob.isEmpty())
            cues->deserialize(blob, 8);
        return cues;
    }
    ulvo::refptr<LoopData> storedLoops(const librarian::Track& track) const
    {
        const QByteArray blob = storedBlob(track, PerformanceDataColumn::Loops);
        const ulvo::refptr<LoopData> loops(new LoopData(8));
        if (!blob.isEmpty())
            loops->deserialize(std::vector<unsigned char>(blob.begin(), blob.end()), 8);
        return loops;
    }

    // The track's integer attribute of a category in the library file.
    QString storedInteger(const librarian::Track& track, int category) const
    {
        const auto database = track.getDatabase().lock();
        const QString metaData
            = QString::fromStdString(database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNameMetaData);
        return sqliteWaiting(metaData,
            QStringLiteral("SELECT value FROM MetaDataInteger WHERE id = %1 AND type = %2")
                .arg(track._id.getValue())
                .arg(category));
    }

    ulvo::refptr<StateMap> m_stateMap { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<JobController> m_jobs { new JobController(nullptr, m_stateMap.get()) };
    DevicesController m_devices;
};

} // namespace librarytracktest
