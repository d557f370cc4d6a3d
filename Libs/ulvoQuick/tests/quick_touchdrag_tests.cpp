// Finger drag and drop on its own classes in an offscreen window: dispatch
// to the listener under the finger, drop zones matching keys, overlapping
// zones, zones disabled or destroyed during a drag, and the handle's own
// mouse and touch events.
#include "ulvoquicktouchdraghandle.h"
#include "ulvoquicktouchdropzone.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTouchDevice>
#include <QTouchEvent>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace
{

// A listener that records what it was told.
class RecordingListener : public QQuickItem, public ulvoQuickTouchDrag::Listener
{
public:
    explicit RecordingListener(QQuickItem* parent, bool keepsVertically = false)
        : QQuickItem(parent)
        , m_keeps(keepsVertically)
    {
    }
    [[nodiscard]] bool keepsDragOutsideVertically() const override { return m_keeps; }
    void onDragEntered(const ulvoQuickTouchDrag::Info*) override { log += QLatin1Char('E'); }
    void onDragMoved(const ulvoQuickTouchDrag::Info*) override { log += QLatin1Char('M'); }
    void onDragExited(const ulvoQuickTouchDrag::Info*) override { log += QLatin1Char('X'); }
    void onDragDropped(const ulvoQuickTouchDrag::Info*) override { log += QLatin1Char('D'); }
    QString log;

private:
    bool m_keeps;
};

struct Scene {
    Scene()
    {
        window.resize(400, 400);
        window.contentItem()->setSize(QSizeF(400, 400));
        handle = new ulvoQuickTouchDragHandle(window.contentItem());
        handle->setSize(QSizeF(10, 10));
        handle->setVisible(false);
    }
    template <typename T, typename... Args> T* add(const QRectF& rect, Args&&... args)
    {
        auto* item = new T(window.contentItem(), std::forward<Args>(args)...);
        item->setPosition(rect.topLeft());
        item->setSize(rect.size());
        // The handle stays the last child, as QML places it over the listeners.
        handle->stackAfter(item);
        return item;
    }
    [[nodiscard]] QPointF global(qreal x, qreal y) const { return window.contentItem()->mapToGlobal(QPointF(x, y)); }
    [[nodiscard]] bool start(const QStringList& keys, qreal x = 1, qreal y = 1)
    {
        return handle->startFollowingDrag(window.contentItem(), global(x, y), 1, keys);
    }
    void move(qreal x, qreal y) { handle->handleDragMove(global(x, y)); }

    QQuickWindow window;
    ulvoQuickTouchDragHandle* handle = nullptr;
};

ulvoQuickTouchDropZone* zone(Scene& scene, const QRectF& rect, const QStringList& keys)
{
    auto* made = scene.add<ulvoQuickTouchDropZone>(rect);
    made->setDropKeys(keys);
    return made;
}

TEST(TouchDrag, ListenerSeesEnteredMovedThenExitedOrDropped)
{
    Scene scene;
    auto* listener = scene.add<RecordingListener>(QRectF(100, 100, 100, 100));
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    EXPECT_TRUE(scene.handle->isDragged());
    EXPECT_TRUE(scene.handle->isVisible());
    EXPECT_EQ(listener->log, QString()) << "nothing is told before the first move";
    scene.move(150, 150);
    scene.move(160, 150);
    scene.move(300, 150);
    scene.move(150, 150);
    scene.handle->handleDragRelease();
    EXPECT_EQ(listener->log, QStringLiteral("EMMXEMD"));
    EXPECT_FALSE(scene.handle->isDragged());
    EXPECT_FALSE(scene.handle->isVisible());
}

TEST(TouchDrag, ListenerKeepingVerticalDragsKeepsThemWithinItsWidth)
{
    struct Case {
        bool keeps;
        QPointF to;
        const char* log;
    };
    const Case cases[] = {
        { true, { 150, 250 }, "EMM" }, // below, within the width: kept
        { true, { 150, 20 }, "EMM" }, // above, within the width: kept
        { true, { 250, 150 }, "EMX" }, // sideways: left
        { false, { 150, 250 }, "EMX" }, // an item that does not keep them
    };
    for (const Case& c : cases) {
        Scene scene;
        auto* listener = scene.add<RecordingListener>(QRectF(100, 100, 100, 100), c.keeps);
        ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
        scene.move(150, 150);
        scene.move(c.to.x(), c.to.y());
        EXPECT_EQ(listener->log, QString::fromLatin1(c.log)) << c.to.x() << "," << c.to.y();
        scene.handle->abortDrag();
    }
}

TEST(TouchDrag, KeptListenerGivesWayToAnotherFoundThere)
{
    Scene scene;
    auto* list = scene.add<RecordingListener>(QRectF(100, 100, 100, 100), true);
    auto* below = scene.add<RecordingListener>(QRectF(100, 200, 100, 100));
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(150, 150);
    scene.move(150, 250);
    EXPECT_EQ(list->log, QStringLiteral("EMX"));
    EXPECT_EQ(below->log, QStringLiteral("EM"));
    scene.handle->abortDrag();
    EXPECT_EQ(below->log, QStringLiteral("EMX"));
}

TEST(TouchDrag, NeighbouringZoneIsEnteredOnlyOnTheFollowingMove)
{
    Scene scene;
    auto* left = scene.add<RecordingListener>(QRectF(0, 0, 100, 100));
    auto* right = scene.add<RecordingListener>(QRectF(100, 0, 100, 100));
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(50, 50);
    scene.move(150, 50);
    EXPECT_EQ(left->log, QStringLiteral("EMX"));
    EXPECT_EQ(right->log, QString());
    scene.move(151, 50);
    EXPECT_EQ(right->log, QStringLiteral("EM"));
    scene.handle->abortDrag();
}

TEST(TouchDrag, EarlierOfOverlappingSiblingsWins)
{
    Scene scene;
    auto* first = scene.add<RecordingListener>(QRectF(0, 0, 100, 100));
    auto* second = scene.add<RecordingListener>(QRectF(50, 0, 100, 100));
    second->setZ(10);
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(75, 50);
    EXPECT_EQ(first->log, QStringLiteral("EM"));
    EXPECT_EQ(second->log, QString());
    scene.handle->abortDrag();
}

TEST(TouchDrag, HiddenAndDisabledItemsAreNotSearched)
{
    Scene scene;
    auto* hidden = scene.add<RecordingListener>(QRectF(0, 0, 100, 100));
    hidden->setVisible(false);
    auto* disabled = scene.add<RecordingListener>(QRectF(0, 0, 100, 100));
    disabled->setEnabled(false);
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(50, 50);
    scene.handle->handleDragRelease();
    EXPECT_EQ(hidden->log + disabled->log, QString());
}

TEST(TouchDrag, ZoneMatchesKeysInDragKeyOrder)
{
    struct Case {
        QStringList dragKeys;
        QStringList dropKeys;
        QStringList matching; // empty: the zone emits nothing
    };
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    const Case cases[] = {
        { { a, b }, { b, c }, { b } },
        { { QStringLiteral("A") }, { a }, {} },
        { { b, b }, { b }, { b, b } },
        { { c, a }, { a, c }, { c, a } },
    };
    qRegisterMetaType<ulvoQuickTouchDragHandle*>();
    for (const Case& item : cases) {
        Scene scene;
        auto* target = zone(scene, QRectF(100, 100, 100, 100), item.dropKeys);
        QSignalSpy entered(target, &ulvoQuickTouchDropZone::dragEntered);
        QSignalSpy moved(target, &ulvoQuickTouchDropZone::dragMoved);
        QSignalSpy dropped(target, &ulvoQuickTouchDropZone::drop);
        scene.handle->setPayload(QStringLiteral("track 7"));
        ASSERT_TRUE(scene.start(item.dragKeys));
        scene.move(120, 130);
        EXPECT_EQ(target->containsDrag(), !item.matching.isEmpty());
        scene.handle->handleDragRelease();
        EXPECT_FALSE(target->containsDrag());
        if (item.matching.isEmpty()) {
            EXPECT_EQ(entered.count() + moved.count() + dropped.count(), 0) << item.dragKeys.join(',').toStdString();
            continue;
        }
        ASSERT_EQ(entered.count(), 1);
        ASSERT_EQ(moved.count(), 1);
        ASSERT_EQ(dropped.count(), 1);
        const QVariantMap map = moved.at(0).at(0).toMap();
        EXPECT_EQ(map.value(QStringLiteral("matchingKeys")).toStringList(), item.matching);
        EXPECT_EQ(map.value(QStringLiteral("dragKeys")).toStringList(), item.dragKeys);
        EXPECT_EQ(map.value(QStringLiteral("dropKeys")).toStringList(), item.dropKeys);
        EXPECT_EQ(map.value(QStringLiteral("payload")).toString(), QStringLiteral("track 7"));
        EXPECT_EQ(map.value(QStringLiteral("position")).toPointF(), QPointF(20, 30));
        EXPECT_EQ(map.value(QStringLiteral("globalPosition")).toPointF(), scene.global(120, 130));
        EXPECT_EQ(moved.at(0).at(1).value<ulvoQuickTouchDragHandle*>(), scene.handle);
    }
}

TEST(TouchDrag, ZoneDisabledDuringDragDropsContainsDrag)
{
    Scene scene;
    auto* target = zone(scene, QRectF(0, 0, 100, 100), { QStringLiteral("a") });
    QSignalSpy contains(target, &ulvoQuickTouchDropZone::containsDragChanged);
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(50, 50);
    ASSERT_TRUE(target->containsDrag());
    target->setEnabled(false);
    EXPECT_FALSE(target->containsDrag());
    EXPECT_EQ(contains.count(), 2);
    QSignalSpy dropped(target, &ulvoQuickTouchDropZone::drop);
    scene.move(51, 50);
    scene.handle->handleDragRelease();
    EXPECT_EQ(dropped.count(), 0) << "a disabled zone is left";
}

TEST(TouchDrag, ListenerDestroyedDuringDragIsDroppedWithoutCall)
{
    Scene scene;
    auto* target = zone(scene, QRectF(0, 0, 100, 100), { QStringLiteral("a") });
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(50, 50);
    delete target;
    scene.move(60, 50);
    scene.handle->handleDragRelease();
    EXPECT_FALSE(scene.handle->isDragged());
}

TEST(TouchDrag, HandleDestroyedDuringDragTellsItsListener)
{
    Scene scene;
    auto* listener = scene.add<RecordingListener>(QRectF(0, 0, 100, 100));
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    scene.move(50, 50);
    delete scene.handle;
    EXPECT_EQ(listener->log, QStringLiteral("EMX"));
}

TEST(TouchDrag, HandleFollowsFingerAndTracksSourceItem)
{
    Scene scene;
    auto* source = scene.add<RecordingListener>(QRectF(0, 0, 100, 100));
    scene.handle->setHotSpot(QPointF(5, 5));
    QSignalSpy inSource(scene.handle, &ulvoQuickTouchDragHandle::isTouchInSourceItemChanged);
    ASSERT_TRUE(scene.handle->startFollowingDrag(source, scene.global(50, 50), 3, { QStringLiteral("a") }));
    EXPECT_EQ(scene.handle->origin(), source);
    EXPECT_EQ(scene.handle->position(), QPointF(45, 45));
    scene.move(60, 60);
    EXPECT_TRUE(scene.handle->isTouchInSourceItem());
    scene.move(260, 60);
    EXPECT_EQ(scene.handle->position(), QPointF(255, 55));
    EXPECT_FALSE(scene.handle->isTouchInSourceItem());
    EXPECT_EQ(inSource.count(), 2);
    scene.handle->abortDrag();
}

TEST(TouchDrag, HandleWithoutWindowStartsNoDrag)
{
    QQuickItem parent;
    ulvoQuickTouchDragHandle handle(&parent);
    EXPECT_FALSE(handle.startFollowingDrag(&parent, QPointF(1, 1), 0, { QStringLiteral("a") }));
    EXPECT_FALSE(handle.isDragged());
}

TEST(TouchDrag, PropertiesSignalOnlyOnChange)
{
    Scene scene;
    QSignalSpy hotSpot(scene.handle, &ulvoQuickTouchDragHandle::hotSpotChanged);
    QSignalSpy payload(scene.handle, &ulvoQuickTouchDragHandle::payloadChanged);
    scene.handle->setHotSpot(QPointF(0, 1e-15));
    scene.handle->setHotSpot(QPointF(2, 3));
    scene.handle->setPayload(QVariant(4));
    scene.handle->setPayload(QVariant(4));
    EXPECT_EQ(hotSpot.count(), 1);
    EXPECT_EQ(payload.count(), 1);
}

// Touch events reach the handle through the window: an update of the drag's
// point moves the drag, an update that lifts another finger too, the end drops.
TEST(TouchDrag, TouchEventsMoveAndDrop)
{
    Scene scene;
    scene.window.show();
    auto* target = zone(scene, QRectF(100, 100, 100, 100), { QStringLiteral("a") });
    QSignalSpy dropped(target, &ulvoQuickTouchDropZone::drop);
    QTouchDevice device;
    device.setType(QTouchDevice::TouchScreen);
    QWindowSystemInterface::registerTouchDevice(&device);

    auto send = [&](QEvent::Type type, Qt::TouchPointStates states, QList<QTouchEvent::TouchPoint> points) {
        QTouchEvent event(type, &device, Qt::NoModifier, states, points);
        QCoreApplication::sendEvent(scene.handle, &event);
    };
    auto point = [&](int id, qreal x, qreal y, Qt::TouchPointState state) {
        QTouchEvent::TouchPoint p(id);
        p.setState(state);
        p.setPos(scene.handle->mapFromItem(scene.window.contentItem(), QPointF(x, y)));
        return p;
    };
    ASSERT_TRUE(
        scene.handle->startFollowingDrag(scene.window.contentItem(), scene.global(10, 10), 1, { QStringLiteral("a") }));
    send(QEvent::TouchUpdate, Qt::TouchPointMoved, { point(1, 150, 150, Qt::TouchPointMoved) });
    EXPECT_TRUE(target->containsDrag());
    send(QEvent::TouchUpdate, Qt::TouchPointMoved | Qt::TouchPointReleased,
        { point(2, 10, 10, Qt::TouchPointReleased), point(1, 160, 150, Qt::TouchPointMoved) });
    EXPECT_TRUE(scene.handle->isDragged());
    EXPECT_TRUE(target->containsDrag());
    send(QEvent::TouchEnd, Qt::TouchPointReleased, { point(1, 160, 150, Qt::TouchPointReleased) });
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_FALSE(scene.handle->isDragged());
    QWindowSystemInterface::unregisterTouchDevice(&device);
}

TEST(TouchDrag, MouseReleaseDropsOnlyWhileDragging)
{
    Scene scene;
    auto* target = zone(scene, QRectF(0, 0, 100, 100), { QStringLiteral("a") });
    QSignalSpy dropped(target, &ulvoQuickTouchDropZone::drop);
    ASSERT_TRUE(scene.start({ QStringLiteral("a") }));
    QMouseEvent move(
        QEvent::MouseMove, QPointF(50, 50), scene.global(50, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(scene.handle, &move);
    EXPECT_TRUE(target->containsDrag());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50), scene.global(50, 50), Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(scene.handle, &release);
    EXPECT_EQ(dropped.count(), 1);
    QCoreApplication::sendEvent(scene.handle, &release);
    EXPECT_EQ(dropped.count(), 1);
}

} // namespace
