#pragma once
// A real library in a temporary folder, click tracks made by sox and added to
// it, real analyser processes behind the library's track-data factory, and a
// job controller on a state tree for the saves of the results.

#include "testsupport/besideprogram.h"
#include "library/analysis/analysisqueue.h"
#include "library/analysislink/analysismanager.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "jobs/framework/jobcontroller.h"

#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/fileformats.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace analysistest
{

using testsupport::pumpUntil;

using testsupport::sqliteWaiting;

// A click every beat at 120 BPM, mono at 44100 Hz, `seconds` long.
inline QString writeClickTrack(const QString& path, double seconds = 4.0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sox;
    sox.start(QStringLiteral("/usr/bin/sox"),
        { "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.01", "sine", "1000", "pad", "0", "0.49",
            "repeat", QString::number(static_cast<int>(seconds * 2) - 1) });
    sox.waitForFinished(60000);
    return path;
}

// The stored performance data of a track.
struct StoredAnalysis {
    bool analysed = false;
    int beatDataBytes = -1;
    int trackDataBytes = -1;
};

class LibraryFixture : public ::testing::Test
{
protected:
    LibraryFixture()
    {
        AnalysisQueue::registerMetaTypes();
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        librarian->addDefaultDevice(computer.path().toStdString() + "/Library");
        map->captureIdleThreadId();
        librarianController->setJobController(jobs);
    }
    ~LibraryFixture() override
    {
        pumpUntil([this] { return allJobsDone(); });
        factory.reset();
        manager.reset();
        ulvoUtils::path::setAdditionalDeviceRoots({});
    }

    // Starts `count` analyser processes and the factory over them.
    void startAnalysers(int count)
    {
        AnalysisManager::Setup setup;
        setup.discardAnalyzerOutput = true;
        setup.analyzerPath = testsupport::besideProgram(ULVO_OFFLINE_ANALYZER_PATH);
        manager = std::make_shared<AnalysisManager>(count, setup);
        ASSERT_TRUE(pumpUntil([&] { return manager->idleAnalyzerCount() == count; }, std::chrono::seconds(60)));
        factory = ulvo::refptr<LibrarianTrackDataFactory>(new LibrarianTrackDataFactory(
            librarian, fileFormats, manager, { 58.0, 195.0 }, LibrarianTrackDataEnums::NoHistory));
        factory->setLibrarianController(librarianController);
    }

    // A click track added to the library; its universal id.
    std::int64_t addClickTrack(const QString& name, double seconds = 4.0, int trackType = 1)
    {
        const QString path = writeClickTrack(computer.path() + "/Music/" + name, seconds);
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path.toStdString());
        track->_filename.setValue(name.toStdString());
        track->_trackType.setValue(trackType);
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok) << name.toStdString();
        return track->getUniversalId();
    }

    bool allJobsDone() const
    {
        const ulvo::refptr<Property> all = map->getProperty("/Jobs/AllJobs");
        const ulvo::refptr<Translator> translator = all ? all->translator() : ulvo::refptr<Translator>();
        const auto* list = qobject_cast<StringListTranslator*>(translator.get());
        return !list || list->getQStringList().isEmpty();
    }

    static QString performanceDatabase(const librarian::Track& track)
    {
        const auto database = track.getDatabase().lock();
        return database ? QString::fromStdString(
                   database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNamePerformanceData)
                        : QString();
    }

    // What the library file holds for the track (by its universal id).
    StoredAnalysis stored(std::int64_t universalId) const
    {
        const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(universalId);
        StoredAnalysis result;
        if (!track)
            return result;
        const QStringList row = sqliteWaiting(performanceDatabase(*track),
            QStringLiteral("SELECT isAnalyzed, hex(beatData), hex(trackData) FROM PerformanceData WHERE id = %1")
                .arg(track->_id.getValue()))
                                    .split(QLatin1Char('|'));
        if (row.size() != 3)
            return result;
        result.analysed = row[0] == QLatin1String("1");
        const QByteArray beat
            = PerformanceDataColumns::unwrap(PerformanceDataColumn::BeatData, QByteArray::fromHex(row[1].toLatin1()));
        const QByteArray summary
            = PerformanceDataColumns::unwrap(PerformanceDataColumn::TrackData, QByteArray::fromHex(row[2].toLatin1()));
        result.beatDataBytes = beat.size();
        result.trackDataBytes = summary.size();
        return result;
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::shared_ptr<ulvoFileFormats> fileFormats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<JobController> jobs { new JobController(nullptr, map.get()) };
    // The librarian controller's node, "/Client/Librarian".
    ulvo::refptr<StateNode> clientNode { new RefcountedStateNode(nullptr, "Client", map.get(), false) };
    ulvo::refptr<StateNode> librarianNode { new RefcountedStateNode(clientNode.get(), "Librarian", map.get(), true) };
    ulvo::refptr<LibrarianController> librarianController { new LibrarianController(librarian) };
    std::shared_ptr<AnalysisManager> manager;
    ulvo::refptr<LibrarianTrackDataFactory> factory;
};

// A queue on its own thread, as the controller runs it.
class QueueOnThread
{
public:
    QueueOnThread(std::size_t maximum, const std::shared_ptr<librarian::Librarian>& librarian,
        const ulvo::refptr<ITrackDataFactory>& factory)
        : queue(new AnalysisQueue(maximum, librarian, factory))
    {
        queue->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("Analysis Queue Thread"));
        thread.start(QThread::LowPriority);
    }
    ~QueueOnThread()
    {
        thread.quit();
        thread.wait();
    }

    QThread thread;
    ulvo::refptr<AnalysisQueue> queue;
};

} // namespace analysistest
