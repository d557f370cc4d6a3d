// Track record helpers: lengths, album art, new records for a file, tags,
// view types and references, on real libraries and real files.
#include "libraryfixture.h"

#include "library/libraryaccess/databaseutilities.h"
#include "library/libraryaccess/metadatautilities.h"

#include "librarian/facade/device.h"

#include "trackdata/metadata/metadatawriter.h"

#include "ulvo/filefactory.h"
#include "ulvo/pathutils.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QProcess>

#include <zlib.h>

using namespace libraryaccesstest;

namespace
{

std::vector<unsigned char> encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return { bytes.begin(), bytes.end() };
}

std::vector<unsigned char> picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encode(image, "JPG");
}

QImage decode(const std::vector<unsigned char>& bytes, QByteArray* format = nullptr)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.read();
}

} // namespace

TEST(DatabaseUtilities, AlbumArtIsScaledToTheStandardSize)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int scaledWidth; // 0: left as it was
        int scaledHeight;
    };
    for (const Case& c : { Case { "small", 300, 200, 0, 0 }, Case { "wide", 1000, 800, 256, 204 },
             Case { "tall", 800, 1000, 204, 256 }, Case { "one side small", 1000, 200, 0, 0 } }) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = picture(c.width, c.height);
        const std::vector<unsigned char> before = bytes;
        ASSERT_TRUE(DatabaseUtilities::scaleImageToStandardSize(bytes));
        if (c.scaledWidth == 0) {
            EXPECT_EQ(bytes, before);
            continue;
        }
        QByteArray format;
        const QImage scaled = decode(bytes, &format);
        EXPECT_EQ(format, "png");
        EXPECT_EQ(scaled.width(), c.scaledWidth);
        EXPECT_EQ(scaled.height(), c.scaledHeight);
    }
}

TEST(DatabaseUtilities, UnreadableOrOversizedAlbumArtIsRefusedUntouched)
{
    QImage huge(9000, 4, QImage::Format_RGB32);
    huge.fill(Qt::white);
    std::vector<unsigned char> oversized = encode(huge, "PNG");
    // A header announcing 60000 x 60000 pixels, without the pixels.
    std::vector<unsigned char> lying = encode(QImage(16, 16, QImage::Format_RGB32), "PNG");
    const unsigned char side[] = { 0, 0, 0xEA, 0x60 };
    std::copy(side, side + 4, lying.begin() + 16);
    std::copy(side, side + 4, lying.begin() + 20);
    const uLong crc = crc32(0L, lying.data() + 12, 17); // the header chunk's type and fields
    for (int i = 0; i < 4; ++i)
        lying[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    const std::vector<std::vector<unsigned char>> cases
        = { {}, { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' }, oversized, lying };
    for (const auto& original : cases) {
        std::vector<unsigned char> bytes = original;
        EXPECT_FALSE(DatabaseUtilities::scaleImageToStandardSize(bytes));
        EXPECT_EQ(bytes, original);
    }
}

TEST(DatabaseUtilities, ViewTypesMapToDatabaseKinds)
{
    const std::pair<int, int> cases[]
        = { { 0, 1 }, { 1, 1 }, { 2, 4 }, { 3, 8 }, { 4, 16 }, { 5, 32 }, { 6, 3 }, { 7, 1 }, { -1, 1 } };
    for (const auto& [view, kinds] : cases)
        EXPECT_EQ(DatabaseUtilities::getDatabaseTypeForViewType(static_cast<EViewType>(view)), kinds) << view;
}

TEST(DatabaseUtilities, NewTrackForAFileKeepsThePathItWasGiven)
{
    // "é" decomposed, as some file systems hand names out.
    const QString decomposed = QString::fromUtf8("/music/Cafe\xcc\x81.mp3");
    const auto [track, performanceData] = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(decomposed);
    ASSERT_TRUE(track);
    ASSERT_TRUE(performanceData);
    EXPECT_EQ(track->_path.getValue(), decomposed.toStdString());
    EXPECT_EQ(track->_filename.getValue(), "Cafe\xcc\x81.mp3");
    EXPECT_EQ(track->_title.getValue(), "Cafe\xcc\x81.mp3");
    EXPECT_EQ(track->_albumArtUrl.getValue(), "image://vantor/0");
    EXPECT_FALSE(performanceData->_isAnalyzed.getValue());
    EXPECT_TRUE(performanceData->_beatData.isNull());
}

TEST(DatabaseUtilities, LengthIsSetOnlyWhenForcedOrUnknownAndUnanalysed)
{
    librarian::Librarian librarian;
    struct Case {
        bool analysed;
        int knownLength; // 0: none
        bool force;
        int expected;
    };
    for (const Case& c : { Case { false, 0, false, 200 }, Case { true, 0, false, 0 }, Case { false, 100, false, 100 },
             Case { true, 100, true, 200 } }) {
        librarian::Track track;
        track._isAnalyzed.setValue(c.analysed);
        if (c.knownLength)
            track.setLength(c.knownLength);
        DatabaseUtilities::setTrackLengthIfNotAnalyzed(track, librarian, 200, c.force);
        EXPECT_EQ(track._length.isNull() ? 0 : track._length.getValue(), c.expected)
            << c.analysed << " " << c.knownLength << " " << c.force;
    }
}

class DatabaseUtilitiesOnFiles : public LibraryFixture
{
protected:
    // A second of silence written by sox, tagged through the tag writer.
    std::string taggedFile(const std::string& name)
    {
        const std::string path = musicFile(name);
        const int status = QProcess::execute(
            "sox", { "-n", "-r", "44100", "-c", "2", QString::fromStdString(path), "trim", "0", "1" });
        EXPECT_EQ(status, 0) << "sox";
        const auto files = std::make_shared<ulvoFileFactory>(false);
        const QString file = QString::fromStdString(path);
        EXPECT_TRUE(MetaDataWriter::updateMetadata(files, file, MetaData::Title, "Night Drive"));
        EXPECT_TRUE(MetaDataWriter::updateMetadata(files, file, MetaData::Artist, "Moth"));
        EXPECT_TRUE(MetaDataWriter::updateMetadata(files, file, MetaData::Bpm, "124"));
        return path;
    }
};

TEST_F(DatabaseUtilitiesOnFiles, TagsFillTheTrackInMemoryOnly)
{
    const std::string path = taggedFile("tagged.flac");
    const auto track = addTrack("stored.mp3");
    ASSERT_TRUE(DatabaseUtilities::fillTrackFromMetadata(librarian, track, QString::fromStdString(path), true));
    EXPECT_EQ(track->_path.getValue(), path);
    EXPECT_EQ(track->_title.getValue(), "Night Drive");
    EXPECT_EQ(track->_artist.getValue(), "Moth");
    EXPECT_EQ(track->_bpm.getValue(), 124);
    EXPECT_EQ(track->_length.getValue(), 1);
    EXPECT_EQ(track->_albumArtUrl.getValue(), "image://vantor/" + std::to_string(track->_id.getValue()));
    // Nothing saved: the stored row still has its own title.
    EXPECT_TRUE(track->_title.hasChanged());

    MetaData tags;
    EXPECT_TRUE(MetaDataUtilities::getMetaDataForTrack(
        path, std::make_shared<ulvoFileFactory>(false), tags, MetaData::kAllFields));
    EXPECT_EQ(tags.text(MetaData::Title), "Night Drive");
    EXPECT_FALSE(MetaDataUtilities::getMetaDataForTrack(
        musicFile("missing.mp3"), std::make_shared<ulvoFileFactory>(false), tags, MetaData::kAllFields));
}

TEST_F(DatabaseUtilitiesOnFiles, TagsThatCannotBeReadAreReported)
{
    const auto track = addTrack("empty.mp3"); // an empty file
    const QString path = QString::fromStdString(musicFile("empty.mp3"));
    EXPECT_FALSE(DatabaseUtilities::fillTrackFromMetadata(librarian, track, path, true));
    EXPECT_EQ(track->_title.getValue(), "empty.mp3") << "the track keeps what it had";
    EXPECT_EQ(track->_albumArtUrl.getValue(), "image://vantor/" + std::to_string(track->_id.getValue()));

    const LibrarianTrackPointer fresh = DatabaseUtilities::createIncompleteTrackAndPerformanceDataForFile(
        QString::fromStdString(musicFile("missing.mp3")))
                                            .first;
    EXPECT_FALSE(DatabaseUtilities::fillTrackFromMetadata(
        librarian, fresh, QString::fromStdString(musicFile("missing.mp3")), false));
    EXPECT_EQ(fresh->_title.getValue(), "missing.mp3");
}

TEST_F(DatabaseUtilitiesOnFiles, ReferencesAreReplacedByTheTracksTheyReferTo)
{
    QTemporaryDir roots;
    ulvoUtils::path::setAdditionalDeviceRoots({ roots.path() });
    QDir(roots.path()).mkpath("USB");
    const std::string drive = roots.path().toStdString() + "/USB";
    const auto origin = addDriveTrack(drive, "a.mp3");
    const auto loose = addDriveTrack(drive, "b.mp3");
    const auto computer = librarian->getDefaultDevice()->getDatabase(librarian::NormalDatabase);
    long long toOrigin = -1;
    long long toLoose = -1;
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(computer, *origin, toOrigin), librarian::Ok);
    ASSERT_EQ(librarian->copyOrUpdateTrackReferenceToDatabase(computer, *loose, toLoose), librarian::Ok);
    const long long referenceToOrigin = computer->convertIdToUniversalId(toOrigin);
    const long long referenceToLoose = computer->convertIdToUniversalId(toLoose);
    // The second reference's target goes behind the library's back.
    const std::string driveLibrary = drive + librarian::Librarian::kLibraryDirectory + "/m.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(driveLibrary.c_str(), &db), SQLITE_OK);
    const std::string sql = "DELETE FROM Track WHERE id = " + std::to_string(loose->_id.getValue());
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const QVector<long long> ids { 999999, referenceToOrigin, origin->getUniversalId(), referenceToLoose };
    EXPECT_EQ(DatabaseUtilities::convertReferencesToReferencedUniversalIds(*librarian, ids),
        QVector<long long>({ 999999, origin->getUniversalId(), origin->getUniversalId(), referenceToLoose }));
    ulvoUtils::path::setAdditionalDeviceRoots({});
}
