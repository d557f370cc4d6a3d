// The SVG cache on a real GL context: one field per distinct path, a second
// atlas after 49 fields, and the folder it keeps between runs, read back
// with bad entries skipped.
#include "ulvosvgcache.h"
#include "ulvosvgpathcodec.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTemporaryDir>

#include <memory>

namespace
{

class GlContext
{
public:
    GlContext()
    {
        m_surface.create();
        m_current = m_context.create() && m_context.makeCurrent(&m_surface);
    }
    ~GlContext()
    {
        if (m_current)
            m_context.doneCurrent();
    }
    bool isCurrent() const { return m_current; }

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    bool m_current = false;
};

#define REQUIRE_GL(gl)                                                                                                 \
    if (!(gl).isCurrent())                                                                                             \
    GTEST_SKIP() << "no OpenGL on this platform (run under scripts/with-xvfb)"

QPainterPath shape(int n)
{
    QPainterPath path;
    path.addRect(0, 0, 10 + n, 10);
    return path;
}

ulvo::refptr<ulvoSvgCache> makeCache(const QString& folder)
{
    ulvo::refptr<ulvoSvgCache> cache(new ulvoSvgCache);
    cache->setShippedFolder(QString());
    cache->setCacheFolder(folder);
    return cache;
}

QJsonObject descriptorOf(const QString& folder)
{
    QFile file(folder + QStringLiteral("/cache.dscr"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeDescriptor(const QString& folder, const QJsonObject& root)
{
    QFile file(folder + QStringLiteral("/cache.dscr"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(file.write(QJsonDocument(root).toJson()), 0);
}

} // namespace

TEST(SvgCache, OneFieldPerPathAndASecondAtlasForTheFiftieth)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QTemporaryDir folder;
    testsupport::LogCapture log;
    const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
    std::vector<ulvoSubTexture*> textures;
    for (int n = 0; n < 50; ++n)
        textures.push_back(static_cast<ulvoSubTexture*>(cache->get(shape(n))));
    EXPECT_EQ(log.count(QStringLiteral("Creating texture for")), 50);
    EXPECT_EQ(log.count(QStringLiteral("Generation took:")), 50);
    EXPECT_EQ(cache->get(shape(3)), textures[3]) << "the same path again";
    EXPECT_EQ(log.count(QStringLiteral("Creating texture for")), 50);
    EXPECT_EQ(textures[48]->atlas(), textures[0]->atlas());
    EXPECT_NE(textures[49]->atlas(), textures[0]->atlas());
    EXPECT_EQ(textures[49]->rect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(textures[1]->filtering(), QSGTexture::Linear);
}

TEST(SvgCache, FolderIsKeptBetweenRunsAndForeignFilesSurvive)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QTemporaryDir folder;
    {
        QFile foreign(folder.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    }
    {
        const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
        for (int n = 0; n < 50; ++n)
            ASSERT_TRUE(cache->get(shape(n)));
        cache->writeCache();
    }
    QStringList files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 4) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("cache.dscr")));
    EXPECT_TRUE(files.contains(QStringLiteral("notes.txt")));
    const QJsonArray textures = descriptorOf(folder.path()).value(QLatin1String("Textures")).toArray();
    EXPECT_EQ(textures.size(), 50);

    testsupport::LogCapture log;
    {
        const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
        for (int n = 0; n < 50; ++n)
            ASSERT_TRUE(cache->get(shape(n)));
        EXPECT_EQ(log.count(QStringLiteral("Creating texture for")), 0) << "a rerun makes no field";
        EXPECT_EQ(cache->textureCount(), 50);
    }
    // The rerun wrote the cache again: new atlas files, the old ones removed.
    files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 4) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("notes.txt")));
}

TEST(SvgCache, FieldsMadeAtRunTimeStayOutOfTheFolder)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QTemporaryDir folder;
    {
        const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
        ASSERT_TRUE(cache->get(shape(0)));
        ASSERT_TRUE(cache->get(shape(1), false));
        ASSERT_TRUE(cache->get(shape(2), false));
        // Asked for again from a document: kept after all.
        ASSERT_TRUE(cache->get(shape(2)));
        EXPECT_EQ(cache->textureCount(), 3);
        cache->writeCache();
    }
    EXPECT_EQ(descriptorOf(folder.path()).value(QLatin1String("Textures")).toArray().size(), 2);
    const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
    cache->loadCache();
    EXPECT_EQ(cache->textureCount(), 2);

    // Only run-time fields: nothing new to write.
    QTemporaryDir other;
    {
        const ulvo::refptr<ulvoSvgCache> runTime = makeCache(other.path());
        ASSERT_TRUE(runTime->get(shape(3), false));
        runTime->writeCache();
    }
    EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("cache.dscr"))));
}

TEST(SvgCache, BadEntriesAreSkippedWithWarnings)
{
    GlContext gl;
    REQUIRE_GL(gl);
    QTemporaryDir folder;
    {
        const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
        for (int n = 0; n < 6; ++n)
            ASSERT_TRUE(cache->get(shape(n)));
        cache->writeCache();
    }
    QJsonObject root = descriptorOf(folder.path());
    QJsonArray textures = root.value(QLatin1String("Textures")).toArray();
    ASSERT_EQ(textures.size(), 6);
    const auto changed = [&](int index, const std::function<void(QJsonObject&)>& change) {
        QJsonObject entry = textures[index].toObject();
        change(entry);
        textures[index] = entry;
    };
    changed(0, [](QJsonObject& e) {
        QByteArray bytes = svgpath::encode(shape(0));
        bytes[0] = 0x7f;
        bytes[1] = bytes[2] = bytes[3] = char(0xff);
        e[QStringLiteral("hash")] = QString::fromLatin1(bytes.toBase64());
    });
    changed(1, [](QJsonObject& e) {
        e[QStringLiteral("sub-rect")] = QJsonObject { { QStringLiteral("x"), 1000 }, { QStringLiteral("y"), 0 },
            { QStringLiteral("width"), 128 }, { QStringLiteral("height"), 128 } };
    });
    changed(2, [](QJsonObject& e) { e[QStringLiteral("atlas-id")] = QUuid::createUuid().toString(); });
    changed(3, [](QJsonObject& e) { e[QStringLiteral("atlas-id")] = QStringLiteral("../../escape"); });
    root[QStringLiteral("Textures")] = textures;
    writeDescriptor(folder.path(), root);

    testsupport::LogCapture log;
    const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder.path());
    ASSERT_TRUE(cache->get(shape(5)));
    EXPECT_EQ(cache->textureCount(), 2) << "entries 4 and 5 load";
    EXPECT_EQ(log.count(QStringLiteral("Creating texture for")), 0);
    EXPECT_GE(log.count(QStringLiteral("Skipping cache entr")), 4) << log.captured().join('\n').toStdString();

    QFile::remove(folder.filePath(QStringLiteral("cache.dscr")));
    QFile notJson(folder.filePath(QStringLiteral("cache.dscr")));
    ASSERT_TRUE(notJson.open(QIODevice::WriteOnly));
    ASSERT_GT(notJson.write("not json"), 0);
    notJson.close();
    const ulvo::refptr<ulvoSvgCache> second = makeCache(folder.path());
    ASSERT_TRUE(second->get(shape(0)));
    EXPECT_EQ(second->textureCount(), 1);
    EXPECT_GE(log.count(QStringLiteral("holds no texture list")), 1);
}

TEST(SvgCache, EmptyOrRelativeFolderIsNeverWritten)
{
    GlContext gl;
    REQUIRE_GL(gl);
    for (const QString& folder : { QString(), QStringLiteral("relative/SvgCache") }) {
        testsupport::LogCapture log;
        const ulvo::refptr<ulvoSvgCache> cache = makeCache(folder);
        ASSERT_TRUE(cache->get(shape(0)));
        cache->writeCache();
        EXPECT_FALSE(QFile::exists(QStringLiteral("cache.dscr")));
        EXPECT_FALSE(QFile::exists(QStringLiteral("relative")));
        EXPECT_GE(log.count(QStringLiteral("not an absolute folder")), 1);
    }
}
