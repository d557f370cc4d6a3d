// legacy_convert against hostile drives: tracks whose targets are the
// database's own files, temporaries or files of others, links of every kind
// out of the drive, and the temporaries a killed copy leaves. Each is
// refused with its reason; nothing outside the drive, nor the database, is
// written through it. Two writers at once: the second waits for the first
// or is refused.

#include "converttestsupport.h"

#include "legacy/container.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace converttest;

class ConvertSafetyTest : public ConvertTest
{
protected:
    void SetUp() override
    {
        ConvertTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(outside()));
        QFile keep(outside() + "/keep.bin");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("kept");
    }

    QString outside() const { return m_dir + "/outside"; }

    // A file of `bytes` as a track's source.
    QString source(const char* name, const QByteArray& bytes) const
    {
        const QString path = m_dir + "/src/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    static QJsonObject withTrack(QJsonObject lib, const QJsonObject& track)
    {
        QJsonArray tracks = lib.value("tracks").toArray();
        tracks.append(track);
        lib.insert("tracks", tracks);
        return lib;
    }

    // The list files of the drive but the history, which every run extends.
    std::map<QString, Bytes> lists() const
    {
        std::map<QString, Bytes> files;
        for (const char* folder : { ".CRATE", ".PLAYLIST" })
            for (const auto& [path, bytes] : filesBelow(m_drive + "/KESTROMDJ2/" + folder))
                files[QString(folder) + "/" + path] = bytes;
        return files;
    }
};

TEST_F(ConvertSafetyTest, TracksAimedAtTheDatabaseOrAtFilesOfOthersAreRefused)
{
    const std::vector<Spec> specs = library(3);
    expectCounts(convert(json(specs)), 3, 0, 0);
    const QString music = m_drive + "/KESTROMDJ2/ZDJ_MUSIC";
    ASSERT_TRUE(QFile::link(outside(), music + "/Out"));
    QFile mine(music + "/Mine.wav");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the owner's own file");
    mine.close();
    const std::map<QString, unsigned> before = ids(inspect());
    const std::map<QString, Bytes> listsBefore = lists();
    const std::map<QString, Bytes> outsideBefore = filesBelow(outside());
    const Bytes mineBefore = readBytes((music + "/Mine.wav").toStdString());

    const QByteArray hostileBytes(5000, 'H');
    const QString hostile = source("hostile.bin", hostileBytes);
    const struct {
        const char* folder;
        const char* file;
        const char* reason;
    } cases[] = {
        { "KESTROMDJ2/qbeWork/", "0.qbe", "lies in the database's workspace" },
        { "kestromdj2/QBEWORK/", "1.qbe", "lies in the database's workspace" },
        { "KESTROMDJ2/", "qbeWork.lock", "lies in the database's workspace" },
        { "KESTROMDJ2/.HISTORY/", "History.dpl", "lies in the database's list folders" },
        { "KESTROMDJ2/.PLAYLIST/", "Mix.dpl", "lies in the database's list folders" },
        { "KESTROMDJ2/.CRATE/Deep/", "crate.dcl", "lies in the database's list folders" },
        { "KESTROMDJ2/.RECENT/", "Recent.dpl", "lies in the database's list folders" },
        { "KESTROMDJ2/ZDJ_MUSIC/House/.ZDJMEMO/", "track 0.mwv", "lies in a memo folder" },
        { "KESTROMDJ2/ZDJ_MUSIC/House/", "track 0.wav.copying", "the name of a temporary copy" },
        { "", "KESTROMDJ2", "is the database's own folder" },
        { "KESTROMDJ2/ZDJ_MUSIC/Out/", "x.wav", "ZDJ_MUSIC/Out is a link that leaves the drive" },
        { "KESTROMDJ2/ZDJ_MUSIC/", "Mine.wav", "exists and is no earlier copy of this track" },
    };
    QJsonObject lib = json(specs);
    for (const auto& c : cases)
        lib = withTrack(lib,
            QJsonObject { { "path", c.folder }, { "fileName", c.file }, { "title", c.file }, { "artist", "A" },
                { "source", hostile } });
    const ToolRun r = convert(lib);
    expectCounts(r, 0, 0, static_cast<int>(std::size(cases)));
    for (const auto& c : cases)
        EXPECT_TRUE(r.err.contains(c.reason)) << c.folder << c.file << "\n" << r.err.toStdString();

    // The database as it was, and no file of it holds the hostile bytes.
    const QJsonObject ix = inspect();
    expectNoStaleEntry(ix);
    EXPECT_EQ(ids(ix), before);
    EXPECT_EQ(lists(), listsBefore);
    for (const auto& [path, bytes] : filesBelow(m_drive + "/KESTROMDJ2"))
        EXPECT_NE(bytes, Bytes(hostileBytes.begin(), hostileBytes.end())) << path.toStdString();
    EXPECT_EQ(filesBelow(outside()), outsideBefore);
    EXPECT_EQ(readBytes((music + "/Mine.wav").toStdString()), mineBefore);
    const Bytes history = readBytes(drivePath("KESTROMDJ2/.HISTORY/History.dpl"));
    EXPECT_TRUE(Legacy::containerCrcHolds(history.data(), history.size()));
    expectCounts(convert(json(specs)), 0, 0, 0);
}

TEST_F(ConvertSafetyTest, NothingIsWrittenThroughALinkOutOfTheDrive)
{
    const std::vector<Spec> specs = library(3);
    const auto replaceByLink = [this](const QString& relative, const QString& to) {
        const QString place = m_drive + "/KESTROMDJ2/" + relative;
        QDir(place).removeRecursively();
        QFile::remove(place);
        ASSERT_TRUE(QDir().mkpath(to));
        ASSERT_TRUE(QFile::link(to, place)) << relative.toStdString();
    };
    const struct {
        const char* what;
        bool convertedFirst;
        std::function<void()> arrange;
        int exitCode;
        const char* reason;
        int refused;
    } cases[] = {
        { "the history folder", true, [&] { replaceByLink(".HISTORY", outside() + "/history"); }, 0, "", 0 },
        { "a music folder's memo folder", true,
            [&] { replaceByLink("ZDJ_MUSIC/House/.ZDJMEMO", outside() + "/memos"); }, 0,
            "House/.ZDJMEMO is a link that leaves the drive", 1 },
        { "a music folder", true, [&] { replaceByLink("ZDJ_MUSIC/Techno", outside() + "/music"); }, 0,
            "ZDJ_MUSIC/Techno is a link that leaves the drive", 2 },
        { "an empty workspace folder", false,
            [&] {
                ASSERT_TRUE(QDir().mkpath(m_drive + "/KESTROMDJ2"));
                replaceByLink("qbeWork", outside() + "/work");
            },
            1, "KESTROMDJ2/qbeWork is a link that leaves the drive", -1 },
        { "the database folder", false,
            [&] {
                ASSERT_TRUE(QDir().mkpath(outside() + "/database"));
                ASSERT_TRUE(QFile::link(outside() + "/database", m_drive + "/KESTROMDJ2"));
            },
            1, "KESTROMDJ2 is a link that leaves the drive", -1 },
        { "a workspace file", true,
            [&] {
                const QString file = m_drive + "/KESTROMDJ2/qbeWork/1.qbe";
                ASSERT_TRUE(QFile::copy(file, outside() + "/1.qbe"));
                ASSERT_TRUE(QFile::remove(file));
                ASSERT_TRUE(QFile::link(outside() + "/1.qbe", file));
            },
            1, "qbeWork/1.qbe is no plain file", -1 },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_drive = m_dir + "/drive" + QString::number(++round);
        ASSERT_TRUE(QDir().mkpath(m_drive));
        if (c.convertedFirst)
            expectCounts(convert(json(specs)), 3, 0, 0);
        c.arrange();
        const std::map<QString, Bytes> outsideBefore = filesBelow(outside());
        const ToolRun r = convert(json(specs));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        if (c.refused >= 0) {
            EXPECT_TRUE(r.out.endsWith(QStringLiteral("refused %1\n").arg(c.refused))) << r.out.toStdString();
        }
        EXPECT_EQ(filesBelow(outside()), outsideBefore);
        if (c.exitCode == 0) {
            expectNoStaleEntry(inspect());
        }
    }
    // The history went on in a folder of the drive's own.
    const QFileInfo history(m_dir + "/drive1/KESTROMDJ2/.HISTORY");
    EXPECT_TRUE(history.isDir() && !history.isSymLink());
    EXPECT_TRUE(QFileInfo::exists(history.filePath() + "/History.dpl"));
}

TEST_F(ConvertSafetyTest, KilledCopiesLeaveNoTemporaryBehindTheNextRun)
{
    std::vector<Spec> specs = library(3);
    QJsonObject lib = json(specs);
    QJsonArray tracks = lib.value("tracks").toArray();
    const QString music = source("music.bin", QByteArray(3000, 'm'));
    for (int i = 0; i < tracks.size(); ++i) {
        QJsonObject t = tracks[i].toObject();
        t.insert("source", music);
        tracks[i] = t;
    }
    lib.insert("tracks", tracks);
    // What killed copies leave beside their targets: this kind and the older one.
    const QString folder = m_drive + "/KESTROMDJ2/ZDJ_MUSIC/House";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QStringList stale { "track 0.wav.copying", "track 0.wav.a1B2c3", "elsewhere.wav.copying" };
    const QStringList kept { "track 0.wav.backup", "notes.txt" };
    for (const QString& name : stale + kept) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    expectCounts(convert(lib), 3, 0, 0);
    for (const QString& name : stale)
        EXPECT_FALSE(QFile::exists(folder + "/" + name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name.toStdString();
    EXPECT_EQ(readBytes((folder + "/track 0.wav").toStdString()).size(), 3000u);
    // An unchanged drive takes its copies as they are: no file is written anew.
    const auto inode = [&folder] {
        struct stat info {
        };
        return ::stat((folder + "/track 0.wav").toStdString().c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t written = inode();
    expectCounts(convert(lib), 0, 0, 0);
    EXPECT_EQ(inode(), written);
}

TEST_F(ConvertSafetyTest, ALinkInATemporarysPlaceIsNotWrittenThrough)
{
    const std::vector<Spec> specs = library(1);
    QJsonObject lib = json(specs);
    QJsonArray tracks = lib.value("tracks").toArray();
    QJsonObject track = tracks[0].toObject();
    track.insert("source", source("music.bin", QByteArray(3000, 'm')));
    tracks[0] = track;
    lib.insert("tracks", tracks);
    const QString folder = m_drive + "/KESTROMDJ2/ZDJ_MUSIC/House";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(outside() + "/keep.bin", folder + "/track 0.wav.copying"));
    const std::map<QString, Bytes> outsideBefore = filesBelow(outside());

    const ToolRun r = convert(lib);
    expectCounts(r, 0, 0, 1);
    EXPECT_TRUE(r.err.contains("cannot write " + folder + "/track 0.wav.copying")) << r.err.toStdString();
    EXPECT_EQ(filesBelow(outside()), outsideBefore);
    struct stat info {
    };
    EXPECT_NE(::lstat((folder + "/track 0.wav").toStdString().c_str(), &info), 0);
}

TEST_F(ConvertSafetyTest, ASecondWriterWaitsForTheFirstOrIsRefused)
{
    const std::vector<Spec> full = library(300);
    const std::vector<Spec> fewer(full.begin(), full.begin() + 200);
    expectCounts(convert(json(full)), 300, 0, 0);
    const auto pathsOf = [](const std::vector<Spec>& specs) {
        std::set<QString> paths;
        for (const Spec& s : specs)
            paths.insert(fullPath(s));
        return paths;
    };
    const auto write = [this](const QString& name, const QJsonObject& lib) {
        QFile file(m_dir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(lib).toJson());
        return file.fileName();
    };
    const QString fullFile = write("full.json", json(full));
    const QString fewerFile = write("fewer.json", json(fewer));
    // Rounds in which the second writer waits long enough, and some in
    // which it gives up at once.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const QString wait = round % 3 == 2 ? "0" : "60";
        QProcess first;
        QProcess second;
        first.start(testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH),
            { "--wait", wait, round % 2 ? fullFile : fewerFile, m_drive });
        second.start(testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH),
            { "--wait", wait, round % 2 ? fewerFile : fullFile, m_drive });
        ASSERT_TRUE(first.waitForFinished(120000) && second.waitForFinished(120000));
        int succeeded = 0;
        for (QProcess* process : { &first, &second }) {
            const QString err = QString::fromUtf8(process->readAllStandardError());
            if (process->exitCode() == 0) {
                ++succeeded;
                continue;
            }
            EXPECT_EQ(process->exitCode(), 1) << err.toStdString();
            EXPECT_TRUE(err.contains("the drive's database is in use")) << err.toStdString();
        }
        EXPECT_GE(succeeded, wait == "0" ? 1 : 2);
        const QJsonObject ix = inspect();
        expectNoStaleEntry(ix);
        std::set<QString> held;
        for (const auto& entry : ids(ix))
            held.insert(entry.first);
        EXPECT_TRUE(held == pathsOf(full) || held == pathsOf(fewer)) << held.size() << " tracks";
    }
}

TEST_F(ConvertSafetyTest, AHeldDatabaseRefusesTheRunInBoundedTimeAndIsLeftAsItWas)
{
    const std::vector<Spec> specs = library(3);
    expectCounts(convert(json(specs)), 3, 0, 0);
    {
        // Another writer holds the lock (its file lives while it is held).
        const int fd = ::open((m_drive + "/KESTROMDJ2/qbeWork.lock").toStdString().c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        const std::map<QString, Bytes> before = filesBelow(m_drive);
        QFile file(m_dir + "/lib.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(json(specs)).toJson());
        file.close();
        QElapsedTimer timer;
        timer.start();
        const ToolRun r = run(
            testsupport::besideProgram(ULVO_LEGACY_CONVERT_PATH), { "--wait", "1", m_dir + "/lib.json", m_drive });
        EXPECT_LT(timer.elapsed(), 30000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("the drive's database is in use")) << r.err.toStdString();
        EXPECT_EQ(filesBelow(m_drive), before);
        ::close(fd);
    }
    expectCounts(convert(json(specs)), 0, 0, 0);
}

} // namespace
