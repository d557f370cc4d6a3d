// Deck-set state files added to a real library: what each file gives its track.

#include "libjobsfixture.h"

#include "libjobs/adding/addtracksjob.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QUrl>

#include <optional>

namespace
{

using namespace libjobstest;
using librarian::Track;

class DeckSetTest : public DriveLibraryTest
{
protected:
    // The stored track of a state file with these bytes.
    std::shared_ptr<Track> addSet(const std::string& name, const QByteArray& bytes)
    {
        const QString path = QString::fromStdString(file(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_EQ(out.write(bytes), bytes.size());
        out.close();
        const ThreadWeaver::JobPointer job(
            new AddTracksJob({ QUrl::fromLocalFile(path) }, true, librarian, QString(), QString(), QString()));
        runAll({ job });
        EXPECT_EQ(job->status(), ThreadWeaver::JobInterface::Status_Success);
        return librarian->findTrackByPath(file(name));
    }
};

QByteArray setJson(const char* deck, const char* children)
{
    return QByteArray("{\"data\": {\"") + deck + "\": {\"children\": {" + children + "}}}}";
}

constexpr char kFullChildren[] = "\"BaseTempo\": {\"value\": 125.5}, \"SetArtist\": {\"string\": \"Kit Maker\"}, "
                                 "\"SetName\": {\"string\": \"Tight Kit\"}, \"Other\": {\"value\": 1}";

TEST_F(DeckSetTest, StateFilesGiveTheirSetsTracks)
{
    struct Case {
        const char* name;
        std::string file;
        QByteArray bytes;
        int trackType; // 1: an ordinary track
        std::string fileType;
        std::optional<double> tempo;
        std::string artist;
        std::string title;
    };
    const std::vector<Case> cases {
        { "drum set", "kit.jdrumset", setJson("ZIR", kFullChildren), 2, "Drum Set", 125.5, "Kit Maker", "Tight Kit" },
        { "clip set", "clips.jclipset", setJson("Sampler", "\"SetName\": {\"string\": \"Clips\"}"), 3, "Clip Set",
            std::nullopt, "", "Clips" },
        { "drum set holding a sampler node only", "sampler.jdrumset", setJson("Sampler", kFullChildren), 2, "Drum Set",
            std::nullopt, "", "sampler.jdrumset" },
        { "empty data", "empty.jdrumset", "{\"data\": {}}", 1, "", std::nullopt, "", "empty.jdrumset" },
        { "not an object", "array.jclipset", "[1, 2, 3]", 1, "", std::nullopt, "", "array.jclipset" },
        { "not JSON", "broken.jclipset", "{\"data\": ", 1, "", std::nullopt, "", "broken.jclipset" },
        { "capital ending read as audio", "loud.JDRUMSET", setJson("ZIR", kFullChildren), 1, "", std::nullopt, "",
            "loud.JDRUMSET" },
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Track> track = addSet(c.file, c.bytes);
        ASSERT_TRUE(track) << c.name;
        EXPECT_EQ(track->_trackType.getValue(), c.trackType) << c.name;
        EXPECT_EQ(track->_filename.getValue(), c.file) << c.name;
        EXPECT_EQ(track->_title.getValue(), c.title) << c.name;
        EXPECT_EQ(track->_artist.getValue(), c.artist) << c.name;
        if (!c.fileType.empty()) {
            EXPECT_EQ(track->_fileExtension.getValue(), c.fileType) << c.name;
        } else {
            EXPECT_NE(track->_fileExtension.getValue(), "Drum Set") << c.name;
        }
        EXPECT_EQ(track->_bpmAnalyzed.isNull(), !c.tempo) << c.name;
        if (c.tempo && !track->_bpmAnalyzed.isNull()) {
            EXPECT_DOUBLE_EQ(track->_bpmAnalyzed.getValue(), *c.tempo) << c.name;
        }
    }
    EXPECT_EQ(query("m.db", "SELECT bpmAnalyzed FROM Track WHERE filename = 'kit.jdrumset'"), "125.5");
}

TEST_F(DeckSetTest, ASetGetsTheDatesOfItsFile)
{
    const std::shared_ptr<Track> track = addSet("dated.jdrumset", setJson("ZIR", kFullChildren));
    ASSERT_TRUE(track);
    const long long today
        = QDateTime(QDateTime::currentDateTimeUtc().date(), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const std::string id = std::to_string(track->_id.getValue());
    EXPECT_EQ(query("m.db", "SELECT value FROM MetaDataInteger WHERE type = 3 AND id = " + id), std::to_string(today));
    const long long created
        = std::stoll(query("m.db", "SELECT value FROM MetaDataInteger WHERE type = 2 AND id = " + id));
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(created).time(), QTime(0, 0)) << "midnight of the day the file was made";
}

TEST_F(DeckSetTest, AStateFileOver16MiBIsNotReadAsASet)
{
    QByteArray bytes = setJson("ZIR", kFullChildren);
    bytes.append(QByteArray(16 * 1024 * 1024, ' '));
    const std::shared_ptr<Track> track = addSet("huge.jdrumset", bytes);
    ASSERT_TRUE(track);
    EXPECT_NE(track->_trackType.getValue(), 2);
    EXPECT_EQ(track->_title.getValue(), "huge.jdrumset");
    EXPECT_EQ(track->_filename.getValue(), "huge.jdrumset");
}

} // namespace
