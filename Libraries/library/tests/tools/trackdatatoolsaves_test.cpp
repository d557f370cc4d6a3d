// The developer tool trackdata stores its edits before it exits, also when
// the machine is so busy that the track data's save timer fires first and
// hands the save to a job; what it stored is read back by another program,
// and a save the library refuses makes the tool fail.
#include "testsupport/besideprogram.h"
#include "readers/audiofixtures.h"
#include "support/toolrun.h"

#include "library/librarytrack/librariantrackdata.h"

#include "trackdata/cues/cuedata.h"
#include "trackdata/perfdata/performancedatacolumns.h"

#include "testsupport/sqlitecli.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

namespace
{

// The processors this process may run on (fewer than the machine's when it
// is pinned to some, as on a small CI machine).
unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Keeps every processor it may use busy (twice over) while it lives.
class CpuLoad
{
public:
    CpuLoad()
    {
        const unsigned threads = 2 * usableProcessors();
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) { }
            });
    }
    ~CpuLoad()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

// A library of its own with one audio file in it.
class OneTrackLibrary
{
public:
    OneTrackLibrary()
    {
        QDir().mkpath(m_folder.file("roots"));
        fixtures::writeWav(audio(), 44100, 2, 16, fixtures::testSignal(44100, 2, 16));
    }

    QString audio() const { return m_folder.file("tone.wav"); }

    trackdatatest::ToolRun run(const QStringList& arguments) const
    {
        return trackdatatest::runTool(testsupport::besideProgram(ULVO_TRACKDATATOOL_PATH),
            QStringList { "--create", "--library", m_folder.file("library"), "--device-roots", m_folder.file("roots") }
                + arguments);
    }

    // Runs SQL on the performance-data file with the sqlite3 program.
    QString sql(const QString& statements) const
    {
        return testsupport::sqliteWaiting(m_folder.file("library/p.db"), statements);
    }

    // The stored quick cues, as the sqlite3 program reads them from the file.
    ulvo::refptr<CueData> storedCues() const
    {
        const QString hex
            = sql(QStringLiteral("SELECT hex(quickCues) FROM PerformanceData WHERE quickCues IS NOT NULL;"));
        const QByteArray blob = PerformanceDataColumns::uncompress(QByteArray::fromHex(hex.toLatin1()));
        if (blob.isEmpty())
            return {};
        ulvo::refptr<CueData> cues(new CueData(LibrarianTrackData::kQuickCueCount));
        cues->deserialize(blob, static_cast<int>(LibrarianTrackData::kQuickCueCount));
        return cues;
    }

private:
    const testsupport::TempFolder m_folder;
};

} // namespace

TEST(TrackDataToolSaves, CueSetUnderLoadIsInTheLibraryFile)
{
    const CpuLoad load;
    for (int round = 0; round < 5; ++round) {
        const OneTrackLibrary library;
        const trackdatatest::ToolRun added = library.run({ "add", library.audio() });
        ASSERT_EQ(added.exitCode, 0) << added.err.constData();

        const trackdatatest::ToolRun set = library.run({ "cue", library.audio(), "--set", "0", "44100" });
        ASSERT_EQ(set.exitCode, 0) << set.err.constData();
        EXPECT_EQ(set.out, "cue 0 44100\n");

        const ulvo::refptr<CueData> cues = library.storedCues();
        ASSERT_TRUE(cues) << "no quick cues stored in round " << round;
        EXPECT_TRUE(cues->exists(0)) << "round " << round;
        EXPECT_EQ(cues->quickCuePosition(0), 44100.0) << "round " << round;
        EXPECT_FALSE(cues->exists(1)) << "round " << round;
    }
}

TEST(TrackDataToolSaves, RefusedSaveExitsWithOne)
{
    const OneTrackLibrary library;
    ASSERT_EQ(library.run({ "add", library.audio() }).exitCode, 0);
    ASSERT_EQ(library.run({ "cue", library.audio(), "--set", "0", "1000" }).exitCode, 0);
    // The performance-data file now refuses every change of a record.
    library.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON PerformanceData "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));

    const trackdatatest::ToolRun set = library.run({ "cue", library.audio(), "--set", "0", "2000" });
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_TRUE(set.err.contains("refused by the test")) << set.err.constData();
    const ulvo::refptr<CueData> cues = library.storedCues();
    ASSERT_TRUE(cues);
    EXPECT_EQ(cues->quickCuePosition(0), 1000.0);
}
