// The SVG items as QML engines load the plug-in, drawn with OpenGL (run
// under scripts/with-xvfb; without OpenGL every case skips): icons against
// Qt SVG's raster of the same file through qmlshot, restyling through
// ULVOSvgNode, and the cache folder a run leaves behind for the next.
#include "testsupport/besideprogram.h"
#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace
{

bool haveOpenGL()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    return context.create() && context.makeCurrent(&surface);
}

#define REQUIRE_GL()                                                                                                   \
    if (!haveOpenGL())                                                                                                 \
    GTEST_SKIP() << "no OpenGL on this platform (run under scripts/with-xvfb)"

QString svg(const char* name)
{
    return QUrl::fromLocalFile(testsupport::besideProgram(QUICK_SVG_DIR) + QLatin1Char('/') + QLatin1String(name))
        .toString();
}

// "SVG(name)" in a document becomes the file URL of the test file.
QByteArray withSvgUrls(QByteArray qml)
{
    for (const char* name : { "square", "icon", "two", "group", "defs", "linear", "radial", "stroke" })
        qml.replace(QByteArray("SVG(") + name + ")", '"' + svg((QByteArray(name) + ".svg").constData()).toUtf8() + '"');
    return qml;
}

bool writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The folder of the scenes' cache folders, removed at the end of the run.
// Qt's shader cache keeps the first cache folder it sees for the whole run
// and writes there again after that scene's folder is gone.
const QTemporaryDir& sceneFolders()
{
    static const QTemporaryDir folders;
    return folders;
}

// A shown view of a document over black, in a cache folder of its own.
class Scene
{
public:
    explicit Scene(const QByteArray& qml)
    {
        qputenv("XDG_CACHE_HOME", m_folder.path().toUtf8());
        const QString file = m_folder.filePath(QStringLiteral("scene.qml"));
        EXPECT_TRUE(writeFile(file, "import QtQuick 2.15\nimport ulvoQuick 1.0\n" + withSvgUrls(qml)));
        m_view.engine()->addImportPath(testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR));
        m_view.setColor(Qt::black);
        QObject::connect(&m_view, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        m_view.setSource(QUrl::fromLocalFile(file));
        if (!m_view.rootObject()) {
            ADD_FAILURE() << "the scene did not load";
            return;
        }
        m_view.resize(int(m_view.rootObject()->width()), int(m_view.rootObject()->height()));
        m_view.show();
        EXPECT_TRUE(settle());
    }

    QObject* root() const { return m_view.rootObject(); }
    template <class T = QObject> T* find(const char* name) const
    {
        return root() ? root()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // A frame after the events now queued (queued updates from the render thread included).
    bool settle()
    {
        const int target = m_frames + 2;
        return testsupport::waitUntil([&] {
            QCoreApplication::processEvents();
            m_view.update();
            return m_view.isExposed() && m_frames >= target;
        });
    }
    QImage grab() { return m_view.grabWindow().convertToFormat(QImage::Format_ARGB32); }
    // Waits until the pixel at (x, y) is within 12 of `colour` in every channel.
    bool pixelBecomes(int x, int y, const QColor& colour)
    {
        return testsupport::waitUntil([&] {
            QCoreApplication::processEvents();
            return near(grab().pixelColor(x, y), colour, 12);
        });
    }
    static bool near(const QColor& a, const QColor& b, int tolerance)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
            && std::abs(a.blue() - b.blue()) <= tolerance;
    }

private:
    QTemporaryDir m_folder { sceneFolders().filePath(QStringLiteral("scene-XXXXXX")) };
    QQuickView m_view;
    int m_frames = 0;
};

std::string describe(const QColor& c)
{
    return c.name().toStdString();
}

#define EXPECT_PIXEL(scene, x, y, colour)                                                                              \
    EXPECT_TRUE((scene).pixelBecomes(x, y, colour))                                                                    \
        << "pixel (" << (x) << ", " << (y) << ") is " << describe((scene).grab().pixelColor(x, y)) << ", not "         \
        << describe(colour)

struct RunResult {
    int status = -1;
    QString output;
};

RunResult run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}

QProcessEnvironment environmentWithCache(const QString& cacheHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    environment.insert(QStringLiteral("QSG_RENDER_LOOP"), QStringLiteral("basic"));
    return environment;
}

// qmlshot of a 100 x 50 item showing `file`, over black.
RunResult shoot(const QString& folder, const char* file, const QString& output, const QProcessEnvironment& environment)
{
    const QString qml = folder + QStringLiteral("/shot.qml");
    if (!writeFile(qml,
            withSvgUrls(QByteArray("import QtQuick 2.15\nimport ulvoQuick 1.0\nRectangle { width: 100; height: 50; "
                                   "color: \"black\"; ULVOSvgItem { anchors.fill: parent; source: SVG(")
                + file + ") } }")))
        return {};
    return run(testsupport::besideProgram(QMLSHOT_PATH),
        { QStringLiteral("shot"), QStringLiteral("--import"), testsupport::besideProgram(ULVO_QUICK_IMPORT_DIR),
            QStringLiteral("--size"), QStringLiteral("100x50"), output, qml },
        environment);
}

} // namespace

TEST(SvgItemShot, IconsLookAsQtSvgDrawsThem)
{
    REQUIRE_GL();
    // At most 2 % of the pixels may differ by more than the threshold. Edges
    // are antialiased from the field, not by coverage, and gradient shapes
    // reach a little further out: curves and gradients are judged on what
    // lies off their edge pixels.
    const struct {
        const char* name;
        const char* threshold;
    } icons[] = {
        { "square", "32" },
        { "icon", "64" },
        // An off-centre linear gradient in user units, a radial one in
        // bounding-box units.
        { "linear", "64" },
        { "radial", "64" },
    };
    for (const auto& icon : icons) {
        const char* name = icon.name;
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        const QString shot = folder.filePath(QStringLiteral("shot.png"));
        const RunResult shotRun = shoot(folder.path(), name, shot, environmentWithCache(folder.path()));
        ASSERT_EQ(shotRun.status, 0) << shotRun.output.toStdString();
        ASSERT_TRUE(shotRun.output.contains(QLatin1String("graphics: OpenGL"))) << shotRun.output.toStdString();

        QImage reference(100, 50, QImage::Format_ARGB32);
        reference.fill(Qt::black);
        QSvgRenderer renderer(testsupport::besideProgram(QUICK_SVG_DIR) + QLatin1Char('/') + QLatin1String(name)
            + QStringLiteral(".svg"));
        ASSERT_TRUE(renderer.isValid());
        {
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, 100, 50));
        }
        const QString raster = folder.filePath(QStringLiteral("raster.png"));
        ASSERT_TRUE(reference.save(raster));
        const RunResult diff = run(testsupport::besideProgram(QMLSHOT_PATH),
            { QStringLiteral("diff"), shot, raster, QStringLiteral("--threshold"), QLatin1String(icon.threshold),
                QStringLiteral("--max-fraction"), QStringLiteral("0.02") },
            QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(diff.status, 0) << diff.output.toStdString();
    }
}

TEST(SvgItemShot, TheCacheFolderOutlivesTheRunAndFeedsTheNext)
{
    REQUIRE_GL();
    QTemporaryDir folder;
    const QProcessEnvironment environment = environmentWithCache(folder.filePath(QStringLiteral("cache")));
    const QString shot = folder.filePath(QStringLiteral("shot.png"));
    const RunResult first = shoot(folder.path(), "icon", shot, environment);
    ASSERT_EQ(first.status, 0) << first.output.toStdString();
    EXPECT_TRUE(first.output.contains(QLatin1String("Creating texture for"))) << first.output.toStdString();

    QString cacheFolder;
    QDirIterator it(folder.filePath(QStringLiteral("cache")), { QStringLiteral("cache.dscr") }, QDir::Files,
        QDirIterator::Subdirectories);
    if (it.hasNext())
        cacheFolder = QFileInfo(it.next()).path();
    ASSERT_FALSE(cacheFolder.isEmpty()) << "no cache.dscr after the run";
    EXPECT_TRUE(cacheFolder.endsWith(QLatin1String("/SvgCache"))) << cacheFolder.toStdString();
    const QStringList firstImages = QDir(cacheFolder).entryList({ QStringLiteral("*.png") }, QDir::Files);
    EXPECT_FALSE(firstImages.isEmpty());
    ASSERT_TRUE(writeFile(cacheFolder + QStringLiteral("/foreign.txt"), "mine"));

    const QString again = folder.filePath(QStringLiteral("again.png"));
    const RunResult second = shoot(folder.path(), "icon", again, environment);
    ASSERT_EQ(second.status, 0) << second.output.toStdString();
    EXPECT_FALSE(second.output.contains(QLatin1String("Creating texture for"))) << second.output.toStdString();
    EXPECT_TRUE(QFile::exists(cacheFolder + QStringLiteral("/foreign.txt")));
    EXPECT_TRUE(QFile::exists(cacheFolder + QStringLiteral("/cache.dscr")));
    const QStringList secondImages = QDir(cacheFolder).entryList({ QStringLiteral("*.png") }, QDir::Files);
    EXPECT_EQ(secondImages.size(), firstImages.size()) << "the old atlas images are replaced, not kept beside";
    const RunResult same = run(testsupport::besideProgram(QMLSHOT_PATH), { QStringLiteral("diff"), shot, again },
        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(same.status, 0) << "fields read back draw what fields made did: " << same.output.toStdString();
}

TEST(SvgItem, SourceSizeAndNewTreesReachQml)
{
    REQUIRE_GL();
    Scene scene(R"(
Item {
    width: 240; height: 240
    property int trees: 0
    property int sources: 0
    ULVOSvgItem { objectName: "svg"; width: 240; height: 240; source: SVG(square)
        onNodesChanged: trees++; onSourceChanged: sources++ }
})");
    auto* item = scene.find<QQuickItem>("svg");
    ASSERT_TRUE(item);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return item->property("sourceSize").toSizeF() == QSizeF(24, 24);
    }));
    EXPECT_EQ(scene.root()->property("trees").toInt(), 1);
    EXPECT_PIXEL(scene, 120, 120, QColor(Qt::red));
    EXPECT_PIXEL(scene, 20, 120, QColor(Qt::black));

    // The same source again: told, not rebuilt; a new size: rescaled, not rebuilt.
    const int sources = scene.root()->property("sources").toInt();
    item->setProperty("source", item->property("source"));
    item->setWidth(120);
    ASSERT_TRUE(scene.settle());
    EXPECT_EQ(scene.root()->property("sources").toInt(), sources + 1);
    EXPECT_EQ(scene.root()->property("trees").toInt(), 1);
    EXPECT_PIXEL(scene, 110, 120, QColor(Qt::black));
    EXPECT_PIXEL(scene, 60, 120, QColor(Qt::red));
}

TEST(SvgNode, ABoundColourRecoloursOnlyItsElement)
{
    REQUIRE_GL();
    Scene scene(R"(
Item {
    width: 240; height: 240
    property color c: "blue"
    ULVOSvgItem { anchors.fill: parent; source: SVG(two)
        ULVOSvgNode { objectName: "a"; nodeId: "a"; fillColor: c }
        ULVOSvgNode { objectName: "b"; nodeId: "b" } }
})");
    EXPECT_PIXEL(scene, 60, 120, QColor(Qt::blue));
    EXPECT_PIXEL(scene, 180, 120, QColor(Qt::green));
    // Never set: the document's colour, read at the first update.
    EXPECT_EQ(scene.find("b")->property("fillColor").value<QColor>(), QColor(Qt::green));
    EXPECT_EQ(scene.find("b")->property("boundingBox").toRectF(), QRectF(12, 0, 12, 24));
    scene.root()->setProperty("c", QColor(Qt::white));
    EXPECT_PIXEL(scene, 60, 120, QColor(Qt::white));
    EXPECT_PIXEL(scene, 180, 120, QColor(Qt::green));
}

TEST(SvgNode, OpacityVisibilityAndTranslucentColours)
{
    REQUIRE_GL();
    const struct {
        const char* node;
        QColor left;
    } cases[] = {
        // Half inside half: a quarter.
        { R"(ULVOSvgNode { nodeId: "a"; opacity: 0.5 })", QColor(64, 0, 0) },
        { R"(ULVOSvgNode { nodeId: "a"; visible: false })", QColor(Qt::black) },
        { R"(ULVOSvgNode { nodeId: "a"; opacity: 0 })", QColor(Qt::black) },
        // A colour with alpha is blended, not brightened.
        { R"(ULVOSvgNode { nodeId: "a"; fillColor: "#80ff0000" })", QColor(64, 0, 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        Scene scene(QByteArray("Item { width: 240; height: 240; Item { anchors.fill: parent; opacity: 0.5\n"
                               "ULVOSvgItem { anchors.fill: parent; source: SVG(two)\n")
            + c.node + " } } }");
        EXPECT_PIXEL(scene, 60, 120, c.left);
        EXPECT_PIXEL(scene, 180, 120, QColor(0, 128, 0));
    }
}

TEST(SvgNode, GroupsPassTheirFillAndTakeTheItemsTransform)
{
    REQUIRE_GL();
    Scene scene(R"(
Item {
    width: 240; height: 240
    ULVOSvgItem { anchors.fill: parent; source: SVG(group)
        ULVOSvgNode { objectName: "group"; nodeId: "group" } }
})");
    EXPECT_PIXEL(scene, 60, 120, QColor(Qt::blue));
    // No fill of its own inside a red group: red.
    EXPECT_PIXEL(scene, 180, 120, QColor(Qt::red));
    // Position acts in document units, inside the element's own transform.
    scene.find<QQuickItem>("group")->setX(6);
    EXPECT_PIXEL(scene, 30, 120, QColor(Qt::black));
    EXPECT_PIXEL(scene, 90, 120, QColor(Qt::blue));
    EXPECT_PIXEL(scene, 200, 120, QColor(Qt::red));
}

TEST(SvgNode, RotationTurnsAboutTheElementsOrigin)
{
    REQUIRE_GL();
    Scene scene(R"(
Item {
    width: 240; height: 240
    ULVOSvgItem { anchors.fill: parent; source: SVG(two)
        ULVOSvgNode { nodeId: "a"; rotation: 90 } }
})");
    // A turn by 90 degrees about (0, 0) takes the left rectangle off to the left.
    EXPECT_PIXEL(scene, 60, 120, QColor(Qt::black));
    EXPECT_PIXEL(scene, 180, 120, QColor(Qt::green));
}

TEST(SvgItem, DefsAreNeitherDrawnNorNamed)
{
    REQUIRE_GL();
    Scene scene(R"(
Item {
    width: 240; height: 240
    ULVOSvgItem { anchors.fill: parent; source: SVG(defs)
        ULVOSvgNode { objectName: "hidden"; nodeId: "hidden" }
        ULVOSvgNode { objectName: "shown"; nodeId: "shown" } }
})");
    EXPECT_PIXEL(scene, 60, 60, QColor(Qt::red));
    EXPECT_PIXEL(scene, 180, 180, QColor(Qt::black));
    EXPECT_EQ(scene.find("shown")->property("boundingBox").toRectF(), QRectF(0, 0, 12, 12));
    EXPECT_EQ(scene.find("hidden")->property("boundingBox").toRectF(), QRectF());
    EXPECT_EQ(scene.find("hidden")->property("fillColor").value<QColor>(), QColor(Qt::transparent));
}

TEST(SvgNode, StrokeGeometryFromQmlRestrokes)
{
    REQUIRE_GL();
    Scene scene(R"(
Item {
    width: 240; height: 240
    ULVOSvgItem { anchors.fill: parent; source: SVG(stroke)
        ULVOSvgNode { objectName: "box"; nodeId: "box" } }
})");
    // A 1-unit stroke on x = 6: from 5.5 to 6.5.
    EXPECT_PIXEL(scene, 60, 120, QColor(Qt::white));
    EXPECT_PIXEL(scene, 45, 120, QColor(Qt::black));
    QObject* stroke = scene.find("box")->property("stroke").value<QObject*>();
    ASSERT_TRUE(stroke);
    EXPECT_DOUBLE_EQ(stroke->property("width").toDouble(), 1.0);
    stroke->setProperty("width", 4.0);
    EXPECT_PIXEL(scene, 45, 120, QColor(Qt::white));
    EXPECT_PIXEL(scene, 35, 120, QColor(Qt::black));
    // A colour for the stroke alone.
    scene.find("box")->setProperty("strokeColor", QColor(Qt::red));
    EXPECT_PIXEL(scene, 45, 120, QColor(Qt::red));
}
