// The older controller's compatibility check through exporttool zvx-check:
// files made by ffmpeg packed onto a folder drive, their marks reset to
// unchecked in the drive's library, then checked.

#include "packingfixture.h"

#include "export/zvxcompatibilityjob.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/tracks/track.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QJsonArray>

#include <map>
#include <vector>

namespace
{

class ZvxCompatibilityTest : public packingtest::PackingTest
{
protected:
    // A one-second sine through ffmpeg with the given output options.
    QString encode(const QString& name, const QStringList& options) const
    {
        const QString path = folder.file("src/" + name);
        QStringList arguments { "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1" };
        arguments << options << "-metadata"
                  << "artist=Z"
                  << "-y" << path;
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        EXPECT_TRUE(ffmpeg.waitForFinished(60000));
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    // Packs the files and marks every drive track unchecked.
    void packUnchecked(const QStringList& files) const
    {
        const packingtest::PackRun run = pack(QStringList { "--files" } + files);
        ASSERT_EQ(run.status(), "Success") << run.errors.toStdString();
        sql(usb(), "UPDATE MetaDataInteger SET value = 2 WHERE type = 12;");
    }

    // `errors`, when given, gets what the tool wrote to its error output.
    QJsonObject check(int exitCode = 0, QString* errors = nullptr) const
    {
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_EXPORTTOOL_PATH),
            { "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "zvx-check", "--drive",
                usb(), "--json" });
        EXPECT_TRUE(tool.waitForFinished(120000));
        const QString written = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_EQ(tool.exitCode(), exitCode) << written.toStdString();
        if (errors)
            *errors = written;
        return QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    }
};

TEST_F(ZvxCompatibilityTest, EachFormatGetsItsVerdictInTheDrivesLibrary)
{
    const std::vector<std::pair<QString, int>> cases {
        { encode("high.mp3", { "-ar", "48000", "-ac", "2", "-b:a", "192k" }), 0 },
        // With the encoder's Info frame, so the tag library reads the
        // file's average: a little over the frames' 320 kbit/s.
        { encode("cd.mp3", { "-ar", "44100", "-ac", "2", "-b:a", "320k" }), 1 },
        { encode("swapped.aif", { "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le", "-f", "aiff" }), 0 },
        { encode("lossless.m4a", { "-ar", "44100", "-ac", "2", "-c:a", "alac" }), 0 },
    };
    QStringList files;
    for (const auto& [file, verdict] : cases)
        files << file;
    packUnchecked(files);
    ASSERT_EQ(sql(usb(), "SELECT count(*) FROM MetaDataInteger WHERE type = 12 AND value = 2;").trimmed(), "4");

    const QJsonObject outcome = check();
    EXPECT_EQ(outcome.value("status").toString(), "Success");
    std::map<QString, int> byName;
    for (const QJsonValue& track : outcome.value("tracks").toArray())
        byName[QFileInfo(track.toObject().value("path").toString()).fileName()]
            = track.toObject().value("status").toInt(-1);
    for (const auto& [file, verdict] : cases)
        EXPECT_EQ(byName[QFileInfo(file).fileName()], verdict) << file.toStdString();
    // Stored in the drive's own library.
    EXPECT_EQ(sql(usb(),
                  "SELECT group_concat(value, ',') FROM (SELECT value FROM MetaDataInteger m JOIN Track t "
                  "ON t.id = m.id WHERE m.type = 12 ORDER BY t.filename);")
                  .trimmed(),
        "1,0,0,0"); // cd, high, lossless, swapped
}

// The drive library's file has lost its track table: the library is
// refused and the check never passes for one with nothing to check; with
// the library whole again its track is checked.
TEST_F(ZvxCompatibilityTest, ALibraryWithoutItsTrackTableIsRefused)
{
    packUnchecked({ encode("cd.mp3", { "-ar", "44100", "-ac", "2", "-b:a", "192k" }) });
    const QString metaData = library(usb()) + "/m.db";
    ASSERT_TRUE(QFile::copy(metaData, folder.file("m.db")));
    sql(usb(), "DROP TABLE Track;");
    QString errors;
    EXPECT_NE(check(1, &errors).value("status").toString(), "Success");
    EXPECT_TRUE(errors.contains("table Track is missing")) << errors.toStdString();

    ASSERT_TRUE(QFile::remove(metaData));
    ASSERT_TRUE(QFile::copy(folder.file("m.db"), metaData));
    EXPECT_EQ(check().value("status").toString(), "Success");
    EXPECT_EQ(sql(usb(), "SELECT value FROM MetaDataInteger WHERE type = 12;").trimmed(), "1");
}

TEST_F(ZvxCompatibilityTest, OnlyUncheckedTracksAreReadAndTheProgressCountsThem)
{
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << encode(QString("t%1.mp3").arg(i), { "-ar", "44100", "-ac", "2", "-b:a", "128k" });
    const packingtest::PackRun run = pack(QStringList { "--files" } + files);
    ASSERT_EQ(run.status(), "Success") << run.errors.toStdString();
    // Only the third track (by its file name) is unchecked.
    sql(usb(),
        "UPDATE MetaDataInteger SET value = 0 WHERE type = 12; UPDATE MetaDataInteger SET value = 2 WHERE "
        "type = 12 AND id = (SELECT id FROM Track WHERE filename = 't2.mp3');");

    ulvoUtils::path::setAdditionalDeviceRoots({ folder.file("Drives") });
    const auto librarian = std::make_shared<librarian::Librarian>(
        [](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    ASSERT_TRUE(librarian->addDefaultDevice(folder.file("Library").toStdString()));
    librarian->setDrivePaths({ usb().toStdString() });
    (void)librarian->searchForNewDevices({ usb().toStdString() });
    const std::shared_ptr<librarian::Device> device = librarian->getDeviceByPath(usb().toStdString());
    ASSERT_TRUE(device);
    librarian->createDatabasesIfNotSet(device, false);
    // The window holds the tracks, read before another program stored a
    // title: the check stores only the mark, and the title stays.
    std::vector<std::shared_ptr<librarian::Track>> shown;
    const std::shared_ptr<librarian::TrackCollection> all = device->getAllTracks(librarian::NormalDatabase);
    for (std::size_t i = 0; all && i < all->size(); ++i)
        shown.push_back(all->getTrackAt(i));
    ASSERT_EQ(shown.size(), 4u);
    sql(usb(), "INSERT OR REPLACE INTO MetaData (id, type, text) SELECT id, 1, 'Renamed' FROM Track;");

    std::vector<std::pair<float, int>> steps;
    ZvxCompatibility::Progress progress;
    progress.step = [&steps](float fraction, int remaining) { steps.emplace_back(fraction, remaining); };
    const std::atomic<bool> abort { false };
    EXPECT_EQ(ZvxCompatibility::checkDevice(*librarian, *device, abort, progress), ZvxCompatibility::Outcome::Done);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FLOAT_EQ(steps[0].first, 0.5f);
    EXPECT_EQ(steps[0].second, 2);
    EXPECT_EQ(sql(usb(),
                  "SELECT value FROM MetaDataInteger m JOIN Track t ON t.id = m.id WHERE m.type = 12 AND "
                  "t.filename = 't2.mp3';")
                  .trimmed(),
        "1");
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM MetaData WHERE type = 1 AND text = 'Renamed';").trimmed(), "4");

    // An abort before the first track leaves everything as it was.
    sql(usb(), "UPDATE MetaDataInteger SET value = 2 WHERE type = 12;");
    const std::atomic<bool> aborted { true };
    EXPECT_EQ(
        ZvxCompatibility::checkDevice(*librarian, *device, aborted, progress), ZvxCompatibility::Outcome::Aborted);

    // Another program drops the track table while the library is open: the
    // check fails, never passing for a drive with nothing to check.
    sql(usb(), "DROP TABLE Track;");
    steps.clear();
    EXPECT_EQ(ZvxCompatibility::checkDevice(*librarian, *device, abort, progress), ZvxCompatibility::Outcome::Failed);
    EXPECT_TRUE(steps.empty());
}

} // namespace
