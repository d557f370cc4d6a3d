// The track listing of the developer tool libjobs on a generated library:
// the columns a DJ reads for tracks analysed from sox-made chords, the key
// in every notation, chosen columns, orderings and formats, key edits in
// every notation read back, and the refusals that leave the library as it was.

#include "testsupport/besideprogram.h"
#include "refreshfixtures.h"
#include "toolrun.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#ifdef ULVO_ANALYSISCTL_PATH

namespace
{

using libjobstest::ToolRun;

// A chord plucked on each of `beats` beats at `bpm`, mono 16-bit WAV by sox.
void writePluckedChord(const QString& path, double bpm, const QStringList& notes, int beats)
{
    QStringList arguments { "-r", "44100", "-c", QString::number(notes.size()), "-n", "-c", "1", "-b", "16", path,
        "synth", QString::number(60.0 / bpm, 'f', 6) };
    for (const QString& note : notes)
        arguments << "pluck" << note;
    arguments << "repeat" << QString::number(beats - 1);
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    ASSERT_TRUE(sox.waitForFinished(60000));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
}

// Sets an environment variable for the tools started while it lives.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Two chords analysed by the program's analysis (F sharp minor at 128 BPM,
// D flat major at 120 BPM, 20 seconds), then three tagged files that are
// not analysed, rated through the tool.
class ListColumnsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        m_folder = new testsupport::TempFolder;
        QDir(m_folder->path()).mkpath("Music");
        writePluckedChord(m_folder->file("Music/fsharp.wav"), 128.0, { "F#3", "A3", "C#4" }, 43);
        writePluckedChord(m_folder->file("Music/dflat.wav"), 120.0, { "Db3", "F3", "Ab3" }, 40);
        ASSERT_EQ(tool({ "add", m_folder->file("Music") }).exitCode, 0);
        QProcess analysis;
        analysis.start(testsupport::besideProgram(ULVO_ANALYSISCTL_PATH),
            QStringList { "queue", "--library", m_folder->file("Library"), "--device-roots", m_folder->file("Drives"),
                "--unanalyzed" });
        ASSERT_TRUE(analysis.waitForFinished(180000));
        ASSERT_EQ(analysis.exitCode(), 0) << analysis.readAllStandardError().toStdString();

        const struct {
            const char* name;
            const char* title;
            const char* artist;
            const char* genre;
            const char* tempo;
            const char* rating;
        } tagged[] = {
            { "low.mp3", "Low", "Abe", "House", "100", "20" },
            { "high.mp3", "A title far too long to be shown whole in a narrow terminal", "Cid", "Techno", "140",
                "100" },
            { "edited.mp3", "Edited", "Dee", "Dub", "126", "60" },
        };
        for (const auto& file : tagged) {
            const QString path = m_folder->file(QStringLiteral("Tagged/") + file.name);
            QDir().mkpath(m_folder->file("Tagged"));
            refreshfixtures::ffmpegFile(path,
                refreshfixtures::taggedMp3Arguments()
                    + QStringList { "-metadata", QStringLiteral("title=%1").arg(file.title), "-metadata",
                        QStringLiteral("artist=%1").arg(file.artist), "-metadata",
                        QStringLiteral("genre=%1").arg(file.genre), "-metadata",
                        QStringLiteral("TBPM=%1").arg(file.tempo) });
            ASSERT_EQ(tool({ "add", path }).exitCode, 0);
            ASSERT_EQ(tool({ "edit", path, "rating", file.rating }).exitCode, 0);
        }
    }
    static void TearDownTestSuite()
    {
        delete m_folder;
        m_folder = nullptr;
    }

    static ToolRun tool(const QStringList& arguments) { return libjobstest::runTool(*m_folder, arguments); }
    static QString sql(const QString& file, const QString& statement)
    {
        return testsupport::sqliteWaiting(m_folder->file(file), statement);
    }
    static QString storedKey(const QString& filename)
    {
        return sql("Library/m.db",
            "SELECT value FROM MetaDataInteger WHERE type = 4 AND id = (SELECT id FROM Track WHERE filename = '"
                + filename + "')");
    }
    // Both library files as SQL text, without the row of the played
    // indicator that every run of the program writes when it opens them.
    static std::string dump()
    {
        QStringList lines = (sql("Library/m.db", ".dump") + '\n' + sql("Library/p.db", ".dump")).split('\n');
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                        [](const QString& line) { return line.startsWith("INSERT INTO Information VALUES"); }),
            lines.end());
        return lines.join('\n').toStdString();
    }

    // The tab-separated rows by their first column; the header under "".
    static std::map<QString, QStringList> rows(const ToolRun& run)
    {
        std::map<QString, QStringList> byFirst;
        const QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList cells = lines[i].split('\t');
            byFirst[i == 0 ? QString() : cells.first()] = cells.mid(1);
        }
        return byFirst;
    }

    static testsupport::TempFolder* m_folder;
};

testsupport::TempFolder* ListColumnsTest::m_folder = nullptr;

TEST_F(ListColumnsTest, AnalysedTracksShowTempoAndKeyInEveryNotation)
{
    ASSERT_EQ(storedKey("fsharp.wav"), "7") << "F sharp minor as the analysis stores it";
    ASSERT_EQ(storedKey("dflat.wav"), "14") << "D flat major";
    const struct {
        const char* notation;
        const char* minor;
        const char* major;
    } notations[] = {
        { nullptr, "F#m", "Db" },
        { "standard", "F#m", "Db" },
        { "sharps", "F#m", "C#" },
        { "Flats", "Gbm", "Db" },
        { "open-key", "4m", "8d" },
        { "Open Key", "4m", "8d" },
        { "camelot", "11A", "3B" },
    };
    for (const auto& c : notations) {
        QStringList arguments { "list", "--format", "tsv", "--columns", "filename,tempo,key,length,analysed" };
        if (c.notation)
            arguments << "--key-notation" << c.notation;
        const ToolRun run = tool(arguments);
        SCOPED_TRACE(c.notation ? c.notation : "default notation");
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const auto listed = rows(run);
        EXPECT_EQ(listed.at(QString()), (QStringList { "tempo", "key", "length", "analysed" }));
        EXPECT_EQ(listed.at("fsharp.wav"), (QStringList { "128.0", c.minor, "0:20", "yes" }));
        EXPECT_EQ(listed.at("dflat.wav"), (QStringList { "120.0", c.major, "0:20", "yes" }));
        EXPECT_EQ(listed.at("low.mp3").value(0), "100.0") << "the tag's tempo while not analysed";
        EXPECT_EQ(listed.at("low.mp3").value(3), "no");
    }
    // The search reads keys in the notation chosen.
    const ToolRun camelot
        = tool({ "list", "--format", "tsv", "--columns", "filename", "--key-notation", "camelot", "--search", "11A" });
    EXPECT_EQ(camelot.output, "filename\nfsharp.wav\n") << camelot.errors.toStdString();
}

TEST_F(ListColumnsTest, TheDefaultTableHoldsWhatADjReadsAndFitsTheTerminal)
{
    const ToolRun wide = tool({ "list" });
    ASSERT_EQ(wide.exitCode, 0) << wide.errors.toStdString();
    const QStringList lines = wide.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << wide.output.toStdString();
    EXPECT_TRUE(QRegularExpression("^artist +title +tempo +key +genre +length +rating +added +analysed$")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QRegularExpression low("^Abe +Low +100\\.0 +Am +House +0:02 +20 +(\\d{4}-\\d\\d-\\d\\d) +no$");
    const auto lowRow
        = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return low.match(l).hasMatch(); });
    ASSERT_NE(lowRow, lines.end()) << wide.output.toStdString();
    const QDate added = QDate::fromString(low.match(*lowRow).captured(1), Qt::ISODate);
    EXPECT_GE(added.daysTo(QDate::currentDate()), 0) << today.toStdString();
    EXPECT_LE(added.daysTo(QDate::currentDate()), 1) << today.toStdString();
    EXPECT_TRUE(wide.output.contains("A title far too long to be shown whole in a narrow terminal"));
    EXPECT_FALSE(wide.output.contains("status:")) << "status lines go to the standard error";
    EXPECT_TRUE(wide.errors.contains("tracks: 5\nstatus: Success\n")) << wide.errors.toStdString();

    const ScopedEnvironment columns("COLUMNS", "90");
    const ToolRun narrow = tool({ "list" });
    ASSERT_EQ(narrow.exitCode, 0) << narrow.errors.toStdString();
    for (const QString& line : narrow.output.split('\n', Qt::SkipEmptyParts))
        EXPECT_LE(line.toUcs4().size(), 90) << line.toStdString();
    EXPECT_TRUE(narrow.output.contains(QString::fromUtf8("A title far too long to\xE2\x80\xA6  ")))
        << narrow.output.toStdString();
    EXPECT_TRUE(narrow.output.contains("100.0")) << "numbers are never cut";
    EXPECT_EQ(narrow.output.count(QRegularExpression(" \\d{4}-\\d\\d-\\d\\d ")), 5) << "nor dates";
}

TEST_F(ListColumnsTest, ColumnsOrderingsAndFormatsAreChosen)
{
    const struct {
        const char* order;
        QStringList filenames;
    } orderings[] = {
        { "rating:desc", { "high.mp3", "edited.mp3", "low.mp3", "dflat.wav", "fsharp.wav" } },
        { "rating", { "dflat.wav", "fsharp.wav", "low.mp3", "edited.mp3", "high.mp3" } },
        { "genre:desc", { "high.mp3", "low.mp3", "edited.mp3", "dflat.wav", "fsharp.wav" } },
        { "tempo:desc", { "high.mp3", "fsharp.wav", "edited.mp3", "dflat.wav", "low.mp3" } },
        { "key,filename:desc", { "low.mp3", "high.mp3", "edited.mp3", "fsharp.wav", "dflat.wav" } },
    };
    for (const auto& c : orderings) {
        const ToolRun run = tool({ "list", "--format", "tsv", "--columns", "filename", "--order", c.order });
        ASSERT_EQ(run.exitCode, 0) << c.order << run.errors.toStdString();
        EXPECT_EQ(run.output.split('\n', Qt::SkipEmptyParts).mid(1), c.filenames) << c.order;
    }

    const ToolRun json
        = tool({ "list", "--format", "json", "--columns", "title,tempo,rating,analysed", "--order", "rating:desc" });
    ASSERT_EQ(json.exitCode, 0) << json.errors.toStdString();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json.output.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.output.toStdString();
    const QJsonArray tracks = document.array();
    ASSERT_EQ(tracks.size(), 5);
    const QJsonObject first = tracks.first().toObject();
    EXPECT_EQ(first.keys(), (QStringList { "analysed", "rating", "tempo", "title" }));
    EXPECT_EQ(first.value("rating").toInt(), 100);
    EXPECT_DOUBLE_EQ(first.value("tempo").toDouble(), 140.0);
    EXPECT_FALSE(first.value("analysed").toBool());
    EXPECT_TRUE(json.output.split('\n').value(1).startsWith("  {\"title\": ")) << "members in column order";
}

TEST_F(ListColumnsTest, EditKeyReadsEveryNotationAndStoresWhatTheAnalysisWould)
{
    const QString edited = m_folder->file("Tagged/edited.mp3");
    const struct {
        const char* text;
        int stored;
        const char* notation;
        const char* shown;
    } cases[] = {
        { "Am", 1, "standard", "Am" },
        { "A minor", 1, "standard", "Am" },
        { "am", 1, "sharps", "Am" },
        { "8A", 1, "camelot", "8A" },
        { "1m", 1, "open key", "1m" },
        { "F#m", 7, "sharps", "F#m" },
        { "Gbm", 7, "flats", "Gbm" },
        { "4m", 7, "open key", "4m" },
        { "11A", 7, "camelot", "11A" },
        { "Db", 14, "standard", "Db" },
        { "C#", 14, "sharps", "C#" },
        { "8d", 14, "open key", "8d" },
        { "3B", 14, "camelot", "3B" },
        { "Bbm", 15, "flats", "Bbm" },
        { "A#m", 15, "sharps", "A#m" },
        { "Dm", 23, "standard", "Dm" },
        { "12m", 23, "open key", "12m" },
        { "7a", 23, "camelot", "7A" },
        { "C major", 0, "camelot", "8B" },
        { "Cmaj", 0, "standard", "C" },
        { "10", 10, "camelot", "1B" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ToolRun edit = tool({ "edit", edited, "key", c.text });
        ASSERT_EQ(edit.exitCode, 0) << edit.errors.toStdString();
        EXPECT_EQ(storedKey("edited.mp3"), QString::number(c.stored));
        const ToolRun list
            = tool({ "list", "--format", "tsv", "--columns", "filename,key", "--key-notation", c.notation });
        EXPECT_EQ(rows(list).at("edited.mp3"), QStringList { c.shown });
    }
    ASSERT_EQ(tool({ "edit", edited, "key", "Am" }).exitCode, 0) << "as its tag says, for the other tests";
}

TEST_F(ListColumnsTest, RefusalsNameWhatIsWrongAndWriteNothing)
{
    const QString edited = m_folder->file("Tagged/edited.mp3");
    const QString stranger = m_folder->file("Tagged/stranger.mp3");
    ASSERT_TRUE(QFile::copy(edited, stranger));
    const struct {
        QStringList arguments;
        int status;
        const char* says;
    } cases[] = {
        { { "edit", edited, "key", "H" }, 2, "error: \"H\" names no key; the accepted forms:\n  Standard: C Am G Em" },
        { { "edit", edited, "key", "1M" }, 2, "  Camelot: 8B 8A 9B 9A" },
        { { "edit", edited, "key", "24" }, 2, "  the stored number: 0 to 23, or -1 for no key" },
        { { "edit", edited, "key", "" }, 2, "names no key" },
        { { "edit", stranger, "key", "X minor" }, 2, "  Open Key: 1d 1m 2d 2m" },
        { { "list", "--crate", "Nope/Nope" }, 1, "error: no library holds the crate \"Nope/Nope\"" },
        { { "list", "--columns", "title,bpm" }, 2, "error: no column \"bpm\"; the columns: artist, title, tempo" },
        { { "list", "--order", "tempo:sideways" }, 2, "error: cannot order by \"tempo:sideways\"" },
        { { "list", "--format", "xml" }, 2, "error: no format \"xml\"; the formats: table, tsv, json" },
        { { "list", "--key-notation", "roman" }, 2,
            "error: no key notation \"roman\"; the notations: standard, sharps, flats, open key, camelot" },
    };
    const std::string before = dump();
    ASSERT_NE(before.find("CREATE TABLE Track"), std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.says)) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("usage:")) << "a refusal is no usage error";
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(dump(), before);
    }
}

} // namespace

#endif
