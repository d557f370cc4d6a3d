// A 1.0.0 pair written by make_legacy_library, migrated by migrate_library
// as the program does, read back with the track data's own readers
// (beat grid, quick cues, loops) and, independently, by python3 with zlib
// and struct alone; and the blobs of a pair of every other version a
// program wrote read back the same way after the whole chain.
#include "testsupport/besideprogram.h"
#include "librarian/schemalayouts.h"
#include "trackdata/beatgrid/beatanchor.h"
#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"
#include "trackdata/cues/loopdata.h"

#include <QDataStream>
#include <QIODevice>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

struct OldBeatData {
    qint32 sampleRate;
    qint64 firstBeat;
    double tempo;
};

QByteArray oldBeatData(const OldBeatData& data)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << true << data.sampleRate << qint64(20 * 22050) << data.firstBeat << data.firstBeat << data.tempo
           << data.tempo;
    return qCompress(bytes);
}

QByteArray oldLoops()
{
    QByteArray blob(8, '\0');
    blob[0] = 8;
    for (int i = 0; i < 8; ++i) {
        const std::string name = i == 0 ? std::string(200, 'n') : "Loop";
        blob.append(static_cast<char>(name.size()));
        blob.append(name.data(), static_cast<int>(name.size()));
        const double in = 4.0 * (i + 1);
        const double out = in + 4.0;
        blob.append(reinterpret_cast<const char*>(&in), 8);
        blob.append(reinterpret_cast<const char*>(&out), 8);
        blob.append("\x01\x01\x10\x20\x30\x40", 6);
    }
    return blob;
}

QByteArray oldCues()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint64(8);
    for (int i = 0; i < 8; ++i) {
        stream << quint8(3);
        stream.writeRawData("Cue", 3);
        stream << (i == 0 ? qint64(-1) : qint64(44100) * i);
        stream.writeRawData("\x01\x02\x03\x04", 4);
    }
    stream << qint64(1000) << true << qint64(1000);
    return bytes;
}

QByteArray column(const std::string& file, const char* name, int id)
{
    sqlite3* handle = nullptr;
    QByteArray out;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT ") + name + " FROM PerformanceData WHERE id = ?";
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, id);
            if (sqlite3_step(statement) == SQLITE_ROW)
                out = QByteArray(
                    static_cast<const char*>(sqlite3_column_blob(statement, 0)), sqlite3_column_bytes(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return out;
}

void setBlobs(
    const std::string& file, int id, const QByteArray& beatData, const QByteArray& loops, const QByteArray& quickCues)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(handle, "UPDATE PerformanceData SET beatData = ?, loops = ?, quickCues = ? WHERE id = ?", -1,
            &statement, nullptr),
        SQLITE_OK);
    sqlite3_bind_blob(statement, 1, beatData.constData(), beatData.size(), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 2, loops.constData(), loops.size(), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 3, quickCues.constData(), quickCues.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 4, id);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(handle), 1);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
}

int runProgram(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(300000)) << program.toStdString();
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Anchors as python3 reads them: "position index beats" per anchor, the
// current list after the initial one, then loops and cues.
const char* const kPythonReader = R"py(
import sqlite3, struct, sys, zlib
db = sqlite3.connect(sys.argv[1])
grid, loops, cues = db.execute('SELECT beatData, loops, quickCues FROM PerformanceData WHERE id = ?',
                               (int(sys.argv[2]),)).fetchone()
size = struct.unpack('>I', grid[:4])[0]
raw = zlib.decompress(grid[4:])
assert len(raw) == size
rate, length, valid = struct.unpack('>dd?', raw[:17])
at = 17
out = ['%g %g %d' % (rate, length, valid)]
for _ in range(2):
    (n,) = struct.unpack('>q', raw[at:at + 8]); at += 8
    for _ in range(n):
        position, index, beats, pad = struct.unpack('<dqII', raw[at:at + 24]); at += 24
        out.append('anchor %r %d %d %d' % (position, index, beats, pad))
assert at == len(raw)
(n,) = struct.unpack('<q', loops[:8]); at = 8
for _ in range(n):
    name = loops[at]; at += 1 + name
    loop_in, loop_out = struct.unpack('<dd', loops[at:at + 16]); at += 22
    out.append('loop %d %r %r' % (name, loop_in, loop_out))
(n,) = struct.unpack('>q', cues[:8]); at = 8
for _ in range(n):
    name = cues[at]; at += 1 + name
    (position,) = struct.unpack('>d', cues[at:at + 8]); at += 12
    out.append('cue %r' % position)
print('\n'.join(out))
)py";

} // namespace

TEST(OldestReaders, MigratedBlobsAreWhatTheTrackDataReadersRead)
{
    QTemporaryDir dir;
    const QString pair = dir.path() + "/pair";
    ASSERT_EQ(
        runProgram(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH), { "--version", "1.0.0", "--out", pair }),
        0);
    const std::string p = (pair + "/p.db").toStdString();
    struct Case {
        OldBeatData beatData;
        bool valid;
        BeatAnchor first;
        BeatAnchor last;
    };
    const Case cases[] = {
        { { 44100, 1000, 120.0 }, true, { 1000.0, 20, 0 }, { 442000.0, 0, 20 } },
        { { 44100, -1000, 120.0 }, true, { -1000.0 + 4 * 22050, 17, 3 }, { -1000.0 + 21 * 22050, 0, 20 } },
        { { 44100, 1000, 128.0 }, true, { 1000.0, 22, 0 }, { 1000.0 + 22 * (44100 * 60.0 / 128), 0, 22 } },
        { { 0, 1000, 120.0 }, false, {}, {} },
    };
    for (int i = 0; i < 4; ++i)
        setBlobs(p, i + 1, oldBeatData(cases[i].beatData), oldLoops(), oldCues());

    QString output;
    // Through the whole built-in chain, which ends at 1.14.0.
    ASSERT_EQ(
        runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", "1.14.0", pair }, &output), 0);
    EXPECT_TRUE(output.contains("version 1.14.0")) << output.toStdString();

    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        const QByteArray grid = qUncompress(column(p, "beatData", i + 1));
        ASSERT_EQ(grid.size(), BeatGrid::kBlobHeaderSize + 16 + 4 * BeatAnchor::kRecordSize) << i;
        if (c.valid) {
            const BeatGrid read(grid);
            EXPECT_TRUE(read.isValid()) << i;
            for (const auto& anchors :
                { read.getBeatAnchorCollection().currentAnchors(), read.getBeatAnchorCollection().initialAnchors() }) {
                ASSERT_EQ(anchors.size(), 2u) << i;
                EXPECT_EQ(anchors[0], c.first) << i << " " << anchors[0].samplePosition;
                EXPECT_EQ(anchors[1], c.last) << i << " " << anchors[1].samplePosition;
            }
        } else {
            EXPECT_FALSE(BeatGrid::fromBlobOrDummy(grid)->isValid()) << i;
        }

        const QByteArray loopBlob = column(p, "loops", i + 1);
        const LoopData loops(std::vector<unsigned char>(loopBlob.begin(), loopBlob.end()), 8);
        const double samplesPerBeat = c.valid ? 44100.0 * 60.0 / c.beatData.tempo : 0.0;
        const double firstBeat = c.valid ? static_cast<double>(c.beatData.firstBeat) : 0.0;
        EXPECT_EQ(loops.name(0), std::string(200, 'n'));
        EXPECT_DOUBLE_EQ(loops.loopIn(0), firstBeat + 4 * samplesPerBeat) << i;
        EXPECT_DOUBLE_EQ(loops.loopOut(0), firstBeat + 8 * samplesPerBeat) << i;

        CueData cues(8);
        cues.deserialize(column(p, "quickCues", i + 1), 8);
        EXPECT_EQ(cues.quickCuePosition(0), -1.0);
        EXPECT_EQ(cues.quickCuePosition(3), 3 * 44100.0);
        EXPECT_EQ(cues.mainCuePosition(), 1000.0);
    }

    // The first track once more, read without the program's code.
    QProcess python;
    python.start("python3", { "-c", kPythonReader, QString::fromStdString(p), "1" });
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
    ASSERT_GE(lines.size(), 5 + 8 + 8);
    EXPECT_EQ(lines[0], "44100 441000 1");
    EXPECT_EQ(lines[3], "anchor 1000.0 0 20 0");
    EXPECT_EQ(lines[4], "anchor 442000.0 20 0 0");
    EXPECT_EQ(lines[5], "loop 200 89200.0 177400.0");
    EXPECT_EQ(lines[13], "cue -1.0");
}

namespace
{

std::string versionText(const librarian::DatabaseVersion& version)
{
    return std::to_string(version.getVersionMajor()) + "." + std::to_string(version.getVersionMinor()) + "."
        + std::to_string(version.getVersionPatch());
}

std::vector<librarian::DatabaseVersion> startVersions()
{
    std::vector<librarian::DatabaseVersion> versions = librarian::writtenSchemaVersions();
    versions.pop_back(); // the program's own
    return versions;
}

std::vector<int> performanceIds(const std::string& file)
{
    std::vector<int> ids;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT id FROM PerformanceData ORDER BY id", -1, &statement, nullptr)
            == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return ids;
}

// Blobs as the track data writes them today, different for each track.
struct CurrentBlobs {
    double tempo;
    double firstCue;
    double loopIn;
    QByteArray beatData;
    QByteArray quickCues;
    QByteArray loops;
};

CurrentBlobs currentBlobs(int id)
{
    CurrentBlobs blobs;
    blobs.tempo = 90.0 + id % 60;
    blobs.firstCue = 44100.0 * (1 + id % 30);
    blobs.loopIn = 1000.0 + 10.0 * id;
    const BeatGrid grid(44100.0, 44100.0 * (60 + id % 200), 500.0 + id, blobs.tempo, true);
    blobs.beatData = qCompress(grid.serialize());
    CueData cues(8);
    cues.setQuickCuePosition(0, blobs.firstCue);
    cues.setQuickCueName(0, "Cue " + std::to_string(id));
    blobs.quickCues = cues.serialize();
    LoopData loops(8);
    loops.setLoopRegion(0, blobs.loopIn, blobs.loopIn + 88200.0, true);
    const std::vector<unsigned char> loopBytes = loops.serialize();
    blobs.loops = QByteArray(reinterpret_cast<const char*>(loopBytes.data()), static_cast<int>(loopBytes.size()));
    return blobs;
}

class BlobsAfter : public ::testing::TestWithParam<librarian::DatabaseVersion>
{
};

// Pairs of 1.0.0 and 1.1.0 hold the generator's old blobs (an edge pair
// damaged ones too), later pairs blobs of the current forms written here:
// after the chain each track's blobs are read by the track data's readers,
// those of the current forms unchanged to the byte.
TEST_P(BlobsAfter, EveryStartVersionDecodeWithTheTrackDataReaders)
{
    const librarian::DatabaseVersion version = GetParam();
    const bool older = version < librarian::DatabaseVersion(1, 2, 0);
    for (const char* profile : { "small", "edge" }) {
        SCOPED_TRACE(versionText(version) + " " + profile);
        QTemporaryDir dir;
        const QString pair = dir.path() + "/pair";
        ASSERT_EQ(runProgram(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH),
                      { "--version", QString::fromStdString(versionText(version)), "--profile", profile, "--tracks",
                          "24", "--out", pair }),
            0);
        const std::string p = (pair + "/p.db").toStdString();
        const std::vector<int> ids = performanceIds(p);
        ASSERT_GE(ids.size(), 20u);
        if (!older)
            for (const int id : ids) {
                const CurrentBlobs blobs = currentBlobs(id);
                setBlobs(p, id, blobs.beatData, blobs.loops, blobs.quickCues);
            }
        QString output;
        ASSERT_EQ(runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { pair }, &output), 0)
            << output.toStdString();
        ASSERT_EQ(performanceIds(p), ids);

        const bool small = std::string(profile) == "small";
        int validGrids = 0;
        for (const int id : ids) {
            SCOPED_TRACE(id);
            const QByteArray beatData = column(p, "beatData", id);
            const QByteArray quickCues = column(p, "quickCues", id);
            const QByteArray loopBlob = column(p, "loops", id);
            const auto grid = BeatGrid::fromBlobOrDummy(qUncompress(beatData));
            ASSERT_TRUE(grid);
            validGrids += grid->isValid();
            // As the program reads them: a blob of another count than eight
            // is refused and the track starts without cues or loops. Only
            // the damaged blobs of an edge pair, kept as they were, are.
            CueData cues(8);
            LoopData loops(8);
            bool read = true;
            try {
                cues.deserialize(quickCues, 8);
            } catch (const std::length_error&) {
                read = false;
            }
            try {
                loops.deserialize(std::vector<unsigned char>(loopBlob.begin(), loopBlob.end()), 8);
            } catch (const std::length_error&) {
                read = false;
            }
            EXPECT_TRUE(read || (older && !small));
            if (!older) {
                const CurrentBlobs written = currentBlobs(id);
                EXPECT_EQ(beatData, written.beatData);
                EXPECT_EQ(quickCues, written.quickCues);
                EXPECT_EQ(loopBlob, written.loops);
                EXPECT_TRUE(grid->isValid());
                EXPECT_DOUBLE_EQ(grid->getTempoInBpmAfterPositionInBeats(0.0), written.tempo);
                EXPECT_EQ(cues.quickCuePosition(0), written.firstCue);
                EXPECT_EQ(cues.quickCueName(0), "Cue " + std::to_string(id));
                EXPECT_EQ(loops.loopIn(0), written.loopIn);
            } else if (small) {
                // The generator's quick cues: three set, ten seconds apart.
                EXPECT_TRUE(grid->isValid());
                EXPECT_EQ(cues.quickCuePosition(0), 441000.0);
                EXPECT_EQ(cues.quickCuePosition(2), 1323000.0);
                EXPECT_EQ(cues.quickCuePosition(3), -1.0);
                EXPECT_EQ(loops.name(0), "Loop 0");
                EXPECT_TRUE(loops.loopInSet(0));
                EXPECT_FALSE(loops.loopInSet(4));
            }
        }
        // An edge pair's damaged and sample-rate-less grids are refused,
        // the others read.
        if (small || !older)
            EXPECT_EQ(validGrids, static_cast<int>(ids.size()));
        else
            EXPECT_GT(validGrids, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(From, BlobsAfter, ::testing::ValuesIn(startVersions()),
    [](const ::testing::TestParamInfo<librarian::DatabaseVersion>& info) {
        std::string name = versionText(info.param);
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

} // namespace
