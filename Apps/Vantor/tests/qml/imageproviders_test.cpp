// The album-art and file-icon image providers and their texture factory.

#include "testsupport/besideprogram.h"
#include "qml/VantorFileIconProvider.h"
#include "qml/VantorImageProvider.h"
#include "qml/VantorTextureFactory.h"

#include "audiofiles.h"
#include "librarianoptions.h"

#include "testsupport/pumpuntil.h"
#include "testsupport/tempfolder.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// The picture a provider made; null when it made none.
QImage pictureOf(QQuickTextureFactory* made)
{
    const std::unique_ptr<QQuickTextureFactory> factory(made);
    return factory ? factory->image() : QImage();
}

TEST(AlbumArtProvider, ReadsTheUniversalIdBeforeTheLastSlash)
{
    struct Case {
        const char* id;
        long long universalId;
    };
    const Case cases[] = {
        { "17", 17 },
        { "17/3fa9c0", 17 },
        { "a/b/17", 0 },
        { "x/17", 0 },
        { "", 0 },
        { "-5", 0 },
        { "4294967297/hash", 4294967297LL },
        { "99999999999999999999", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VantorImageProvider::universalIdOf(c.id), c.universalId) << c.id;
}

std::vector<unsigned char> pngBytes(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

TEST(AlbumArtProvider, DecodesOnlyPicturesTheLibraryWouldKeep)
{
    EXPECT_EQ(VantorImageProvider::decodeAlbumArt(pngBytes(QSize(30, 20))).size(), QSize(30, 20));
    EXPECT_TRUE(VantorImageProvider::decodeAlbumArt(pngBytes(QSize(8193, 2))).isNull()) << "refused from its header";
    EXPECT_TRUE(VantorImageProvider::decodeAlbumArt({ 1, 2, 3, 4 }).isNull());
    EXPECT_TRUE(VantorImageProvider::decodeAlbumArt({}).isNull());
}

TEST(AlbumArtProvider, WithoutALibrarianThereIsNoPicture)
{
    std::shared_ptr<librarian::Librarian> none;
    VantorImageProvider provider(none);
    QSize size;
    EXPECT_EQ(provider.requestTexture("1", &size, QSize(32, 32)), nullptr);
}

// A library in a folder, filled by the developer tool as a user's would be.
class LibraryArtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.path()).mkpath("Library"));
        ASSERT_TRUE(QDir(folder.path()).mkpath("Drives"));
    }

    void refresh(const QString& file)
    {
        QProcess tool;
        tool.start(testsupport::besideProgram(ULVO_LIBJOBS_TOOL_PATH),
            { "--create", "--library", folder.file("Library"), "--device-roots", folder.file("Drives"), "refresh",
                file });
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    std::shared_ptr<librarian::Librarian> open()
    {
        return tools::openLibrarian({ folder.file("Library"), folder.file("Drives"), "show", {} });
    }

    const testsupport::TempFolder folder;
};

TEST_F(LibraryArtTest, TheArtOfARefreshedTrackComesBack)
{
    const QString song = folder.file("covered.mp3");
    ASSERT_TRUE(libjobstest::makeMp3(song, { "title=Covered" }, true));
    refresh(song);
    std::shared_ptr<librarian::Librarian> librarian = open();
    ASSERT_TRUE(librarian);
    const auto track = librarian->findTrackByPath(QDir::cleanPath(song).toStdString());
    ASSERT_TRUE(track);
    ASSERT_TRUE(track->hasAlbumArt());

    VantorImageProvider provider(librarian);
    QSize size(-1, -1);
    const QString id
        = QString("%1/%2").arg(track->getUniversalId()).arg(QString::fromStdString(track->getAlbumArtHash()));
    const QImage art = pictureOf(provider.requestTexture(id, &size, QSize(16, 16)));
    ASSERT_FALSE(art.isNull());
    EXPECT_EQ(size, art.size());
    // The cover is dark cyan.
    const QColor middle = art.pixelColor(art.width() / 2, art.height() / 2);
    EXPECT_NEAR(middle.red(), QColor(Qt::darkCyan).red(), 12);
    EXPECT_NEAR(middle.green(), QColor(Qt::darkCyan).green(), 12);
    EXPECT_NEAR(middle.blue(), QColor(Qt::darkCyan).blue(), 12);

    // The same through an Image element of the real engine (status 1: Ready, 3: Error).
    QQmlEngine engine;
    engine.addImageProvider("vantor", new VantorImageProvider(librarian));
    QQmlComponent component(&engine);
    component.setData(QString("import QtQuick 2.15\nImage { source: 'image://vantor/%1'; sourceSize: Qt.size(32, 32) }")
                          .arg(track->getUniversalId())
                          .toUtf8(),
        QUrl());
    const std::unique_ptr<QObject> image(component.create());
    ASSERT_TRUE(image) << component.errorString().toStdString();
    // Loaded on the engine's image thread.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const int status = image->property("status").toInt();
        return status == 1 || status == 3;
    }));
    EXPECT_EQ(image->property("status").toInt(), 1);
    EXPECT_EQ(image->property("implicitWidth").toReal(), 32);
}

TEST_F(LibraryArtTest, MissingArtIsBlackOfTheRequestedSize)
{
    const QString song = folder.file("plain.mp3");
    ASSERT_TRUE(libjobstest::makeMp3(song, { "title=Plain" }));
    refresh(song);
    std::shared_ptr<librarian::Librarian> librarian = open();
    ASSERT_TRUE(librarian);
    const auto track = librarian->findTrackByPath(QDir::cleanPath(song).toStdString());
    ASSERT_TRUE(track);
    VantorImageProvider provider(librarian);

    for (const QString& id : { QString::number(track->getUniversalId()), QString("nonsense/hash") }) {
        QSize size(7, 7);
        const QImage black = pictureOf(provider.requestTexture(id, &size, QSize(24, 12)));
        EXPECT_EQ(black.size(), QSize(24, 12)) << id.toStdString();
        EXPECT_EQ(black.pixelColor(3, 3), QColor(Qt::black)) << id.toStdString();
        EXPECT_EQ(size, QSize(7, 7)) << "left as it was";
    }
    QSize size;
    EXPECT_TRUE(pictureOf(provider.requestTexture("nonsense", &size, QSize(-1, -1))).isNull())
        << "no requested size: an empty picture";
}

TEST(FileIconProvider, IconsReport64By64)
{
    const testsupport::TempFolder folder;
    VantorFileIconProvider provider;

    QSize size;
    const QImage natural = pictureOf(provider.requestTexture(folder.path(), &size, QSize(-1, -1)));
    EXPECT_EQ(size, QSize(64, 64));
    EXPECT_EQ(natural.size(), QSize(64, 64));
    EXPECT_EQ(natural.format(), QImage::Format_ARGB32);

    size = QSize();
    const QImage small = pictureOf(provider.requestTexture(folder.path(), &size, QSize(16, 16)));
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(size, QSize(64, 64));

    EXPECT_EQ(provider.requestTexture(folder.file("not there"), &size, QSize(16, 16)), nullptr);
}

TEST(TextureFactory, ReportsTheRequestedSizeAtThreeBytesAPixel)
{
    const QImage image(40, 20, QImage::Format_ARGB32);
    const VantorTextureFactory requested(image, QSize(10, 10));
    EXPECT_EQ(requested.textureSize(), QSize(10, 10));
    EXPECT_EQ(requested.textureByteCount(), 300);
    const VantorTextureFactory natural(image, QSize(-1, 5));
    EXPECT_EQ(natural.textureSize(), QSize(40, 20));
    EXPECT_EQ(natural.textureByteCount(), 2400);
    EXPECT_EQ(natural.image().size(), QSize(40, 20));
}

} // namespace
