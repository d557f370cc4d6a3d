// The zone player's background load: tracks made by sox, a corrupt file, and
// network files at and above the size limit (sparse files served from a
// folder as a peer would).
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "engine/mixer/zoneplayercontroller.h"
#include "playback/deck/source/directaccesssource.h"

#include "trackdata/readers/fileformats.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const QString kPeerPrefix = QStringLiteral("net://peer/share/");

struct ZoneLoadTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString soxTrack(const QString& name, int frames)
    {
        const QString path = folder.filePath(name);
        QProcess sox;
        sox.start(QStringLiteral("sox"),
            { QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-n"), QStringLiteral("-c"),
                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("24"), path, QStringLiteral("synth"),
                QString::number(frames) + QLatin1Char('s'), QStringLiteral("sine"), QStringLiteral("220") });
        EXPECT_TRUE(sox.waitForFinished(60000) && sox.exitCode() == 0) << sox.readAllStandardError().toStdString();
        return path;
    }

    bool makeSparse(const QString& name, qint64 size)
    {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.resize(size);
    }

    ZonePlayerController::NetworkFileSize folderPeer() const
    {
        return [folder = folder.path()](const QString& path) -> std::optional<qint64> {
            if (!path.startsWith(kPeerPrefix))
                return std::nullopt;
            QFile file(folder + QLatin1Char('/') + path.mid(kPeerPrefix.size()));
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            return file.size();
        };
    }

    QTemporaryDir folder;
    std::shared_ptr<ulvoFileFormats> formats = std::make_shared<ulvoFileFormats>();
};

} // namespace

TEST_F(ZoneLoadTest, ATrackLoadsWithItsLengthAndGeneration)
{
    const QString path = soxTrack(QStringLiteral("one.wav"), 22050);
    const ZonePlayerControllerLoadResult result = ZonePlayerController::loadTrackAsynchonously(path, formats, 7);
    EXPECT_TRUE(result.loaded);
    EXPECT_EQ(result.path, path);
    EXPECT_EQ(result.generation, 7u);
    ASSERT_TRUE(result.source);
    EXPECT_EQ(result.source->getTotalLength(), 22050);
}

TEST_F(ZoneLoadTest, AFileNoReaderOpensLoadsAsAnEmptySource)
{
    QFile corrupt(folder.filePath(QStringLiteral("corrupt.wav")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24);
    corrupt.close();
    for (const QString& path : { corrupt.fileName(), folder.filePath(QStringLiteral("missing.wav")) }) {
        SCOPED_TRACE(path.toStdString());
        const ZonePlayerControllerLoadResult result = ZonePlayerController::loadTrackAsynchonously(path, formats);
        EXPECT_TRUE(result.loaded);
        ASSERT_TRUE(result.source);
        EXPECT_EQ(result.source->getTotalLength(), 0);
    }
}

TEST_F(ZoneLoadTest, NetworkFilesAboveTheLimitAreRefused)
{
    const qint64 limit = TrackDeckControlLoadWorker::kMaxFileSizeForNetworkFiles;
    ASSERT_EQ(limit, 250000000);
    ASSERT_TRUE(makeSparse(QStringLiteral("limit.wav"), limit));
    ASSERT_TRUE(makeSparse(QStringLiteral("over.wav"), limit + 1));
    struct Row {
        QString name;
        bool loaded;
    };
    const Row rows[] = {
        { QStringLiteral("limit.wav"), true },
        { QStringLiteral("over.wav"), false },
        { QStringLiteral("missing.wav"), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const ZonePlayerControllerLoadResult result
            = ZonePlayerController::loadTrackAsynchonously(kPeerPrefix + row.name, formats, 3, folderPeer());
        EXPECT_EQ(result.loaded, row.loaded);
        EXPECT_EQ(result.path, kPeerPrefix + row.name);
        EXPECT_EQ(result.generation, 3u);
        EXPECT_EQ(bool(result.source), row.loaded);
    }
    // Local files have no size limit.
    const ZonePlayerControllerLoadResult local
        = ZonePlayerController::loadTrackAsynchonously(folder.filePath(QStringLiteral("over.wav")), formats);
    EXPECT_TRUE(local.loaded);
}

TEST_F(ZoneLoadTest, WithoutARegistryTheSourceIsEmpty)
{
    const ZonePlayerControllerLoadResult result
        = ZonePlayerController::loadTrackAsynchonously(soxTrack(QStringLiteral("two.wav"), 100), nullptr);
    EXPECT_TRUE(result.loaded);
    ASSERT_TRUE(result.source);
    EXPECT_EQ(result.source->getTotalLength(), 0);
}
