// The conversion job's frame on libraries made in the test: an empty drive
// library, a drive without one, no device, the computer's own library, and
// what the run stores in the drive library's tracks.
#include "export/zvxconverterjob.h"

#include "legacy/database.h"
#include "legacy/qbedriver.h"
#include "legacy/util.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include "ulvo/pathutils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSharedPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

using Status = ThreadWeaver::JobInterface::Status;

// A two-second MP3 tone at `path`, made by ffmpeg.
void makeTone(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "2", "-ar", "44100",
            "-b:a", "192k", "-y", path });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

class ZvxConverterJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ulvoUtils::path::setAdditionalDeviceRoots({ folder.path() });
        QDir(folder.path()).mkpath("USB");
        QDir(folder.path()).mkpath("Bare");
        QDir(folder.path()).mkpath("Computer");
        ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Computer").toStdString()));
    }
    void TearDown() override { ulvoUtils::path::setAdditionalDeviceRoots({}); }

    QSharedPointer<ZvxConverterJob> job(const std::shared_ptr<librarian::Device>& device)
    {
        return QSharedPointer<ZvxConverterJob>::create(map.get(), librarian, device, 0, driver);
    }

    testsupport::TempFolder folder;
    std::shared_ptr<librarian::Librarian> librarian = std::make_shared<librarian::Librarian>();
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    std::shared_ptr<QbeDriver> driver = std::make_shared<QbeDriver>();
};

TEST_F(ZvxConverterJobTest, AnEmptyLibraryIsSavedInOneStep)
{
    const auto device = librarian->findOrCreateDeviceForPath(folder.file("USB").toStdString(), true);
    ASSERT_TRUE(device);
    const auto converter = job(device);
    QSignalSpy counts(converter.get(), &ZvxConverterJob::incompatibleTracks);
    converter->blockingExecute();
    EXPECT_EQ(converter->status(), Status::Status_Success);
    EXPECT_EQ(converter->totalSteps(), 1u);
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.at(0), (QList<QVariant> { 0, 0, 0 }));
    EXPECT_TRUE(QFileInfo::exists(folder.file("USB/KESTROMDJ2/qbeWork")));
    EXPECT_EQ(converter->getDevicePath(), folder.file("USB").toStdString());
}

TEST_F(ZvxConverterJobTest, WithoutALibraryOrADeviceNothingIsWritten)
{
    const auto bare = librarian->findOrCreateDeviceForPath(folder.file("Bare").toStdString(), false);
    if (bare && bare->getPath() == folder.file("Bare").toStdString()) {
        const auto converter = job(bare);
        converter->blockingExecute();
        EXPECT_EQ(converter->status(), Status::Status_Success);
        EXPECT_FALSE(QFileInfo::exists(folder.file("Bare/KESTROMDJ2")));
    }
    const auto none = job(nullptr);
    none->blockingExecute();
    EXPECT_NE(none->status(), Status::Status_Failed);
    EXPECT_TRUE(none->getDevicePath().empty());
}

TEST_F(ZvxConverterJobTest, TheComputersOwnLibraryIsNeverConverted)
{
    const auto converter = job(librarian->getDefaultDevice());
    converter->blockingExecute();
    EXPECT_EQ(converter->status(), Status::Status_Failed);
    EXPECT_FALSE(QFileInfo::exists(folder.file("Computer/KESTROMDJ2")));
    EXPECT_FALSE(QFileInfo::exists("/KESTROMDJ2"));
}

// The window holds the drive's tracks, read before another program stored a
// title and a rating in them. The run marks a track whose file is gone
// unavailable and stores the compatibility it reads from an unchecked file:
// only those, and the title and rating stay.
TEST_F(ZvxConverterJobTest, WhatAnotherProgramStoredSinceTheTracksWereReadStays)
{
    const auto device = librarian->findOrCreateDeviceForPath(folder.file("USB").toStdString(), true);
    ASSERT_TRUE(device);
    const QString present = folder.file("USB/present.mp3");
    ASSERT_NO_FATAL_FAILURE(makeTone(present));
    std::vector<librarian::Database::TrackWithPerformanceData> pairs;
    for (const QString& path : { folder.file("USB/gone.mp3"), present }) {
        auto track = std::make_shared<librarian::Track>();
        track->_path.setValue(path.toStdString());
        track->_filename.setValue(QFileInfo(path).fileName().toStdString());
        track->_isAnalyzed.setValue(true);
        auto record = std::make_shared<librarian::PerformanceData>();
        record->_isAnalyzed.setValue(true);
        pairs.emplace_back(track, record);
    }
    ASSERT_EQ(
        librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
        librarian::Ok);
    std::vector<std::shared_ptr<librarian::Track>> shown;
    for (const long long id : librarian::Librarian::getUniversalIdsOfTracksWithPerformanceData(pairs))
        shown.push_back(librarian->getTrackByUniversalId(id));
    const QString metaData
        = folder.file("USB") + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db";
    testsupport::sqliteWaiting(metaData,
        "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'Renamed' FROM Track;"
        "INSERT OR REPLACE INTO MetaDataInteger (id, type, value) SELECT id, 5, 80 FROM Track;");
    const auto stored = [&](const QString& file, const QString& table, int type) {
        const QString column = table == "MetaData" ? "text" : "value";
        return testsupport::sqliteWaiting(metaData,
            QString("SELECT %1 FROM %2 WHERE type = %3 AND id = (SELECT id FROM Track WHERE filename = '%4')")
                .arg(column, table)
                .arg(type)
                .arg(file));
    };
    ASSERT_EQ(stored("gone.mp3", "MetaData", 1), "Renamed");

    const auto converter = job(device);
    converter->blockingExecute();
    EXPECT_EQ(converter->missingTrackCount(), 1);
    EXPECT_EQ(stored("gone.mp3", "MetaData", 16), "0") << "unavailable";
    EXPECT_EQ(stored("present.mp3", "MetaDataInteger", 12), "1") << "compatible";
    for (const QString file : { "gone.mp3", "present.mp3" }) {
        EXPECT_EQ(stored(file, "MetaData", 1), "Renamed") << file.toStdString();
        EXPECT_EQ(stored(file, "MetaDataInteger", 5), "80") << file.toStdString();
    }
}

// What the legacy database of the drive holds: its tracks' file names.
std::vector<std::string> legacyFileNames(const QString& drive)
{
    QbeDriver driver;
    Legacy::Database database(Util::StringToWString((drive + "/KESTROMDJ2/").toStdString()), &driver,
        Util::StringToWString(drive.toStdString()));
    std::vector<std::string> names;
    for (const unsigned id : database.getMasterKeys())
        if (const std::shared_ptr<Legacy::Track> track = database.getTrack(id))
            names.push_back(Util::WStringToString(track->fileName()));
    database.closeDatabase();
    return names;
}

class ZvxUnreadableLibraryTest : public ZvxConverterJobTest, public ::testing::WithParamInterface<const char*>
{
};

// The drive's library stays open in the window while another program drops
// one of its tables after a conversion: the next run cannot read the
// library's tracks, fails before it removes any legacy track, and the
// legacy database keeps what the first run wrote.
TEST_P(ZvxUnreadableLibraryTest, TheRunFailsAndEveryLegacyTrackStays)
{
    const auto device = librarian->findOrCreateDeviceForPath(folder.file("USB").toStdString(), true);
    ASSERT_TRUE(device);
    const QString file = folder.file("USB/present.mp3");
    ASSERT_NO_FATAL_FAILURE(makeTone(file));
    auto track = std::make_shared<librarian::Track>();
    track->_path.setValue(file.toStdString());
    track->_filename.setValue("present.mp3");
    track->_isAnalyzed.setValue(true);
    auto record = std::make_shared<librarian::PerformanceData>();
    record->_isAnalyzed.setValue(true);
    std::vector<librarian::Database::TrackWithPerformanceData> pairs { { track, record } };
    ASSERT_EQ(
        librarian->addTracksWithPerformanceData(pairs, librarian::NormalDatabase, librarian::DatabaseInterruptor()),
        librarian::Ok);
    track.reset();
    record.reset();
    pairs.clear();
    const auto first = job(device);
    first->blockingExecute();
    ASSERT_EQ(first->status(), Status::Status_Success);
    ASSERT_EQ(legacyFileNames(folder.file("USB")), std::vector<std::string> { "present.mp3" });

    testsupport::sqliteWaiting(
        folder.file("USB") + QString::fromStdString(librarian::Librarian::kLibraryDirectory) + "/m.db",
        QString("DROP TABLE %1").arg(GetParam()));
    const auto converter = job(device);
    converter->blockingExecute();
    EXPECT_EQ(converter->status(), Status::Status_Failed);
    EXPECT_TRUE(converter->error().contains("could not be read")) << converter->error().constData();
    EXPECT_EQ(legacyFileNames(folder.file("USB")), std::vector<std::string> { "present.mp3" });
}

INSTANTIATE_TEST_SUITE_P(Tables, ZvxUnreadableLibraryTest, ::testing::Values("Track", "MetaData", "MetaDataInteger"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
