// The Serato library reader on hand-written libraries: the model it builds,
// its diagnostics, and what damaged or hostile files leave of it.
#include "foreign/formats/seratodatabase.h"

#include "seratowriter.h"
#include "support/peakrss.h"

#include "testsupport/sanitizerbuild.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace
{

using namespace seratotest;

// Captures what the reader writes to the standard streams.
class StreamCapture
{
public:
    StreamCapture()
        : m_out(std::cout.rdbuf(m_outText.rdbuf()))
        , m_err(std::cerr.rdbuf(m_errText.rdbuf()))
    {
    }
    ~StreamCapture()
    {
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_err);
    }
    std::string out() const { return m_outText.str(); }
    std::string err() const { return m_errText.str(); }

private:
    std::ostringstream m_outText;
    std::ostringstream m_errText;
    std::streambuf* m_out;
    std::streambuf* m_err;
};

std::vector<std::string> names(const std::vector<std::shared_ptr<SeratoDB::SeratoCrate>>& crates)
{
    std::vector<std::string> result;
    for (const auto& crate : crates)
        result.push_back(crate->crateName());
    return result;
}

std::shared_ptr<SeratoDB::SeratoDatabase> readAt(const QString& root)
{
    SeratoDB::SeratoManager manager;
    return manager.readDatabase(root.toUtf8().constData());
}

SeratoDB::ChunkList chunksOf(const QByteArray& bytes)
{
    return SeratoDB::readChunks(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
}

TEST(SeratoReaderTest, DriveLibraryGivesFilesAndCrateTree)
{
    QTemporaryDir dir;
    const QString drive = dir.path() + "/Drive";
    Library library;
    library.database += track("music/a.mp3", { { "tsng", "Alpha" }, { "tbpm", "127.96" } })
        + track("music/b.mp3", { { "tsng", "Old" } }) + track("music/b.mp3", { { "tsng", "Beta" } })
        + chunk("otrk", text("tsng", "no path"))
        + chunk("otrk",
            text("pfil", "music/c.mp3") + chunk("uadd", bigEndian32(1234)) + chunk("bhrt", "\x01")
                + chunk("sxyz", QByteArray("\x00\x07", 2)) + chunk("tlen", QByteArray()));
    library.crates = { { "A%%B", { "music/b.mp3", "music/missing.mp3" } }, { "A", { "music/a.mp3" } },
        { "X%%Y", { "music/a.mp3" } } };
    ASSERT_TRUE(library.write(drive));

    StreamCapture streams;
    const auto database = readAt(drive);
    EXPECT_EQ(database->root(), drive.toStdString() + "/");
    EXPECT_TRUE(database->isComplete());
    EXPECT_EQ(database->version(), "2.0/Serato Scratch LIVE Database");
    const auto& files = database->files();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at("music/b.mp3")->stringField(SeratoDB::SeratoFile::Title, nullptr, false), "Beta");
    EXPECT_TRUE(files.count(""));
    const auto& a = *files.at("music/a.mp3");
    bool found = false;
    EXPECT_EQ(a.stringField(SeratoDB::SeratoFile::FilePath, &found, true), drive.toStdString() + "/music/a.mp3");
    EXPECT_TRUE(found);
    EXPECT_EQ(a.stringField(SeratoDB::SeratoFile::FilePath, nullptr, false), "music/a.mp3");
    EXPECT_EQ(a.stringField(SeratoDB::SeratoFile::Bpm, nullptr, true), "127.96");
    EXPECT_EQ(a.stringField(SeratoDB::SeratoFile::Artist, &found, true), "");
    EXPECT_FALSE(found);

    const auto& c = *files.at("music/c.mp3");
    EXPECT_EQ(c.intField(static_cast<SeratoDB::SeratoFile::IntFields>(SeratoDB::tagId("uadd")), &found), 1234);
    EXPECT_TRUE(found);
    EXPECT_TRUE(c.boolField(static_cast<SeratoDB::SeratoFile::BooleanFields>(SeratoDB::tagId("bhrt")), &found));
    EXPECT_EQ(c.shortField(static_cast<SeratoDB::SeratoFile::ShortFields>(SeratoDB::tagId("sxyz")), &found), 7);
    EXPECT_EQ(c.intField(static_cast<SeratoDB::SeratoFile::IntFields>(SeratoDB::tagId("uabs")), &found), -1);
    EXPECT_FALSE(found);
    // A number is no text, and a text is no number.
    EXPECT_EQ(
        c.stringField(static_cast<SeratoDB::SeratoFile::StringFields>(SeratoDB::tagId("uadd")), &found, true), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(c.stringField(SeratoDB::SeratoFile::Length, &found, true), "");
    EXPECT_TRUE(found);
    EXPECT_NE(c.toDebugString().find("\tuadd: 1234\n\tbhrt: true\n\tsxyz: 7\n\ttlen: \"\"\n"), std::string::npos)
        << c.toDebugString();

    // A > B; X%%Y has no parent and is in no list.
    EXPECT_EQ(names(database->crates()), std::vector<std::string> { "A" });
    const auto& crateA = *database->crates().front();
    EXPECT_EQ(crateA.files(), std::vector<std::string> { drive.toStdString() + "/music/a.mp3" });
    ASSERT_EQ(crateA.childCrates().size(), 1u);
    EXPECT_EQ(crateA.childCrates().front()->cleanedCrateName(), "B");
    EXPECT_EQ(crateA.childCrates().front()->files(), std::vector<std::string> { drive.toStdString() + "/music/b.mp3" });
    EXPECT_EQ(SeratoDB::SeratoCrate("A%%%", "", nullptr).cleanedCrateName(), "");
    EXPECT_EQ(SeratoDB::SeratoCrate("A", "", nullptr).cleanedCrateName(), "A");

    const std::string folder = drive.toStdString() + "/_Serato_/";
    EXPECT_EQ(streams.out(),
        "Loading Serato Library at: " + folder + "\nSerato Database version: 2.0/Serato Scratch LIVE Database\n");
    EXPECT_EQ(streams.err(),
        "Couldn't find file referenced in crate: music/missing.mp3\nCouldn't open crate!\nCouldn't open crate!\n");
}

TEST(SeratoReaderTest, RootsAndMissingLibraries)
{
    QTemporaryDir dir;
    const QString drive = dir.path() + "/Drive";
    Library library;
    library.database += track("x.mp3");
    ASSERT_TRUE(library.write(drive));
    {
        StreamCapture streams;
        const auto database = readAt(drive + "/");
        EXPECT_EQ(database->root(), drive.toStdString() + "/");
        EXPECT_EQ(database->files().size(), 1u);
        EXPECT_NE(streams.out().find(drive.toStdString() + "//_Serato_/"), std::string::npos);
    }
    {
        StreamCapture streams;
        const auto database = readAt(dir.path() + "/Nothing");
        EXPECT_TRUE(database->files().empty());
        EXPECT_TRUE(database->isComplete());
        EXPECT_EQ(streams.err(), "No Serato Library found at: " + dir.path().toStdString() + "/Nothing/_Serato_/\n");
    }
    {
        // No crate list: the files stay.
        ASSERT_TRUE(QFile::remove(drive + "/_Serato_/neworder.pref"));
        StreamCapture streams;
        const auto database = readAt(drive);
        EXPECT_EQ(database->files().size(), 1u);
        EXPECT_EQ(streams.err(), "No creates found at: " + drive.toStdString() + "/_Serato_/\n");
    }
}

TEST(SeratoReaderTest, ComputerLibraryLiesInTheMusicFolder)
{
    QTemporaryDir dir;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString music = dir.path() + "/Music";
    ASSERT_TRUE(writeFile(dir.path() + "/config/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + music.toUtf8() + "\"\n"));
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    Library library;
    library.database += track("Users/x/Music/a.mp3");
    library.crates = { { "C", { "Users/x/Music/a.mp3" } } };
    ASSERT_TRUE(library.write(music));
    EXPECT_EQ(SeratoDB::userMusicFolderPath(), music.toStdString());
    for (const char* root : { "", "/" }) {
        StreamCapture streams;
        SeratoDB::SeratoManager manager;
        const auto database = manager.readDatabase(root);
        EXPECT_EQ(database->root(), "/");
        ASSERT_EQ(database->crates().size(), 1u) << root;
        EXPECT_EQ(database->crates().front()->files(), std::vector<std::string> { "/Users/x/Music/a.mp3" });
    }
    // Without a database there, nothing is said.
    ASSERT_TRUE(QFile::remove(music + "/_Serato_/database V2"));
    {
        StreamCapture streams;
        EXPECT_TRUE(SeratoDB::SeratoManager().readDatabase("")->files().empty());
        EXPECT_EQ(streams.err(), "");
        EXPECT_EQ(streams.out(), "");
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(SeratoReaderTest, DamagedChunksEndTheReadAndMarkTheLibraryIncomplete)
{
    QByteArray deep;
    for (int i = 0; i < 10000; ++i)
        deep = chunk("otrk", deep);
    const struct {
        const char* name;
        QByteArray body;
        std::size_t files;
    } cases[] = {
        { "length 0x7FFFFFFF", track("a.mp3") + rawChunk("otrk", 0x7FFFFFFF, text("pfil", "b.mp3")), 1 },
        { "length -1", track("a.mp3") + rawChunk("otrk", -1, text("pfil", "b.mp3")), 1 },
        { "child past its parent", chunk("otrk", rawChunk("pfil", 100, utf16be("b.mp3"))), 0 },
        { "10000-deep nesting", track("a.mp3") + deep, 1 },
        { "truncated", track("a.mp3") + track("b.mp3").left(13), 1 },
        { "cut inside a header", track("a.mp3") + QByteArray("otr"), 1 },
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        Library library;
        library.database += c.body;
        library.crates = { { "A", { "a.mp3" } } };
        ASSERT_TRUE(library.write(dir.path()));
        StreamCapture streams;
        const auto database = readAt(dir.path());
        EXPECT_FALSE(database->isComplete()) << c.name;
        EXPECT_EQ(database->files().size(), c.files) << c.name;
        EXPECT_NE(streams.err().find("Corrupted Serato chunk"), std::string::npos) << c.name << streams.err();
    }

    QTemporaryDir dir;
    Library library;
    library.database = track("a.mp3");
    ASSERT_TRUE(library.write(dir.path()));
    StreamCapture streams;
    const auto database = readAt(dir.path());
    EXPECT_FALSE(database->isComplete());
    EXPECT_TRUE(database->files().empty());
    EXPECT_EQ(streams.err(), "Corrupted Serato Database did not start with Version info!\n");
}

TEST(SeratoReaderTest, ContainersNestEightDeepAtMost)
{
    QByteArray nested = text("pfil", "a");
    for (int depth = 0; depth < SeratoDB::kMaxChunkDepth; ++depth)
        nested = chunk("otrk", nested);
    EXPECT_TRUE(chunksOf(nested).complete());
    EXPECT_FALSE(chunksOf(chunk("otrk", nested)).complete());
    // An empty last child is still a child.
    const auto list = chunksOf(chunk("otrk", text("pfil", "a") + chunk("tsng", {})));
    ASSERT_EQ(list.chunks.size(), 1u);
    EXPECT_EQ(list.chunks.front()->children.size(), 2u);
}

TEST(SeratoReaderTest, CrateListsAndNames)
{
    QTemporaryDir dir;
    Library library;
    library.database += track("a.mp3");
    library.crates = { { "A", { "a.mp3" } } };
    ASSERT_TRUE(library.write(dir.path()));
    const QString folder = dir.path() + "/_Serato_/";
    // Names that would leave the crate folder, beside a crate outside it.
    ASSERT_TRUE(writeFile(dir.path() + "/x.crate", crateFile({ "a.mp3" })));
    ASSERT_TRUE(writeFile(folder + "neworder.pref",
        utf16be("[begin record]\n[crate]../../x\n[crate]a/b\n[crate]a\\b\n[crate]\n[crate]A\r\n[crate]A\n[crate]A\n")
            + utf16be("[crate]") + QByteArray("\x00", 1) + QByteArray("\x00", 1) + utf16be("y\n")));
    {
        StreamCapture streams;
        const auto database = readAt(dir.path());
        EXPECT_EQ(names(database->crates()), std::vector<std::string> { "A" });
        EXPECT_TRUE(database->isComplete());
        EXPECT_EQ(streams.err(),
            "Referenced crate ../../x did not exist!\nReferenced crate a/b did not exist!\n"
            "Referenced crate a\\b did not exist!\nReferenced crate A\r did not exist!\n"
            "Referenced crate  did not exist!\n");
    }
    // A byte-order mark or a carriage return fails the first line.
    for (const QByteArray& list : { QByteArray("\xFE\xFF", 2) + utf16be("[begin record]\n[crate]A\n"),
             utf16be("[begin record]\r\n[crate]A\n") }) {
        ASSERT_TRUE(writeFile(folder + "neworder.pref", list));
        StreamCapture streams;
        const auto database = readAt(dir.path());
        EXPECT_TRUE(database->crates().empty());
        EXPECT_EQ(database->files().size(), 1u);
        EXPECT_EQ(streams.err().rfind("First line was not \"[begin record]\", but: \"", 0), 0u) << streams.err();
    }
    // Lone surrogates are dropped from a name; a pair is kept.
    const QByteArray lone("\xD8\x00", 2);
    const QByteArray pair("\xD8\x3D\xDE\x00", 4);
    const QByteArray bytes = utf16be("[begin record]\n[crate]") + lone + utf16be("L") + pair + utf16be("\n");
    const SeratoDB::CrateList crates
        = SeratoDB::parseCrateList(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
    EXPECT_TRUE(crates.begun);
    EXPECT_EQ(crates.names, std::vector<std::string> { "L\xF0\x9F\x98\x80" });
}

TEST(SeratoReaderTest, DiagnosticsGoToTheSeratoCategory)
{
    static QStringList lines;
    lines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.vantor.serato.info=true"));
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
              if (QLatin1String(context.category) == QLatin1String("ulvo.vantor.serato"))
                  lines.append(text);
          });
    QTemporaryDir dir;
    {
        StreamCapture streams;
        static_cast<void>(readAt(dir.path()));
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(lines, QStringList { "No Serato Library found at: " + dir.path() + "/_Serato_/" });
}

TEST(SeratoReaderTest, AStreamedLibraryHoldsOneRecordAtATime)
{
    // 80 records of about 480 KB: holding them all would take 37 MB.
    constexpr int kRecords = 80;
    constexpr int kFillUnits = 240000;
    QTemporaryDir dir;
    const auto path = [](int i) { return QStringLiteral("music/%1.mp3").arg(i); };
    ASSERT_TRUE(writeLargeDatabase(dir.path(), kRecords, kFillUnits, path));
    std::vector<QString> listed;
    for (int i = 0; i < kRecords; ++i)
        listed.push_back(path(i));
    ASSERT_TRUE(writeFile(dir.path() + "/_Serato_/SubCrates/All.crate", crateFile(listed)));
    ASSERT_TRUE(writeFile(dir.path() + "/_Serato_/neworder.pref", crateList({ "All" })));

    StreamCapture streams;
    const trackdatatest::PeakRssWatch watch;
    std::vector<std::string> paths;
    std::size_t filled = 0;
    const auto database = SeratoDB::SeratoManager().streamDatabase(
        dir.path().toUtf8().constData(), [&](const SeratoDB::SeratoFile& file) {
            paths.push_back(file.path());
            const auto fill = SeratoDB::chunkFromId(file.record(), static_cast<int>(SeratoDB::tagId("tzzz")));
            filled += fill && fill->payloadSize() == 2 * kFillUnits ? 1 : 0;
            return true;
        });
    std::size_t entries = 0;
    ASSERT_EQ(database->crates().size(), 1u);
    EXPECT_TRUE(database->crates().front()->files().empty());
    EXPECT_TRUE(database->readCrateEntries(*database->crates().front(),
        [&](const std::string& entry) { entries += entry == path(static_cast<int>(entries)).toStdString() ? 1 : 0; }));
    // Read again, to the end: the same records, no diagnostic twice.
    std::size_t again = 0;
    database->streamTracksAgain([&](const SeratoDB::SeratoFile& file) {
        again += file.path() == paths.at(again) ? 1 : 0;
        return true;
    });
    const long long growth = watch.growth();
    EXPECT_TRUE(database->isComplete());
    EXPECT_TRUE(database->files().empty());
    ASSERT_EQ(paths.size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(paths.back(), path(kRecords - 1).toStdString());
    EXPECT_EQ(filled, static_cast<std::size_t>(kRecords));
    EXPECT_EQ(entries, static_cast<std::size_t>(kRecords));
    EXPECT_EQ(again, static_cast<std::size_t>(kRecords));
    EXPECT_EQ(streams.out(),
        "Loading Serato Library at: " + dir.path().toStdString()
            + "/_Serato_/\nSerato Database version: "
              "2.0/Serato Scratch LIVE Database\n");
    // A sanitizer build keeps freed memory and maps shadow memory of its own.
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LT(growth, 12ll << 20) << "the streamed read grew the resident memory by " << growth << " bytes";
    }
}

TEST(SeratoReaderTest, ARecordPastItsBoundEndsTheStreamedRead)
{
    // The header and "pfil" of a record take 8 + 8 + 10 bytes; the fill makes up the rest.
    const auto recordOf = [](std::size_t bytes) {
        const QByteArray head = text("pfil", "b.mp3");
        return chunk("otrk", head + chunk("tzzz", QByteArray(static_cast<int>(bytes - head.size() - 8), 'z')));
    };
    const struct {
        const char* name;
        std::size_t payload;
        bool complete;
    } cases[] = {
        { "a record at the bound", SeratoDB::kMaxRecordBytes, true },
        { "one byte past it", SeratoDB::kMaxRecordBytes + 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Library library;
        library.database += track("a.mp3") + recordOf(c.payload) + track("c.mp3");
        ASSERT_TRUE(library.write(dir.path()));
        StreamCapture streams;
        std::vector<std::string> paths;
        const auto database = SeratoDB::SeratoManager().streamDatabase(
            dir.path().toUtf8().constData(), [&](const SeratoDB::SeratoFile& file) {
                paths.push_back(file.path());
                return true;
            });
        EXPECT_EQ(database->isComplete(), c.complete);
        EXPECT_EQ(database->areTracksDamaged(), !c.complete);
        const std::vector<std::string> expected = c.complete ? std::vector<std::string> { "a.mp3", "b.mp3", "c.mp3" }
                                                             : std::vector<std::string> { "a.mp3" };
        EXPECT_EQ(paths, expected);
        if (!c.complete) {
            EXPECT_NE(streams.err().find("a record longer than the reader takes"), std::string::npos) << streams.err();
        }
        // The model reads it the same way.
        EXPECT_EQ(readAt(dir.path())->files().size(), paths.size());
    }
}

} // namespace
