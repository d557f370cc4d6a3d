// The plug-in with the program's deletion service: its module, root objects,
// helper items and mouse drag and drop, loaded as a QML engine loads it.
#include "testsupport/besideprogram.h"
#include "quicktestsupport.h"

#include "testsupport/logcapture.h"
#include "testsupport/tempfolder.h"
#include "ulvo/garbagecollection.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPluginLoader>
#include <QProcess>
#include <QQmlProperty>
#include <QQmlExtensionPlugin>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QValidator>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <mutex>

using namespace quicktest;

namespace
{

// The program publishes its collector before any engine exists.
class PluginEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        useSoftwareRenderer();
        m_garbage = std::make_unique<ulvo::GarbageCollection>(20);
        m_garbage->publishOn(QCoreApplication::instance());
    }
    void TearDown() override { m_garbage.reset(); }

private:
    std::unique_ptr<ulvo::GarbageCollection> m_garbage;
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

QObject* rootObjectOf(QQmlEngine& engine)
{
    return engine.rootContext()->contextProperty(QStringLiteral("ulvoQuickRoot")).value<QObject*>();
}

QQmlExtensionPlugin* pluginInstance()
{
    QPluginLoader loader(testsupport::besideProgram(ULVO_QUICK_PLUGIN_PATH));
    return qobject_cast<QQmlExtensionPlugin*>(loader.instance());
}

} // namespace

TEST(QuickModule, TheProgramDoesNotLinkThePlugin)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), { testsupport::besideProgram(SOLVANE_PATH) });
    ASSERT_TRUE(ldd.waitForFinished(60000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    EXPECT_TRUE(libraries.contains("libQt5Core")) << libraries.constData();
    EXPECT_FALSE(libraries.contains("ulvoQuick")) << libraries.constData();
}

TEST(QuickModule, EveryCreatableTypeIsMadeFromQml)
{
    const char* const documents[] = {
        "ULVOMouseArea {}",
        "ULVOFont {}",
        "ULVODoubleValidator {}",
        "ULVOSvgItem { ULVOSvgNode {} }",
        "ULVODropZoneEvent {}",
        "ULVODragHandler {}",
        "ULVODragZone {}",
        "ULVODropZone {}",
        "Item { Image { id: i } OpacityMask { source: i; maskSource: i } }",
    };
    auto engine = makeEngine();
    for (const char* document : documents) {
        QString errors;
        const auto object = create(*engine, document, &errors);
        EXPECT_TRUE(object) << document << ": " << errors.toStdString();
    }
}

TEST(QuickModule, UncreatableTypesSayWhy)
{
    const struct {
        const char* document;
        const char* reason;
    } cases[] = {
        { "ULVOMimeData {}", "Only returned!" },
        { "ULVODragHandlerEvent {}", "Needed by ULVODragHandler" },
        { "ULVOMouseEvent {}", "Needed by ULVOMouseArea" },
        { "ULVOStroke {}", "Used by ulvoSvgNodeItem" },
        { "ULVOGradient {}", "Used by ulvoSvgNodeItem" },
    };
    auto engine = makeEngine();
    for (const auto& c : cases) {
        QString errors;
        EXPECT_FALSE(create(*engine, c.document, &errors)) << c.document;
        EXPECT_TRUE(errors.contains(QLatin1String(c.reason))) << c.document << ": " << errors.toStdString();
    }
}

TEST(QuickModule, EachEngineGetsItsOwnRootAndConstants)
{
    auto first = makeEngine();
    auto second = makeEngine();
    ASSERT_TRUE(create(*first, "Item {}"));
    ASSERT_TRUE(create(*second, "Item {}"));
    QObject* firstRoot = rootObjectOf(*first);
    QObject* secondRoot = rootObjectOf(*second);
    ASSERT_TRUE(firstRoot && secondRoot);
    EXPECT_NE(firstRoot, secondRoot);
    EXPECT_EQ(firstRoot->parent(), first.get());
    EXPECT_EQ(secondRoot->parent(), second.get());
    EXPECT_EQ(first->importPathList().value(0), QStringLiteral("qrc:///Libs/ulvoQuick"));
    EXPECT_EQ(first->importPathList().value(1), QStringLiteral("qrc:///Libs/"));

    const struct {
        const char* name;
        const char* value;
    } states[] = {
        { "SwipeActionStateInactive", "INACTIVE" },
        { "SwipeActionStateActive", "ACTIVE" },
        { "SwipeActionStateShowsButton", "SHOWS_BUTTON" },
        { "SwipeActionStateReadyToCommit", "READY_TO_COMMIT" },
        { "SwipeActionStatePreCommit", "PRE_COMMIT" },
        { "SwipeActionStateCommitted", "COMMITTED" },
    };
    for (const auto& state : states)
        EXPECT_EQ(
            second->rootContext()->contextProperty(QLatin1String(state.name)).toString(), QLatin1String(state.value));
}

TEST(QuickModule, WrongModuleNamesAreRefusedWithoutThrowing)
{
    auto engine = makeEngine();
    ASSERT_TRUE(create(*engine, "Item {}"));
    QQmlExtensionPlugin* plugin = pluginInstance();
    ASSERT_TRUE(plugin);
    for (const char* uri : { "ulvoquick", "ulvoQuick2", static_cast<const char*>(nullptr) }) {
        QQmlEngine other;
        testsupport::LogCapture log;
        plugin->initializeEngine(&other, uri);
        EXPECT_FALSE(other.rootContext()->contextProperty(QStringLiteral("ulvoQuickRoot")).isValid());
        EXPECT_FALSE(other.importPathList().contains(QStringLiteral("qrc:///Libs/")));
        EXPECT_EQ(log.count(QStringLiteral("ulvo.quick: uri != ulvoQuick")), 1)
            << log.captured().join('\n').toStdString();
    }
}

TEST(QuickModule, ReleasedPluginObjectsAreDeletedOnTheGarbageThread)
{
    auto engine = makeEngine();
    ASSERT_TRUE(create(*engine, "Item {}"));
    QObject* cache = nullptr;
    ASSERT_TRUE(
        QMetaObject::invokeMethod(rootObjectOf(*engine), "svgTextureCacheObject", Q_RETURN_ARG(QObject*, cache)));
    ASSERT_TRUE(cache);
    std::mutex mutex;
    QString deletedOn;
    QObject::connect(
        cache, &QObject::destroyed, cache,
        [&] {
            const std::lock_guard<std::mutex> guard(mutex);
            deletedOn = QThread::currentThread()->objectName();
        },
        Qt::DirectConnection);
    engine.reset();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const std::lock_guard<std::mutex> guard(mutex);
        return !deletedOn.isEmpty();
    }));
    EXPECT_EQ(deletedOn, QStringLiteral("Garbage"));
}

// Mouse area

namespace
{

// As large as the offscreen screen, so that its centre lies in the window.
const QByteArray kMouseArea = R"(
Item {
    width: 800; height: 600
    property int moves: 0
    property int lastDelta: 0
    property int belowPresses: 0
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.RightButton; onPressed: belowPresses++ }
    ULVOMouseArea {
        objectName: "area"; anchors.fill: parent
        onMoved: { moves++; lastDelta = mouse.delta }
    }
})";

QPoint screenCentre(const QQuickWindow& window)
{
    const QRect geometry = window.screen()->geometry();
    return QPoint((geometry.left() + geometry.right()) / 2, (geometry.top() + geometry.bottom()) / 2);
}

} // namespace

TEST(QuickMouseArea, WarpingHidesTheCursorAndPutsItBackAtThePress)
{
    const struct {
        int mode;
        int axis;
        QPoint step;
        int moves;
        int delta;
    } cases[] = {
        { 2, 0, { 10, 0 }, 1, 10 }, // OnPressed, XAxis
        { 1, 0, { 7, 3 }, 1, 7 }, // OnMoved
        { 2, 1, { 12, 0 }, 0, 0 }, // YAxis ignores a horizontal move
        { 2, 1, { 0, -5 }, 1, -5 }, { 2, 2, { 4, 5 }, 1, 9 }, // XYAxis
    };
    for (const auto& c : cases) {
        View view(kMouseArea);
        QObject* area = view.find("area");
        ASSERT_TRUE(area);
        area->setProperty("hideCursor", c.mode);
        area->setProperty("dragAxis", c.axis);
        QQuickWindow& window = view.window();
        const QPoint press(50, 60);
        const QPoint globalPress = window.mapToGlobal(press);
        QTest::mouseMove(&window, press);
        QTest::mousePress(&window, Qt::LeftButton, {}, press);
        if (c.mode == 2) {
            EXPECT_EQ(QCursor::pos(), screenCentre(window));
            ASSERT_TRUE(QGuiApplication::overrideCursor());
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        } else {
            // The first move hides the cursor and goes to the centre.
            QTest::mouseMove(&window, press + QPoint(1, 1));
            EXPECT_EQ(QCursor::pos(), screenCentre(window));
        }
        const QPoint centre = window.mapFromGlobal(screenCentre(window));
        // The pointer moves as a user moves it; the area reads the cursor and puts it back.
        QCursor::setPos(screenCentre(window) + c.step);
        EXPECT_TRUE(processUntil([&] { return QCursor::pos() == screenCentre(window); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(view.root()->property("moves").toInt(), c.moves) << c.mode << " " << c.axis;
        EXPECT_EQ(view.root()->property("lastDelta").toInt(), c.delta);
        EXPECT_EQ(QCursor::pos(), screenCentre(window)) << "the cursor goes back to the anchor";
        QTest::mouseRelease(&window, Qt::LeftButton, {}, centre);
        EXPECT_EQ(QCursor::pos(), globalPress);
        EXPECT_FALSE(QGuiApplication::overrideCursor());
    }
}

TEST(QuickMouseArea, WithoutHidingItIsAPlainMouseArea)
{
    View view(kMouseArea);
    QQuickWindow& window = view.window();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&window, QPoint(60, 20));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_EQ(view.root()->property("moves").toInt(), 0);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(QuickMouseArea, ARightPressReachesTheItemBelow)
{
    View view(kMouseArea);
    view.find("area")->setProperty("hideCursor", 2);
    QTest::mousePress(&view.window(), Qt::RightButton, {}, QPoint(30, 30));
    QTest::mouseRelease(&view.window(), Qt::RightButton, {}, QPoint(30, 30));
    EXPECT_EQ(view.root()->property("belowPresses").toInt(), 1);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(QuickMouseArea, DestroyedWhilePressedShowsTheCursor)
{
    auto view = std::make_unique<View>(kMouseArea);
    view->find("area")->setProperty("hideCursor", 2);
    QTest::mousePress(&view->window(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    view.reset();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

// Buttons

TEST(QuickButton, AValueWrittenFromCppReplacesTheDefaults)
{
    // A translator of QML's own, as the state tree's are read: through their meta-objects.
    View view(R"(
Item {
    width: 80; height: 40
    QtObject { id: translator; objectName: "translator"; property bool editable: true; property bool state: false }
    QtObject { id: holder; property QtObject translator: translator }
    ULVOButton { objectName: "meta"; width: 40; height: 20; prop: holder }
    ULVOButton { objectName: "qml"; x: 40; width: 40; height: 20; prop: holder }
})");
    QObject* const translator = view.find("translator");
    QObject* const meta = view.find("meta");
    QObject* const qml = view.find("qml");
    ASSERT_TRUE(translator && meta && qml);
    ASSERT_TRUE(meta->property("enabled").toBool());
    ASSERT_TRUE(meta->setProperty("enabled", false));
    ASSERT_TRUE(meta->setProperty("hoverEnabled", true));
    ASSERT_TRUE(QQmlProperty::write(qml, QStringLiteral("hoverEnabled"), false));
    // The translator changes twice; the written values stay, the defaults of the rest follow.
    translator->setProperty("editable", false);
    translator->setProperty("editable", true);
    EXPECT_FALSE(meta->property("enabled").toBool());
    EXPECT_TRUE(meta->property("hoverEnabled").toBool());
    EXPECT_TRUE(qml->property("enabled").toBool());
    EXPECT_FALSE(qml->property("hoverEnabled").toBool());
}

// Font and validator

TEST(QuickFont, PointSizesAreScaledForTheScreen)
{
    auto engine = makeEngine();
    const auto font = create(*engine, "ULVOFont {}");
    ASSERT_TRUE(font);
    const double dpi = QGuiApplication::screens().first()->logicalDotsPerInchX();
    QSignalSpy changed(font.get(), SIGNAL(fontChanged()));
    font->setProperty("pointSizeF", 12.0);
    EXPECT_NEAR(font->property("pointSizeF").toDouble(), 12.0 * 96.0 / dpi, 1e-6);
    const QString family = font->property("family").toString();
    font->setProperty("family", family);
    EXPECT_EQ(changed.count(), 2) << "setting the same family still tells";
    font->setProperty("letterSpacing", 1.5);
    EXPECT_EQ(font->property("font").value<QFont>().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_GT(font->property("descent").toDouble(), 0.0);
}

// Run on an X server whose screen has 72 logical dots per inch (the test
// quick_font_72dpi); skipped elsewhere.
TEST(QuickFont, TwelvePointsAt72DpiAreSixteen)
{
    const double dpi = QGuiApplication::screens().first()->logicalDotsPerInchX();
    if (qEnvironmentVariableIsSet("ULVO_EXPECT_DPI"))
        ASSERT_EQ(dpi, qEnvironmentVariableIntValue("ULVO_EXPECT_DPI"));
    else if (dpi != 72)
        GTEST_SKIP() << "the screen does not have 72 logical dots per inch";
    auto engine = makeEngine();
    const auto font = create(*engine, "ULVOFont { pointSizeF: 12 }");
    ASSERT_TRUE(font);
    EXPECT_DOUBLE_EQ(font->property("pointSizeF").toDouble(), 16.0);
}

TEST(QuickDoubleValidator, CommaAndDotAreBothDecimalSeparators)
{
    const struct {
        const char* locale;
        const char* typed;
        const char* shown;
    } cases[] = {
        { "de_DE", "1.5", "1,5" },
        { "de_DE", "1,5", "1,5" },
        { "en_US", "1,5", "1.5" },
        { "en_US", "2.25", "2.25" },
    };
    auto engine = makeEngine();
    for (const auto& c : cases) {
        const auto object = create(*engine,
            QByteArray("ULVODoubleValidator { bottom: 0; top: 10; decimals: 2; locale: \"") + c.locale + "\" }");
        auto* validator = qobject_cast<QValidator*>(object.get());
        ASSERT_TRUE(validator);
        QString input = QString::fromLatin1(c.typed);
        int position = 0;
        EXPECT_EQ(validator->validate(input, position), QValidator::Acceptable) << c.locale << " " << c.typed;
        EXPECT_EQ(input, QLatin1String(c.shown));
    }
}

// Dialogs

TEST(QuickDialog, OpensClosesAndNeverDeletesContentTwice)
{
    View view(R"(
Item {
    width: 100; height: 100
    Component { id: content; Rectangle { signal close(); width: 80; height: 40 } }
    function make() { return content.createObject(null) }
})");
    QObject* root = rootObjectOf(view.engine());
    ASSERT_TRUE(root);
    const int windowsBefore = QGuiApplication::topLevelWindows().size();

    QVariant made;
    ASSERT_TRUE(QMetaObject::invokeMethod(view.root(), "make", Q_RETURN_ARG(QVariant, made)));
    QPointer<QQuickItem> first = qobject_cast<QQuickItem*>(made.value<QObject*>());
    ASSERT_TRUE(first);
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "openDialog", Q_ARG(QQuickItem*, first.data())));
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore + 1);
    EXPECT_EQ(first->window()->modality(), Qt::NonModal);
    EXPECT_EQ(first->window()->width(), 80);
    delete first.data(); // QML deleted the content first
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "closeDialogs"));
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore);

    ASSERT_TRUE(QMetaObject::invokeMethod(view.root(), "make", Q_RETURN_ARG(QVariant, made)));
    QPointer<QQuickItem> second = qobject_cast<QQuickItem*>(made.value<QObject*>());
    ASSERT_TRUE(QMetaObject::invokeMethod(
        root, "openDialog", Q_ARG(QQuickItem*, second.data()), Q_ARG(Qt::WindowModality, Qt::ApplicationModal)));
    EXPECT_EQ(second->window()->modality(), Qt::ApplicationModal);
    ASSERT_TRUE(QMetaObject::invokeMethod(second.data(), "close"));
    EXPECT_TRUE(processUntil([&] { return second.isNull(); })) << "the dialog is deleted with its content";
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windowsBefore);
    ASSERT_TRUE(QMetaObject::invokeMethod(root, "closeDialogs"));
}

// Drag and drop

namespace
{

const QByteArray kDragZone = R"(
Item {
    width: 200; height: 200
    property int clicks: 0
    property int finished: 0
    ULVODragZone {
        objectName: "zone"; anchors.fill: parent
        mimeType: "semicolon-separated-list/Vantor/Browser"; mimeData: "1;2"
        onClicked: clicks++
        dragHandler: ULVODragHandler {
            objectName: "handler"
            delegate: Component { Rectangle { width: 60; height: 20; color: "red" } }
            onDragFinished: finished++
        }
    }
})";

} // namespace

TEST(QuickDragZone, AReleaseBeforeTheDelayIsOneClick)
{
    View view(kDragZone);
    QObject* handler = view.find("handler");
    ASSERT_TRUE(handler);
    QSignalSpy started(handler, SIGNAL(dragStarted()));
    QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(41, 40));
    EXPECT_EQ(view.root()->property("clicks").toInt(), 1);
    EXPECT_EQ(started.count(), 0);
}

TEST(QuickDragZone, HoldingOrMovingStartsTheDrag)
{
    for (const bool move : { false, true }) {
        View view(kDragZone);
        QObject* handler = view.find("handler");
        ASSERT_TRUE(handler);
        QSignalSpy started(handler, SIGNAL(dragStarted()));
        // The drag runs in the platform's own loop; a release inside it drops.
        QTimer dropTimer;
        dropTimer.setInterval(20);
        QObject::connect(&dropTimer, &QTimer::timeout,
            [&] { QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(100, 100)); });
        QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(40, 40));
        QElapsedTimer clock;
        clock.start();
        if (move) {
            const int distance = QGuiApplication::styleHints()->startDragDistance();
            QTest::mouseMove(&view.window(), QPoint(40 + distance, 40));
            EXPECT_EQ(started.count(), 1) << "a move by the start distance starts at once";
        } else {
            EXPECT_TRUE(processUntil([&] { return started.count() == 1; }));
            EXPECT_GE(clock.elapsed(), 280);
        }
        dropTimer.start();
        EXPECT_TRUE(processUntil([&] { return view.root()->property("finished").toInt() == 1; }));
        dropTimer.stop();
        EXPECT_EQ(view.root()->property("clicks").toInt(), 0);
    }
}

namespace
{

const QByteArray kDropZone = R"(
Item {
    width: 200; height: 200
    property var dropped
    property var lastEvent
    property int enters: 0
    ULVODropZone {
        objectName: "zone"; anchors.fill: parent
        onDragEnter: { enters++; event.acceptProposedAction() }
        onDragMove: event.acceptProposedAction()
        onDrop: { dropped = event.mimeData.toVariant(); lastEvent = event; event.acceptProposedAction() }
    }
})";

// Drags `data` into the window and drops it at `at`.
void dragAndDrop(QQuickWindow& window, const QMimeData& data, const QPoint& at)
{
    QWindowSystemInterface::handleDrag(&window, &data, at, Qt::CopyAction, Qt::LeftButton, {});
    QWindowSystemInterface::handleDrop(&window, &data, at, Qt::CopyAction, Qt::LeftButton, {});
}

} // namespace

TEST(QuickDropZone, DroppedDataReachesQmlConverted)
{
    View view(kDropZone);
    QMimeData list;
    list.setData(QStringLiteral("semicolon-separated-list/Vantor/Browser"), ";a;;b;");
    list.setData(QStringLiteral("application/x-other"), "raw\x01");
    dragAndDrop(view.window(), list, QPoint(50, 50));
    EXPECT_EQ(view.root()->property("enters").toInt(), 1);
    QVariantMap dropped = view.root()->property("dropped").toMap();
    EXPECT_EQ(dropped.value(QStringLiteral("semicolon-separated-list/Vantor/Browser")).toStringList(),
        QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(dropped.value(QStringLiteral("application/x-other")).toByteArray(), QByteArray("raw\x01"));

    // The event forgot its Qt event once its signal returned.
    QObject* event = view.root()->property("lastEvent").value<QObject*>();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->property("x").toInt(), 0);
    EXPECT_FALSE(event->property("accepted").toBool());

    QMimeData files;
    const QList<QUrl> urls { QUrl::fromLocalFile(QStringLiteral("/music/a.mp3")),
        QUrl::fromLocalFile(QStringLiteral("/music/b c.flac")) };
    files.setUrls(urls);
    dragAndDrop(view.window(), files, QPoint(60, 60));
    dropped = view.root()->property("dropped").toMap();
    EXPECT_EQ(dropped.value(QStringLiteral("text/uri-list")).value<QList<QUrl>>(), urls);
}

TEST(QuickDropZone, AnEventMadeInQmlAnswersDefaults)
{
    auto engine = makeEngine();
    const auto event = create(*engine, "ULVODropZoneEvent { Component.onCompleted: acceptProposedAction() }");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->property("x").toInt(), 0);
    EXPECT_EQ(event->property("y").toInt(), 0);
    EXPECT_FALSE(event->property("accepted").toBool());
    QObject* data = event->property("mimeData").value<QObject*>();
    ASSERT_TRUE(data);
    QVariant map;
    ASSERT_TRUE(QMetaObject::invokeMethod(data, "toVariant", Q_RETURN_ARG(QVariant, map)));
    EXPECT_TRUE(map.toMap().isEmpty());
}

TEST(QuickDropZone, FileHelpersFindDroppedFiles)
{
    testsupport::TempFolder folder;
    const QString root = folder.path();
    QDir(root).mkpath(QStringLiteral("sub/deeper"));
    for (const char* name : { "a.MP3", "b.txt", "sub/c.mp3", "sub/deeper/d.Mp3" }) {
        QFile file(root + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/sub/loop")));

    auto engine = makeEngine();
    const auto zone = create(*engine, "ULVODropZone {}");
    ASSERT_TRUE(zone);
    const auto filter = [&](const QStringList& types) {
        QStringList found;
        EXPECT_TRUE(QMetaObject::invokeMethod(zone.get(), "filterFileTypes", Q_RETURN_ARG(QStringList, found),
            Q_ARG(QList<QUrl>, { QUrl::fromLocalFile(root) }), Q_ARG(QStringList, types)));
        found.sort();
        return found;
    };
    testsupport::LogCapture log;
    EXPECT_EQ(filter({ QStringLiteral(".mp3") }),
        QStringList({ root + "/a.MP3", root + "/sub/c.mp3", root + "/sub/deeper/d.Mp3" }));
    EXPECT_TRUE(log.contains(QStringLiteral("link to a folder")));
    EXPECT_EQ(filter({}).size(), 4) << "an empty type list takes every file";

    bool contains = false;
    const QList<QUrl> file { QUrl::fromLocalFile(root + "/a.MP3") };
    for (const char* type : { "*.mp3", ".mp3", ".MP3" }) {
        ASSERT_TRUE(QMetaObject::invokeMethod(zone.get(), "containsFileTypes", Q_RETURN_ARG(bool, contains),
            Q_ARG(QList<QUrl>, file), Q_ARG(QStringList, { QLatin1String(type) })));
        EXPECT_TRUE(contains) << type;
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(zone.get(), "containsFileTypes", Q_RETURN_ARG(bool, contains),
        Q_ARG(QList<QUrl>, { QUrl::fromLocalFile(root + "/sub") }), Q_ARG(QStringList, { QStringLiteral(".wav") })));
    EXPECT_TRUE(contains) << "a folder always counts";
    bool directory = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        zone.get(), "isDirectory", Q_RETURN_ARG(bool, directory), Q_ARG(QUrl, QUrl::fromLocalFile(root + "/sub"))));
    EXPECT_TRUE(directory);
}

TEST(QuickDropZone, FolderSearchStopsDeep)
{
    testsupport::TempFolder folder;
    QString path = folder.path();
    for (int depth = 0; depth < 40; ++depth) {
        path += QStringLiteral("/d");
        QDir().mkpath(path);
        QFile file(path + QStringLiteral("/x.mp3"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto engine = makeEngine();
    const auto zone = create(*engine, "ULVODropZone {}");
    testsupport::LogCapture log;
    QStringList found;
    ASSERT_TRUE(QMetaObject::invokeMethod(zone.get(), "filterFileTypes", Q_RETURN_ARG(QStringList, found),
        Q_ARG(QList<QUrl>, { QUrl::fromLocalFile(folder.path()) }), Q_ARG(QStringList, {})));
    EXPECT_EQ(found.size(), 32);
    EXPECT_TRUE(log.contains(QStringLiteral("folders nested too deep")));
}

TEST(QuickDragZone, DestroyedWhileHoveredPopsItsCursor)
{
    auto view = std::make_unique<View>(kDragZone);
    ASSERT_FALSE(QGuiApplication::overrideCursor());
    QTest::mouseMove(&view->window(), QPoint(30, 30));
    ASSERT_TRUE(processUntil([] { return QGuiApplication::overrideCursor() != nullptr; }));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
    view.reset();
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(QuickDragHandler, TheFinishedDragCarriesItsDataAndAction)
{
    View view(R"(
Item {
    width: 200; height: 200
    property var carried
    property int action: -1
    ULVODragHandler {
        objectName: "handler"
        delegate: Component { Rectangle { width: 60; height: 20 } }
        onDragFinished: { carried = event.mimeData.toVariant(); action = event.dropAction }
    }
})");
    QObject* handler = view.find("handler");
    ASSERT_TRUE(handler);
    ASSERT_TRUE(QMetaObject::invokeMethod(handler, "setMimeData",
        Q_ARG(QString, QStringLiteral("semicolon-separated-list/Vantor/Browser")),
        Q_ARG(QString, QStringLiteral("7;8"))));
    QSignalSpy started(handler, SIGNAL(dragStarted()));
    QSignalSpy grabbed(handler, SIGNAL(delegateUpdated()));
    QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(10, 10));
    QTimer release;
    QObject::connect(
        &release, &QTimer::timeout, [&] { QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(10, 10)); });
    ASSERT_TRUE(QMetaObject::invokeMethod(handler, "executeDrag"));
    ASSERT_TRUE(QMetaObject::invokeMethod(handler, "executeDrag")) << "a second request while dragging is ignored";
    EXPECT_EQ(started.count(), 1);
    release.start(20);
    EXPECT_TRUE(processUntil([&] { return grabbed.count() == 1; }));
    EXPECT_TRUE(processUntil([&] { return view.root()->property("action").toInt() != -1; }));
    EXPECT_EQ(view.root()->property("action").toInt(), int(Qt::IgnoreAction)) << "dropped on nothing";
    EXPECT_EQ(view.root()
                  ->property("carried")
                  .toMap()
                  .value(QStringLiteral("semicolon-separated-list/Vantor/Browser"))
                  .toStringList(),
        QStringList({ QStringLiteral("7"), QStringLiteral("8") }));
}
