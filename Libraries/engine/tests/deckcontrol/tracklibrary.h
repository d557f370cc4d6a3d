#pragma once
// A real music library for the deck tests: its SQLite files in a folder the
// test owns, the program's library track-data factory over it (with its own
// analyser pool, no analyser process started; its readers and the library
// share one file factory) and the librarian controller,
// which saves the edits of cues, loops and grids through "Saving track data"
// jobs. A deck rig loads through it with `services()`. Another library over
// the same folder later reads what this one stored, as the next start of the
// program would.
//
// Tracks are added over files the test writes; `storeAnalysis` leaves a
// track as a finished analysis would (analysed, with its grid), so a load
// finds it analysed without running the analyser.

#include "clicktrack.h"
#include "commandrig.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"
#include "library/librarytrack/librariantrackdatafactory.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"
#include "testsupport/pumpuntil.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/readers/fileformats.h"
#include "ulvo/filefactory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace deckcontroltest
{

class TrackLibrary
{
public:
    // The library's database goes to `folder`/Library.
    explicit TrackLibrary(const QString& folder)
    {
        m_jobMap->captureIdleThreadId();
        const QString database = folder + QStringLiteral("/Library");
        m_opened = QDir().mkpath(database) && m_librarian->addDefaultDevice(database.toStdString());
        m_controller->setJobController(m_jobs);
        m_factory->setLibrarianController(m_controller);
    }
    // Lets the queued saves end before the library goes.
    ~TrackLibrary() { (void)waitForSaves(); }
    TrackLibrary(const TrackLibrary&) = delete;
    TrackLibrary& operator=(const TrackLibrary&) = delete;

    bool opened() const { return m_opened; }
    // What a deck rig needs to load its tracks from this library.
    CommandRigServices services() const
    {
        CommandRigServices services;
        services.trackDataFactory = ulvo::refptr<ITrackDataFactory>(m_factory.get());
        return services;
    }
    const ulvo::refptr<LibrarianTrackDataFactory>& factory() const { return m_factory; }
    const ulvo::refptr<LibrarianController>& controller() const { return m_controller; }
    const ulvo::refptr<JobController>& jobs() const { return m_jobs; }
    const std::shared_ptr<librarian::Librarian>& librarian() const { return m_librarian; }

    // Adds the file to the library; false when the library refused it.
    [[nodiscard]] bool addTrack(const QString& path) const
    {
        librarian::Track track;
        track._path.setValue(path.toStdString());
        track._filename.setValue(QFileInfo(path).fileName().toStdString());
        return m_librarian->addTrack(track) == librarian::Ok && m_librarian->findTrackByPath(path.toStdString());
    }

    // Stores the track as analysed with `grid`, on this thread.
    [[nodiscard]] bool storeAnalysis(const QString& path, const ulvo::refptr<BeatGrid>& grid) const
    {
        const ulvo::refptr<ITrackData> data = m_factory->getTrackData(path);
        auto* track = dynamic_cast<LibrarianTrackData*>(data.get());
        if (!track || track->trackID() < 0)
            return false;
        track->setBeatGrid(grid, false);
        track->setAnalysisState(LibrarianTrackData::Analyzed);
        return track->updatePerformanceData();
    }

    // The click track (see clicktrack.h) added and analysed: 120 BPM from sample 0.
    [[nodiscard]] bool addAnalysedClickTrack(const QString& path) const
    {
        return addTrack(path)
            && storeAnalysis(path, ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, kClickTrackSamples, 0.0, 120.0, true)));
    }

    // Runs the event loop until no job (the "Saving track data" jobs among
    // them) is queued or running (the common long limit). The job list is
    // registered with the job controller: without it the wait fails.
    [[nodiscard]] bool waitForSaves() const
    {
        return testsupport::pumpUntil([this] {
            const ulvo::refptr<Property> all = m_jobMap->getProperty("/Jobs/AllJobs");
            const ulvo::refptr<Translator> translator = all ? all->translator() : ulvo::refptr<Translator>();
            const auto* list = qobject_cast<StringListTranslator*>(translator.get());
            return list && list->getQStringList().isEmpty();
        });
    }

private:
    // One file factory, as the program has: the decks' readers and the
    // library's tag writer see each other's lock levels.
    std::shared_ptr<ulvoFileFactory> m_files = std::make_shared<ulvoFileFactory>(false);
    std::shared_ptr<librarian::Librarian> m_librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {}, m_files,
        librarian::Librarian::createPlayedIndicator());
    bool m_opened = false;
    ulvo::refptr<StateMap> m_jobMap { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<JobController> m_jobs { new JobController(nullptr, m_jobMap.get()) };
    ulvo::refptr<LibrarianController> m_controller { new LibrarianController(m_librarian) };
    ulvo::refptr<LibrarianTrackDataFactory> m_factory { new LibrarianTrackDataFactory(m_librarian,
        std::make_shared<ulvoFileFormats>(m_files), 0, { 78.0, 155.0 }, LibrarianTrackDataEnums::NoHistory) };
};

// Two 3 s sines, "first.wav" (440 Hz) and "second.wav" (660 Hz), in a library
// of their own, each added and analysed at 120 BPM.
class TwoAnalysedTracks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveSox())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(library.opened());
        first = writeSine(folder.filePath("first.wav"), 3.0, 440.0);
        second = writeSine(folder.filePath("second.wav"), 3.0, 660.0);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        for (const QString& path : { first, second }) {
            ASSERT_TRUE(library.addTrack(path));
            ASSERT_TRUE(library.storeAnalysis(
                path, ulvo::refptr<BeatGrid>(new BeatGrid(44100.0, 3 * 44100.0, 0.0, 120.0, true))));
        }
    }
    // Whether this SetUp went through, for a derived one to go on.
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    QTemporaryDir folder;
    TrackLibrary library { folder.path() };
    QString first;
    QString second;
};

} // namespace deckcontroltest
