// The iTunes library reader on its own: what an entry's keys give, and the
// limits that outside input meets.
#include "foreign/formats/ituneslibraryreader.h"

#include "foreign/formats/filelocation.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <vector>

namespace
{

using foreign::itunes::LibraryReader;

class Collecting : public foreign::itunes::LibraryVisitor
{
public:
    void track(foreign::itunes::TrackEntry&& entry) override { tracks.push_back(std::move(entry)); }
    void playlist(foreign::itunes::PlaylistEntry&& entry) override { playlists.push_back(std::move(entry)); }
    void warning(const QString& text) override { warnings.append(text); }

    std::vector<foreign::itunes::TrackEntry> tracks;
    std::vector<foreign::itunes::PlaylistEntry> playlists;
    QStringList warnings;
};

QByteArray document(const QByteArray& tracks, const QByteArray& playlists = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict>" + tracks
        + "</dict>" + (playlists.isEmpty() ? QByteArray() : "<key>Playlists</key><array>" + playlists + "</array>")
        + "</dict></plist>\n";
}

LibraryReader::Result read(
    const QByteArray& bytes, Collecting& visitor, foreign::itunes::ReaderLimits limits = {}, QString* error = nullptr)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    LibraryReader reader(limits);
    const LibraryReader::Result result = reader.read(buffer, visitor);
    if (error)
        *error = reader.error();
    return result;
}

// Locations of this computer give their paths; those of another host or
// scheme, or whose name cannot be held as text, give none and say why.
TEST(ITunesLibraryReaderTest, LocationsBecomeLocalPaths)
{
    const struct {
        const char* location;
        const char* path;
        const char* refusal;
    } cases[] = {
        { "file://localhost/Users/a/My%20Song.mp3", "/Users/a/My Song.mp3", "" },
        { "file:///music/b.wav", "/music/b.wav", "" },
        { "FILE://LocalHost/a/b.mp3", "/a/b.mp3", "" },
        { "file://localhost/m/%C3%A9t%C3%A9.mp3", "/m/\xc3\xa9t\xc3\xa9.mp3", "" },
        { "file://localhost/a/Tune#1?.mp3", "/a/Tune#1?.mp3", "" },
        { "file://localhost/a/100%.mp3", "/a/100%.mp3", "" },
        { "file://localhost/a/%2g%4", "/a/%2g%4", "" },
        { "/a/b.mp3", "/a/b.mp3", "" },
        { "http://example.invalid/x.mp3", "", "is no file's location" },
        { "file://studio/a/b.mp3", "", "names a file of another computer" },
        { "file://studio", "", "names a file of another computer" },
        { "file://localhost/a/%FF.mp3", "", "names a file whose name is not valid UTF-8: /a/\\xff.mp3" },
        { "file://localhost/a/%C3%A9%C3.mp3", "", "names a file whose name is not valid UTF-8: /a/\xc3\xa9\\xc3.mp3" },
        { "file://localhost/a/b.mp3%00.txt", "", "names a file whose name holds a NUL byte" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        QString refusal;
        EXPECT_EQ(foreign::localPathOfLocation(QString::fromUtf8(c.location), &refusal), QString::fromUtf8(c.path));
        EXPECT_EQ(refusal, QString::fromUtf8(c.refusal));
    }
}

TEST(ITunesLibraryReaderTest, AnEntrySKeysGiveItsFields)
{
    Collecting visitor;
    ASSERT_EQ(read(document("<key>7</key><dict><key>Track ID</key><integer>7</integer><key>Name</key><string>A &amp; "
                            "B</string><key>Unknown</key><dict><key>x</key><array><true/></array></dict>"
                            "<key>Total Time</key><integer>1999</integer><key>Year</key><integer>1999</integer>"
                            "<key>Track Number</key><integer>3</integer><key>Rating</key><integer>101</integer>"
                            "<key>Date Added</key><date>2015-03-01T10:20:30Z</date></dict>",
                       "<dict><key>Name</key><string>L</string><key>Distinguished Kind</key><integer>2</integer>"
                       "<key>Folder</key><true/><key>Visible</key><false/><key>Playlist Items</key><array><dict>"
                       "<key>Track ID</key><integer>7</integer></dict><dict><key>Track ID</key><integer>7</integer>"
                       "</dict></array></dict>"),
                  visitor),
        LibraryReader::Result::Done);
    ASSERT_EQ(visitor.tracks.size(), 1u);
    const auto& track = visitor.tracks.front();
    EXPECT_EQ(track.trackId, 7u);
    EXPECT_EQ(track.name.value_or(QString()), "A & B");
    EXPECT_EQ(track.totalTimeMilliseconds.value_or(0), 1999);
    EXPECT_EQ(track.year.value_or(0), 1999);
    EXPECT_EQ(track.trackNumber.value_or(0), 3);
    EXPECT_FALSE(track.rating);
    EXPECT_EQ(track.dateAdded.value_or(0), 1425205230);
    EXPECT_EQ(visitor.warnings, QStringList { "Rating provided by iTunes Library is unexpected" });
    ASSERT_EQ(visitor.playlists.size(), 1u);
    const auto& list = visitor.playlists.front();
    EXPECT_FALSE(list.kindSupported);
    EXPECT_TRUE(list.folder);
    EXPECT_FALSE(list.visible);
    EXPECT_EQ(list.items, (std::vector<std::uint64_t> { 7, 7 }));
}

TEST(ITunesLibraryReaderTest, OutsideInputMeetsItsLimits)
{
    foreign::itunes::ReaderLimits limits;
    limits.maxValueLength = 16;
    limits.maxDepth = 8;
    {
        Collecting visitor;
        ASSERT_EQ(read(document("<key>1</key><dict><key>Name</key><string>" + QByteArray(17, 'x')
                           + "</string><key>Artist</key><string>short</string></dict>"),
                      visitor, limits),
            LibraryReader::Result::Done);
        ASSERT_EQ(visitor.tracks.size(), 1u);
        EXPECT_FALSE(visitor.tracks.front().name);
        EXPECT_EQ(visitor.tracks.front().artist.value_or(QString()), "short");
        EXPECT_EQ(visitor.warnings.size(), 1);
    }
    const struct {
        const char* what;
        QByteArray bytes;
        const char* error;
    } failures[] = {
        { "deep",
            document("<key>1</key><dict><key>x</key>" + QByteArray("<array>").repeated(20)
                + QByteArray("</array>").repeated(20) + "</dict>"),
            "nested deeper" },
        { "a non-key in Tracks", document("<string>1</string>"), "where a track's key was expected" },
        { "a track that is not a dict", document("<key>1</key><array/>"), "not a dict" },
        { "Playlists as a dict",
            document("", "").replace("</dict></plist>", "<key>Playlists</key><dict/></dict></plist>"), "not an array" },
        { "ISO-8859-1", QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict/></plist>"),
            "not UTF-8" },
        { "an entity", QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict/></plist>"),
            "declares entities" },
        { "after the end", document("") + "<plist/>", "" },
    };
    for (const auto& c : failures) {
        Collecting visitor;
        QString error;
        EXPECT_EQ(read(c.bytes, visitor, limits, &error), LibraryReader::Result::Failed) << c.what;
        EXPECT_TRUE(error.startsWith("line ")) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << c.what << ": " << error.toStdString();
    }
}

} // namespace
