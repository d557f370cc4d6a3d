#pragma once
// The Rekordbox and Traktor mirrors of a real library, fed with collection
// files written by the test and WAVs made by sox; what a run left is read
// back through the library and with sqlite3.

#include "heardchanges.h"
#include "itunesfixture.h"

#include "jobs/framework/job.h"
#include "jobs/framework/progress.h"

#include "librarian/facade/librarian.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/trackchangeobserverinterface.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"

#include "testsupport/besideprogram.h"
#include "testsupport/logcapture.h"

#include <ThreadWeaver/Queue>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSharedPointer>

#include <functional>
#include <mutex>
#include <set>

namespace foreigntest
{

// The cues and loops of a record as the program reads them.
struct StoredMarks {
    ulvo::refptr<CueData> cues { new CueData(8) };
    ulvo::refptr<LoopData> loops { new LoopData(8) };
    bool hasCues = false;
    bool hasLoops = false;
};

inline StoredMarks marksOf(const librarian::PerformanceData& record)
{
    StoredMarks marks;
    if (!record._quickCues.isNull()) {
        const auto& packed = record._quickCues.getValue();
        marks.cues->deserialize(
            qUncompress(QByteArray(reinterpret_cast<const char*>(packed.data()), static_cast<int>(packed.size()))), 8);
        marks.hasCues = true;
    }
    if (!record._loops.isNull()) {
        marks.loops->deserialize(record._loops.getValue(), 8);
        marks.hasLoops = true;
    }
    return marks;
}

// Asks an import to abort at its `nth` report of the tracks (or of what
// `counted` names) remaining.
class AbortAtTracksRemaining : public ulvoWeaver::ProgressInterface
{
public:
    AbortAtTracksRemaining(Job& job, int nth, QLatin1String counted = QLatin1String("tracks remaining"))
        : m_job(job)
        , m_left(nth)
        , m_counted(counted)
    {
    }
    void setProgress(const ThreadWeaver::JobPointer&, float) override { }
    void setProgressMessage(const ThreadWeaver::JobPointer&, const QString& message) override
    {
        if (message.endsWith(m_counted) && --m_left == 0)
            m_job.requestAbort();
    }
    bool asked() const { return m_left <= 0; }

private:
    Job& m_job;
    int m_left;
    const QLatin1String m_counted;
};

class CollectionFixture : public MirrorFixture
{
protected:
    struct ToolRun {
        int exitCode = -1;
        QJsonObject result;
    };
    // importtool with its own library in folder/Tool (this process keeps the fixture's open).
    ToolRun runTool(const QStringList& arguments) const
    {
        const QString tool = folder.file(QStringLiteral("Tool"));
        QDir().mkpath(tool + QStringLiteral("/roots"));
        QProcess process;
        process.start(testsupport::besideProgram(ULVO_IMPORTTOOL_PATH),
            QStringList { "--create", "--library", tool, "--device-roots", tool + "/roots" } + arguments
                + QStringList { "--json" });
        process.waitForFinished(120000);
        ToolRun run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        return run;
    }

    template <typename ImportJob> ThreadWeaver::JobInterface::Status runJob(const QSharedPointer<ImportJob>& job)
    {
        ThreadWeaver::Queue queue;
        queue.enqueue(job);
        queue.finish();
        return job->status();
    }

    QString database(const char* name) const { return library() + QLatin1Char('/') + QLatin1String(name); }
    QString dumpOf(const char* metaData) const
    {
        const QString db = database(metaData);
        return testsupport::sqliteWaiting(db, QStringLiteral("SELECT group_concat(path, '|') FROM Track"))
            + QLatin1Char('#')
            + testsupport::sqliteWaiting(
                db, QStringLiteral("SELECT group_concat(title || ':' || isFolder, '|') FROM List WHERE type = 1"))
            + QLatin1Char('#') + testsupport::sqliteWaiting(db, QStringLiteral("SELECT count(*) FROM ListTrackList"));
    }
    // What a run of an import reports of the lists it left out.
    struct ListsRun {
        ThreadWeaver::JobInterface::Status status = ThreadWeaver::JobInterface::Status_New;
        std::size_t skippedPlaylists = 0;
        std::size_t leftOut = 0;
    };
    // Of a folder "Same" (holding "Inside" and "Deeper" with "Deepest") and a
    // plain playlist "Same" beside each other, then a playlist "After", the
    // first made holds the place (only playlist folders hold lists, a folder
    // takes no tracks): what has none (the lists inside the folder, or the
    // playlist) is passed over with a warning and counted, every other list
    // is built, and a re-run gives the same. `importOf(playlistFirst)` runs
    // the import of such a collection (the playlist first or the folder) into
    // the mirror `metaData`; `kind` names its lists in the warnings; the
    // second order imports into the first's mirror, its lists rebuilt.
    void expectTheListsTheRulesRefusePassedOver(const char* metaData, const QString& kind, const QString& inSame,
        const QString& inAfter, const std::function<ListsRun(bool playlistFirst)>& importOf) const
    {
        struct Case {
            bool playlistFirst;
            std::size_t skipped;
            QString warning;
            QString lists;
            QString inSame;
        };
        for (const Case& c :
            { Case { true, 3,
                  QStringLiteral("Passing over the %1 folder \"Deeper\": a playlist of its folder's name").arg(kind),
                  QStringLiteral("After:0|Collection:0|Same:0"), inSame },
                Case { false, 1,
                    QStringLiteral("Passing over the %1 playlist \"Same\": a folder of its name takes no tracks")
                        .arg(kind),
                    QStringLiteral("After:0|Collection:0|Deeper:1|Deepest:0|Inside:0|Same:1"), QString() } }) {
            SCOPED_TRACE(c.playlistFirst ? "the playlist first" : "the folder first");
            for (int run = 0; run < 2; ++run) {
                SCOPED_TRACE("run " + std::to_string(run));
                testsupport::LogCapture log;
                const ListsRun done = importOf(c.playlistFirst);
                ASSERT_EQ(done.status, ThreadWeaver::JobInterface::Status_Success);
                EXPECT_EQ(done.skippedPlaylists, c.skipped);
                EXPECT_EQ(done.leftOut, c.skipped);
                EXPECT_TRUE(log.contains(c.warning)) << c.warning.toStdString();
                EXPECT_EQ(lists(metaData), c.lists);
                EXPECT_EQ(tracksOf(metaData, QStringLiteral("Same")), c.inSame);
                EXPECT_EQ(tracksOf(metaData, QStringLiteral("After")), inAfter);
            }
        }
    }
    // Each track's tempo as "filename:bpm:bpmAnalyzed" ("none" for none), in file name order.
    QString tempiOf(const char* metaData) const
    {
        return testsupport::sqliteWaiting(database(metaData),
            QStringLiteral("SELECT group_concat(filename || ':' || ifnull(bpm, 'none') || ':' || ifnull(bpmAnalyzed, "
                           "'none'), '|') FROM (SELECT * FROM Track ORDER BY filename)"));
    }
    // Titles of the playlists and folders as "title:isFolder", in title order.
    QString lists(const char* metaData) const
    {
        return testsupport::sqliteWaiting(database(metaData),
            QStringLiteral("SELECT group_concat(t, '|') FROM (SELECT title || ':' || isFolder AS t FROM List "
                           "WHERE type = 1 ORDER BY title)"));
    }
    // The tracks of a playlist, as file names in list order.
    QString tracksOf(const char* metaData, const QString& title) const
    {
        return testsupport::sqliteWaiting(database(metaData),
            QStringLiteral("SELECT group_concat(filename, '|') FROM (SELECT t.filename FROM ListTrackList l "
                           "JOIN List p ON p.id = l.listId JOIN Track t ON t.id = l.trackId WHERE p.title = '%1' "
                           "ORDER BY l.trackNumber)")
                .arg(title));
    }
};

} // namespace foreigntest
