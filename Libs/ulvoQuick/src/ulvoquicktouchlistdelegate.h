#pragma once
// A touch list row: no cells, the row's data as a map by role name, the keys
// and drop types of touch drag and drop, and up to two swipe action items.

#include "ulvoquickcolumnviewrow.h"
#include "ulvoquicktouchlisttypes.h"

#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QQmlComponent;
class QQmlPropertyMap;
class ulvoQuickMouseEvent;
class ulvoQuickTouchDragHandle;

class ulvoQuickTouchListDelegate : public ulvoQuickColumnViewRow
{
    Q_OBJECT
    Q_PROPERTY(QQmlPropertyMap* modelData READ modelData NOTIFY modelDataChanged)
    Q_PROPERTY(QStringList dragKeys READ dragKeys WRITE setDragKeys NOTIFY dragKeysChanged)
    Q_PROPERTY(QStringList dropKeys READ dropKeys WRITE setDropKeys NOTIFY dropKeysChanged)
    Q_PROPERTY(QVariantMap passingDragInfo READ passingDragInfo NOTIFY passingDragInfoChanged)
    Q_PROPERTY(
        int acceptedDropType READ acceptedDropTypeValue WRITE setAcceptedDropTypeValue NOTIFY acceptedDropTypeChanged)
    Q_PROPERTY(
        QQmlComponent* swipeLeftAction READ swipeLeftAction WRITE setSwipeLeftAction NOTIFY swipeLeftActionChanged)
    Q_PROPERTY(
        QQmlComponent* swipeRightAction READ swipeRightAction WRITE setSwipeRightAction NOTIFY swipeRightActionChanged)
    Q_PROPERTY(bool isSwiping READ isSwiping NOTIFY isSwipingChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)

public:
    using SwipeDirection = touchlist::SwipeDirection;

    explicit ulvoQuickTouchListDelegate(QQuickItem* parent = nullptr, QThreadPool* threadPool = nullptr);

    [[nodiscard]] QQmlPropertyMap* modelData() const { return m_modelData; }
    [[nodiscard]] QStringList dragKeys() const { return m_dragKeys; }
    void setDragKeys(const QStringList& keys);
    [[nodiscard]] QStringList dropKeys() const { return m_dropKeys; }
    void setDropKeys(const QStringList& keys);
    [[nodiscard]] QVariantMap passingDragInfo() const { return m_passingDragInfo; }
    void setPassingDragInfo(const QVariantMap& info);
    [[nodiscard]] touchlist::DropTypes acceptedDropType() const { return m_acceptedDropType; }
    [[nodiscard]] int acceptedDropTypeValue() const { return static_cast<int>(m_acceptedDropType); }
    void setAcceptedDropTypeValue(int types);
    [[nodiscard]] QQmlComponent* swipeLeftAction() const { return m_swipeLeftAction; }
    void setSwipeLeftAction(QQmlComponent* action);
    [[nodiscard]] QQmlComponent* swipeRightAction() const { return m_swipeRightAction; }
    void setSwipeRightAction(QQmlComponent* action);
    [[nodiscard]] bool isSwiping() const { return m_isSwiping; }
    void setIsSwiping(bool swiping);
    [[nodiscard]] bool pressed() const { return m_pressed; }
    void setPressed(bool pressed);

    [[nodiscard]] QQuickItem* getSwipeActionFor(SwipeDirection direction) const;
    [[nodiscard]] double swipeCommitDistance(SwipeDirection direction) const;
    [[nodiscard]] bool isSwipeActionValid(SwipeDirection direction) const;
    [[nodiscard]] bool canSwipe(SwipeDirection direction) const;
    [[nodiscard]] bool isSwipeActive(SwipeDirection direction) const;
    [[nodiscard]] bool isSwipeable() const;
    [[nodiscard]] QString getSwipeActionState(SwipeDirection direction) const;
    void setSwipeActionState(const QString& state, SwipeDirection direction);
    void swipeTo(double x, SwipeDirection direction);
    void abortSwipe();

    void initializeCells() override { }

signals:
    void modelDataChanged();
    void dragKeysChanged();
    void dropKeysChanged();
    void passingDragInfoChanged();
    void acceptedDropTypeChanged();
    void swipeLeftActionChanged(QQmlComponent* action);
    void swipeRightActionChanged(QQmlComponent* action);
    void isSwipingChanged();
    void pressedChanged();
    void clicked(ulvoQuickMouseEvent* mouse);
    void pressAndHold(QPointF localPos);
    void drop(QVariantMap info, ulvoQuickTouchDragHandle* handle);
    void dragStarted();

private slots:
    void setDataProperties();
    void onIsCurrentRowChanged();

private:
    void initializeSwipeAction(SwipeDirection direction, QQmlComponent* component);
    [[nodiscard]] QPointer<QQuickItem>* actionSlot(SwipeDirection direction);

    QQmlPropertyMap* m_modelData = nullptr;
    QStringList m_dragKeys;
    QStringList m_dropKeys;
    QVariantMap m_passingDragInfo;
    touchlist::DropTypes m_acceptedDropType = touchlist::None;
    QPointer<QQmlComponent> m_swipeLeftAction;
    QPointer<QQmlComponent> m_swipeRightAction;
    bool m_isSwiping = false;
    bool m_pressed = false;
    QPointer<QQuickItem> m_leftActionItem;
    QPointer<QQuickItem> m_rightActionItem;
};
