#pragma once
// The finger-operated column view: presses on rows are kept by the list until
// they turn into a click, a press-and-hold (and a drag through the drag
// handle) or a swipe; the list is also a touch drop target that scrolls by
// itself near its edges.

#include "ulvoquickcolumnview.h"
#include "ulvoquicktouchdrag.h"
#include "ulvoquicktouchlisttypes.h"

#include <QPointer>
#include <QTimer>

#include <memory>

class QItemSelectionModel;
class QQmlContext;
class ulvoQuickTouchDragHandle;
class ulvoQuickTouchListDelegate;

class ulvoQuickTouchList : public ulvoQuickColumnView, public ulvoQuickTouchDrag::Listener
{
    Q_OBJECT
    Q_PROPERTY(bool movingVertically READ movingVertically NOTIFY movingVerticallyChanged)
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(qreal autoScrollZoneHeight READ autoScrollZoneHeight WRITE setAutoScrollZoneHeight NOTIFY
            autoScrollZoneHeightChanged)
    Q_PROPERTY(bool itemDragEnabled READ itemDragEnabled WRITE setItemDragEnabled NOTIFY itemDragEnabledChanged)
    Q_PROPERTY(bool itemDropEnabled READ itemDropEnabled WRITE setItemDropEnabled NOTIFY itemDropEnabledChanged)
    Q_PROPERTY(bool containsDrag READ containsDrag NOTIFY containsDragChanged)
    Q_PROPERTY(bool isDragSource READ isDragSource NOTIFY isDragSourceChanged)
    Q_PROPERTY(int pressDelay READ pressDelay WRITE setPressDelay)
    Q_PROPERTY(QQmlComponent* dropIndicator READ dropIndicator WRITE setDropIndicator NOTIFY dropIndicatorChanged)
    Q_PROPERTY(qreal neighbourDropThreshold READ neighbourDropThreshold WRITE setNeighbourDropThreshold NOTIFY
            neighbourDropThresholdChanged)
    Q_PROPERTY(ulvoQuickTouchDragHandle* dragHandle READ dragHandle WRITE setDragHandle NOTIFY dragHandleChanged)
    Q_PROPERTY(QString dropTargetKey READ dropTargetKey WRITE setDropTargetKey NOTIFY dropTargetKeyChanged)

public:
    enum DropType {
        None = touchlist::None,
        Inside = touchlist::Inside,
        Above = touchlist::Above,
        Below = touchlist::Below,
        Any = touchlist::Any
    };
    Q_ENUM(DropType)
    using DropTypes = touchlist::DropTypes;
    using SwipeDirection = touchlist::SwipeDirection;

    static constexpr int kIndexNone = -1;
    static constexpr double kHorizontalSwipeToleranceDegrees = 30.0;
    static constexpr double kMouseUncertaintyThresholdPx = 4.0;
    static constexpr int kPressAndHoldDelayMs = 500;
    static constexpr int kInvalidTouchId = -1;

    // Moves contentY while a drag is near an edge: speed grows with the cube
    // of the tension.
    class ScrollSpring : public QObject
    {
    public:
        static constexpr double kMaxSpeed = 50.0;
        static constexpr int kUpdatesPerSecond = 30;

        explicit ScrollSpring(ulvoQuickTouchList* list);
        void setTension(double a, double b);
        void tick();
        [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
        [[nodiscard]] double tension() const { return m_tension; }

    private:
        ulvoQuickTouchList* m_list;
        QTimer m_timer;
        double m_tension = 0.0;
    };

    explicit ulvoQuickTouchList(QQuickItem* parent = nullptr);
    ~ulvoQuickTouchList() override;

    static void registerQmlConstants(QQmlContext* context);

    [[nodiscard]] bool movingVertically() const;
    [[nodiscard]] QQmlComponent* delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent* delegate);
    [[nodiscard]] qreal autoScrollZoneHeight() const { return m_autoScrollZoneHeight; }
    void setAutoScrollZoneHeight(qreal height);
    [[nodiscard]] bool itemDragEnabled() const { return m_itemDragEnabled; }
    void setItemDragEnabled(bool enabled);
    [[nodiscard]] bool itemDropEnabled() const { return m_itemDropEnabled; }
    void setItemDropEnabled(bool enabled);
    [[nodiscard]] bool containsDrag() const { return m_containsDrag; }
    [[nodiscard]] bool isDragSource() const;
    [[nodiscard]] int pressDelay() const { return m_pressAndHoldTimer.interval(); }
    void setPressDelay(int ms) { m_pressAndHoldTimer.setInterval(ms); }
    [[nodiscard]] QQmlComponent* dropIndicator() const { return m_dropIndicator; }
    void setDropIndicator(QQmlComponent* component);
    [[nodiscard]] qreal neighbourDropThreshold() const { return m_neighbourDropThreshold; }
    void setNeighbourDropThreshold(qreal threshold);
    [[nodiscard]] ulvoQuickTouchDragHandle* dragHandle() const;
    void setDragHandle(ulvoQuickTouchDragHandle* handle);
    [[nodiscard]] QString dropTargetKey() const { return m_dropTargetKey; }
    void setDropTargetKey(const QString& key);

    Q_INVOKABLE bool select(const QModelIndex& index, bool scrollToView = true);

    [[nodiscard]] static QStringList matchingKeys(const QStringList& dragKeys, const QStringList& dropKeys);

    // Drop side.
    [[nodiscard]] bool keepsDragOutsideVertically() const override { return true; }
    void onDragEntered(const ulvoQuickTouchDrag::Info* info) override;
    void onDragMoved(const ulvoQuickTouchDrag::Info* info) override;
    void onDragExited(const ulvoQuickTouchDrag::Info* info) override;
    void onDragDropped(const ulvoQuickTouchDrag::Info* info) override;

public slots:
    void setModel(QAbstractItemModel* model) override;
    void setCurrentRowIndex(int index) override;
    void initializeDrag() override;

signals:
    void movingVerticallyChanged();
    void delegateChanged();
    void autoScrollZoneHeightChanged();
    void itemDragEnabledChanged();
    void itemDropEnabledChanged();
    void containsDragChanged();
    void isDragSourceChanged();
    void dropIndicatorChanged();
    void neighbourDropThresholdChanged();
    void dragHandleChanged();
    void dropTargetKeyChanged();

protected:
    ulvoQuickColumnViewRow* createRowForIndex(int index) override;
    void invalidateRow(ulvoQuickColumnViewRow* row) override;
    void clearVisibleRows() override;
    void clearRowCache() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void touchEvent(QTouchEvent* event) override;

protected slots:
    void onPressAndHold();
    virtual void onRowClicked(int row, ulvoQuickMouseEvent* mouse);

private:
    friend class ScrollSpring;

    [[nodiscard]] ulvoQuickTouchListDelegate* getDelegateAt(qreal x, qreal y) const;
    [[nodiscard]] QPointF moveDelta(const QMouseEvent* event) const;
    [[nodiscard]] bool exceededUncertaintyThreshold(const QMouseEvent* event) const;
    void registerMousePress(const QMouseEvent* event, ulvoQuickTouchListDelegate* row);
    void unhandleMousePress(QMouseEvent* event, bool replay);
    void endPress();

    [[nodiscard]] bool detectSwipe(const QMouseEvent* event);
    void handleSwipe(const QMouseEvent* event);
    void endSwipe();

    void updateDropCandidate(const QPointF& position);
    void highlightDropCandidate();
    void unhighlightDrop();
    void setContainsDrag(bool contains);
    void emitDropPossible(bool possible);
    void forgetDropCandidate(const ulvoQuickColumnViewRow* row);
    [[nodiscard]] bool dragInfoAlive() const;
    void redeliverDrag();

    QPointer<QQmlComponent> m_delegate;
    qreal m_autoScrollZoneHeight = 100.0;
    bool m_itemDragEnabled = false;
    bool m_itemDropEnabled = false;
    bool m_containsDrag = false;
    QPointer<QQmlComponent> m_dropIndicator;
    qreal m_neighbourDropThreshold = 10.0;
    QPointer<ulvoQuickTouchDragHandle> m_dragHandle;
    bool m_customSelectionModel = false;
    bool m_pressActive = false;
    bool m_swiping = false;
    SwipeDirection m_swipeDirection = touchlist::SwipeLeft;
    SwipeDirection m_lastMoveDirection = touchlist::SwipeLeft;
    double m_swipeStartX = 0.0;
    QTimer m_pressAndHoldTimer;
    QPointF m_lastMovePosition;
    std::unique_ptr<QMouseEvent> m_pressEvent;
    int m_touchId = kInvalidTouchId;
    ScrollSpring m_scrollSpring;
    QPointer<ulvoQuickTouchListDelegate> m_pressedDelegate;
    std::unique_ptr<QQuickItem> m_dropIndicatorItem;
    QPointer<ulvoQuickTouchListDelegate> m_dropCandidate;
    bool m_dropAllowed = false;
    // The drag over the list; valid only while its handle still runs it.
    const ulvoQuickTouchDrag::Info* m_dragInfo = nullptr;
    QPointer<ulvoQuickTouchDragHandle> m_dragInfoHandle;
    QPointF m_dragPosition;
    DropType m_dropType = None;
    QString m_dropTargetKey;
    QPointer<QItemSelectionModel> m_ownSelectionModel;
};
