#pragma once
// A real library for the library track data: the computer's library in a
// temporary folder, drives as sub-folders of a temporary device root, tracks
// added over audio files the test writes, and their stored performance data.

#include "library/librarycontrol/librariancontroller.h"
#include "library/librarytrack/librariantrackdata.h"

#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/fileformats.h"

#include "readers/audiofixtures.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/sqlitecli.h"
#include "testsupport/waituntil.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace librarytracktest
{

using testsupport::pumpFor;
using testsupport::pumpUntil;

inline librarian::Bytes bytesOf(const QByteArray& data)
{
    return librarian::Bytes(data.begin(), data.end());
}

using testsupport::sqliteWaiting;

class LibraryTrackTest : public ::testing::Test
{
protected:
    LibraryTrackTest()
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
        librarian->addDefaultDevice(computer.path().toStdString() + "/Library");
    }
    ~LibraryTrackTest() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    // A WAV file of `frames` frames at 44100 Hz in a folder of the computer
    // (or below a drive: "USB/Sessions/a.wav" with `onDrive`).
    QString writeAudio(const QString& relative, int frames = 44100, bool onDrive = false)
    {
        const QString path = (onDrive ? roots.path() : computer.path()) + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        fixtures::writeWav(path, 44100, 2, 16, fixtures::testSignal(frames, 2, 16));
        return path;
    }

    // The file added to the library of its drive.
    std::shared_ptr<librarian::Track> addTrack(const QString& path)
    {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path.toStdString());
        track->_filename.setValue(QFileInfo(path).fileName().toStdString());
        EXPECT_EQ(librarian->addTrack(*track), librarian::Ok) << path.toStdString();
        return librarian->getTrackByUniversalId(track->getUniversalId());
    }

    // Changes the stored performance-data record of the track and saves it.
    void storePerformanceData(
        const librarian::Track& track, const std::function<void(librarian::PerformanceData&)>& change)
    {
        const auto record = librarian->getOrCreatePerformanceDataByUniversalId(track.getUniversalId());
        ASSERT_TRUE(record);
        change(*record);
        const auto database = track.getDatabase().lock();
        ASSERT_TRUE(database);
        ASSERT_EQ(record->save(*database->getDatabaseConnectionPerformanceData()), librarian::Ok);
    }

    // The performance-data file of the track's library.
    static QString performanceDatabaseFile(const librarian::Track& track)
    {
        const auto database = track.getDatabase().lock();
        return database ? QString::fromStdString(
                   database->getPathToDatabase() + "/" + librarian::Database::kDatabaseNamePerformanceData)
                        : QString();
    }

    ulvo::refptr<LibrarianTrackData> makeTrackData(const std::shared_ptr<librarian::Track>& track, const QString& path,
        LibrarianTrackDataEnums::HistoryHandling history = LibrarianTrackDataEnums::NoHistory)
    {
        return ulvo::refptr<LibrarianTrackData>(new LibrarianTrackData(track, librarian, path, nullptr, fileFormats,
            { 78.0, 155.0 }, ulvo::weakptr<LibrarianController>(controller), history));
    }

    QTemporaryDir roots;
    QTemporaryDir computer;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    std::shared_ptr<ulvoFileFormats> fileFormats = std::make_shared<ulvoFileFormats>();
    ulvo::refptr<LibrarianController> controller { new LibrarianController(librarian) };
};

} // namespace librarytracktest
