// A packing killed at any moment (SIGKILL) leaves no partial file under a
// real name and a library that opens and checks whole; the next packing
// completes the set.
#include "packingfixture.h"

#include "testsupport/waituntil.h"

#include <QFileInfo>

#include <chrono>
#include <random>
#include <thread>

namespace packingtest
{
namespace
{

TEST_F(PackingTest, KilledAtRandomMomentsItLeavesOnlyWholeFilesAndTheNextRunCompletes)
{
    // 40 files of half a megabyte: one song and 39 variants with other bytes appended.
    const QString first = makeSong("src/track00.mp3", "Kill", "Test", 1.0, 300);
    QByteArray song;
    {
        QFile file(first);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        song = file.readAll();
    }
    QStringList sources { first };
    for (int i = 1; i < 40; ++i) {
        const QString path = folder.file(QString("src/track%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(song);
        file.write(QByteArray(512 * 1024 + i * 997, static_cast<char>(i)));
        sources << path;
    }
    const QString songs = music(usb()) + "/Kill/Test/";
    const auto checkDrive = [&] {
        for (const QString& name : QDir(songs).entryList(QDir::Files | QDir::Hidden)) {
            if (name.startsWith('.'))
                continue; // an unfinished copy under its temporary name
            EXPECT_TRUE(sameBytes(songs + name, folder.file("src/" + name))) << name.toStdString();
        }
        if (QFileInfo::exists(library(usb()) + "/m.db")) {
            EXPECT_EQ(sql(usb(), "PRAGMA integrity_check"), "ok");
            // Every record names a whole file.
            const QStringList paths = sql(usb(), "SELECT path FROM Track").split('\n', Qt::SkipEmptyParts);
            for (const QString& path : paths)
                EXPECT_TRUE(sameBytes(library(usb()) + "/" + path, folder.file("src/" + QFileInfo(path).fileName())))
                    << path.toStdString();
        }
    };

    const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 3; ++round) {
        // Kill once a random number of files is there, a moment later.
        const int filesBeforeKill = std::uniform_int_distribution<int>(0, 40)(random);
        const auto extra = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random));
        QStringList command = toolCommand(QStringList { "--files" } + sources, usb());
        QProcess tool;
        tool.start(command.takeFirst(), command);
        ASSERT_TRUE(tool.waitForStarted());
        testsupport::waitUntil(
            [&] {
                return tool.state() == QProcess::NotRunning
                    || QDir(songs).entryList(QDir::Files).size() >= filesBeforeKill;
            },
            std::chrono::seconds(60));
        std::this_thread::sleep_for(extra);
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(60000));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(filesBeforeKill) + " files");
        checkDrive();
    }

    const PackRun last = pack(QStringList { "--files" } + sources);
    ASSERT_EQ(last.exitCode, 0) << last.errors.toStdString();
    checkDrive();
    EXPECT_EQ(QDir(songs).entryList(QDir::Files | QDir::Hidden).size(), 40);
    EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track"), "40");
}

} // namespace
} // namespace packingtest
