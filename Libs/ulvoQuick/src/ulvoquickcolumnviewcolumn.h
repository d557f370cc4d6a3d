#pragma once
// One column of the column view: the model role it shows, its title, width
// limits, cell delegate, visibility and the flags the skin sorts, searches,
// hides and edits by. The view keeps index, xPosition and isOnViewport.

#include <QObject>
#include <QString>

class QQmlComponent;

class ulvoQuickColumnViewColumn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(qreal minimumWidth READ minimumWidth WRITE setMinimumWidth NOTIFY minimumWidthChanged)
    Q_PROPERTY(qreal maximumWidth READ maximumWidth WRITE setMaximumWidth NOTIFY maximumWidthChanged)
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(Qt::Alignment horizontalAlignment READ horizontalAlignment WRITE setHorizontalAlignment NOTIFY
            horizontalAlignmentChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(qreal xPosition READ xPosition WRITE setXPosition NOTIFY xPositionChanged)
    Q_PROPERTY(qreal dragXPosition READ dragXPosition WRITE setDragXPosition NOTIFY dragXPositionChanged)
    Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY movingChanged)
    Q_PROPERTY(bool sorted READ sorted WRITE setSorted NOTIFY sortedChanged)
    Q_PROPERTY(int sortIndex READ sortIndex WRITE setSortIndex NOTIFY sortIndexChanged)
    Q_PROPERTY(bool sortable READ sortable WRITE setSortable NOTIFY sortableChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(
        Qt::SortOrder defaultSortOrder READ defaultSortOrder WRITE setDefaultSortOrder NOTIFY defaultSortOrderChanged)
    Q_PROPERTY(bool searchable READ searchable WRITE setSearchable NOTIFY searchableChanged)
    Q_PROPERTY(bool search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool hideable READ hideable WRITE setHideable NOTIFY hideableChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)

public:
    explicit ulvoQuickColumnViewColumn(QObject* parent = nullptr);

    QString role() const { return m_role; }
    void setRole(const QString& role);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    qreal width() const { return m_width; }
    // Clamped to [minimumWidth, maximumWidth] (the minimum wins); the first
    // width a column gets is its default width.
    void setWidth(qreal width);
    qreal defaultWidth() const { return m_defaultWidth; }
    qreal minimumWidth() const { return m_minimumWidth; }
    void setMinimumWidth(qreal width);
    qreal maximumWidth() const { return m_maximumWidth; }
    void setMaximumWidth(qreal width);
    QQmlComponent* delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent* delegate);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    Qt::Alignment horizontalAlignment() const { return m_horizontalAlignment; }
    void setHorizontalAlignment(Qt::Alignment alignment);
    int index() const { return m_index; }
    void setIndex(int index);
    qreal xPosition() const { return m_xPosition; }
    void setXPosition(qreal x);
    qreal dragXPosition() const { return m_dragXPosition; }
    void setDragXPosition(qreal x);
    bool moving() const { return m_moving; }
    void setMoving(bool moving);
    bool sorted() const { return m_sorted; }
    void setSorted(bool sorted);
    int sortIndex() const { return m_sortIndex; }
    void setSortIndex(int index);
    bool sortable() const { return m_sortable; }
    void setSortable(bool sortable);
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(Qt::SortOrder order);
    Qt::SortOrder defaultSortOrder() const { return m_defaultSortOrder; }
    void setDefaultSortOrder(Qt::SortOrder order);
    bool searchable() const { return m_searchable; }
    void setSearchable(bool searchable);
    bool search() const { return m_search; }
    void setSearch(bool search);
    bool hideable() const { return m_hideable; }
    void setHideable(bool hideable);
    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    bool isOnViewport() const { return m_isOnViewport; }
    void setIsOnViewport(bool onViewport);

public slots:
    void resetWidth();

signals:
    void roleChanged();
    void titleChanged();
    void widthChanged(qreal newWidth);
    void minimumWidthChanged();
    void maximumWidthChanged();
    void delegateChanged();
    void visibleChanged(bool visible);
    void horizontalAlignmentChanged();
    void indexChanged();
    void xPositionChanged(qreal xPosition);
    void dragXPositionChanged(qreal dragXPosition);
    void movingChanged();
    void sortedChanged();
    void sortIndexChanged();
    void sortableChanged();
    void sortOrderChanged();
    void defaultSortOrderChanged();
    void searchableChanged();
    void searchChanged();
    void hideableChanged();
    void editableChanged();
    void onViewportChanged(bool isOnViewport);

private:
    QString m_role;
    QString m_title;
    qreal m_width = 0;
    qreal m_defaultWidth = 0;
    qreal m_minimumWidth = 50;
    qreal m_maximumWidth = 1000;
    QQmlComponent* m_delegate = nullptr;
    bool m_visible = true;
    Qt::Alignment m_horizontalAlignment = Qt::AlignLeft;
    int m_index = -1;
    qreal m_xPosition = 0;
    qreal m_dragXPosition = 0;
    bool m_moving = false;
    bool m_sorted = false;
    int m_sortIndex = -1;
    bool m_sortable = true;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    Qt::SortOrder m_defaultSortOrder = Qt::DescendingOrder;
    bool m_searchable = true;
    bool m_search = false;
    bool m_hideable = true;
    bool m_editable = false;
    bool m_isOnViewport = false;
};
