// Packing keeps to the drive and to one writer: a link out of the drive on
// any folder on the way to a copy's target refuses that track, files of the
// drive's own library folder and files of no audio type are no sources, and
// two packings onto one drive at once run one after the other.
#include "packingfixture.h"

#include <QFileInfo>

namespace packingtest
{
namespace
{

class PackingConfinementTest : public PackingTest
{
protected:
    // `count` files of distinct bytes from one song, in src/NAME-i.mp3.
    QStringList songs(const QString& name, int count, const QString& artist = "Band", const QString& album = "Disc")
    {
        const QString first = makeSong("src/" + name + "-0.mp3", artist, album);
        QFile file(first);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray song = file.readAll();
        QStringList paths { first };
        for (int i = 1; i < count; ++i) {
            const QString path = folder.file(QString("src/%1-%2.mp3").arg(name).arg(i));
            QFile copy(path);
            EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(song + QByteArray(1000 + i, static_cast<char>(i)));
            paths << path;
        }
        return paths;
    }

    QString trackCount() const { return sql(usb(), "SELECT count(*) FROM Track"); }
};

TEST_F(PackingConfinementTest, ALinkOutOfTheDriveOnTheWayToATargetRefusesTheTrack)
{
    // The drive's library made by a first packing.
    ASSERT_EQ(pack({ "--files", makeSong("src/first.mp3", "First", "One") }).exitCode, 0);
    const QString outside = folder.file("outside");
    const QString linked = makeSong("src/linked.mp3", "Linked", "Away");
    for (const char* below : { "", "/Linked", "/Linked/Away" }) {
        SCOPED_TRACE(std::string("Music") + below);
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString link = music(usb()) + below;
        QDir().mkpath(QFileInfo(link).path());
        // The music folder keeps its first track: it moves outside with the link.
        if (QString(below).isEmpty()) {
            ASSERT_TRUE(QDir().rename(link, folder.file("kept")));
        }
        ASSERT_TRUE(QFile::link(outside, link));

        const PackRun run = pack({ "--files", linked });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.status(), "Failed");
        EXPECT_EQ(run.result(), 3);
        EXPECT_TRUE(run.errorMessage().contains("leaves the drive")) << run.errorMessage().toStdString();
        EXPECT_TRUE(filesBelow(outside).isEmpty()) << filesBelow(outside).join(", ").toStdString();
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track WHERE filename = 'linked.mp3'"), "0");

        ASSERT_TRUE(QFile::remove(link));
        if (QString(below).isEmpty()) {
            ASSERT_TRUE(QDir().rename(folder.file("kept"), link));
        }
    }
    // Without the links the track goes where it belongs.
    const PackRun run = pack({ "--files", linked });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(music(usb()) + "/Linked/Away/linked.mp3"));
}

TEST_F(PackingConfinementTest, TheDrivesOwnLibraryFilesAndFilesOfNoAudioTypeAreNoSources)
{
    const QString song = makeSong("src/song.mp3", "Band", "Disc");
    ASSERT_EQ(pack({ "--files", song }).exitCode, 0);
    QFile notes(folder.file("src/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a track");
    notes.close();
    QFile onDrive(usb() + "/loose.bin");
    ASSERT_TRUE(onDrive.open(QIODevice::WriteOnly));
    onDrive.write("not a track either");
    onDrive.close();
    const QString other = makeSong("src/other.mp3", "Band", "Disc", 1.0, 600);

    struct Case {
        QString source;
        const char* reason;
    };
    for (const Case& c : { Case { library(usb()) + "/m.db", "is a file of the library" },
             Case { library(usb()) + "/p.db", "is a file of the library" },
             Case { folder.file("src/notes.txt"), "no audio file" }, Case { usb() + "/loose.bin", "no audio file" } }) {
        SCOPED_TRACE(c.source.toStdString());
        const PackRun run = pack({ "--files", c.source, other });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.status(), "Failed");
        EXPECT_EQ(run.result(), 3);
        EXPECT_TRUE(run.errorMessage().contains(c.reason)) << run.errorMessage().toStdString();
        // The other file is packed; the refused one is no track.
        EXPECT_EQ(trackCount(), "2");
        EXPECT_EQ(sql(usb(), "SELECT count(*) FROM Track WHERE filename = 'other.mp3'"), "1");
    }
    EXPECT_EQ(sql(usb(), "PRAGMA integrity_check"), "ok");
}

TEST_F(PackingConfinementTest, TwoPackingsOntoOneDriveAtOnceRunOneAfterTheOther)
{
    const QStringList first = songs("one", 8, "Band", "One");
    const QStringList second = songs("two", 8, "Band", "Two");
    // The drive's library made first, so that both runs find it.
    ASSERT_EQ(pack({ "--files", first.front() }).exitCode, 0);
    QList<QProcess*> runs;
    for (const QStringList& files : { first, second }) {
        QStringList command = toolCommand(QStringList { "--files" } + files, usb());
        auto* tool = new QProcess;
        tool->start(command.takeFirst(), command);
        runs << tool;
    }
    for (QProcess* tool : runs) {
        ASSERT_TRUE(tool->waitForFinished(120000));
        const QJsonObject outcome = QJsonDocument::fromJson(tool->readAllStandardOutput()).object();
        EXPECT_EQ(tool->exitCode(), 0) << tool->readAllStandardError().toStdString();
        EXPECT_EQ(outcome.value("status").toString(), "Success");
        delete tool;
    }
    EXPECT_EQ(trackCount(), "16");
    // Every file once, each named by one record.
    const QStringList files = filesBelow(music(usb()));
    EXPECT_EQ(files.size(), 16) << files.join(", ").toStdString();
    for (const QString& path : sql(usb(), "SELECT path FROM Track").split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(QFileInfo::exists(library(usb()) + "/" + path)) << path.toStdString();
}

} // namespace
} // namespace packingtest
