#pragma once
// A virtualised multi-column list over a flat item model: only the rows that
// meet the viewport exist as items, rows that scroll out are reset and kept
// for reuse, row data can be fetched on the global thread pool, the current
// row and the selection come from a selection model, columns are laid out
// side by side and scroll horizontally, and a held press starts a row drag.

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QList>
#include <QPointer>
#include <QQmlListProperty>
#include <QTimer>
#include <QVariant>
#include <QtQuick/private/qquickflickable_p.h>

#include <atomic>

class QAbstractItemModel;
class QQmlComponent;
class ulvoQuickColumnViewColumn;
class ulvoQuickColumnViewHeader;
class ulvoQuickColumnViewRow;
class ulvoQuickDragHandler;
class ulvoQuickMouseEvent;

class ulvoQuickColumnView : public QQuickFlickable
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(
        QItemSelectionModel* selectionModel READ selectionModel WRITE setSelectionModel NOTIFY selectionModelChanged)
    Q_PROPERTY(qreal rowSpacing READ rowSpacing WRITE setRowSpacing NOTIFY rowSpacingChanged)
    Q_PROPERTY(int currentRowIndex READ currentRowIndex WRITE setCurrentRowIndex NOTIFY currentRowIndexChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY modelChanged)
    Q_PROPERTY(qreal rowHeight READ rowHeight WRITE setRowHeight NOTIFY rowHeightChanged)
    Q_PROPERTY(
        qreal selectedRowHeight READ selectedRowHeight WRITE setSelectedRowHeight NOTIFY selectedRowHeightChanged)
    Q_PROPERTY(QQmlComponent* rowDelegate READ rowDelegate WRITE setRowDelegate NOTIFY rowDelegateChanged)
    Q_PROPERTY(ulvoQuickColumnViewHeader* header READ header WRITE setHeader NOTIFY headerChanged)
    Q_PROPERTY(qreal columnSpacing READ columnSpacing WRITE setColumnSpacing NOTIFY columnSpacingChanged)
    Q_PROPERTY(int columnCount READ columnCount NOTIFY columnsChanged)
    Q_PROPERTY(QQmlListProperty<ulvoQuickColumnViewColumn> columns READ columnsProperty NOTIFY columnsChanged)
    Q_PROPERTY(bool preventNoVisibleColumns READ preventNoVisibleColumns WRITE setPreventNoVisibleColumns NOTIFY
            preventNoVisibleColumnsChanged)
    Q_PROPERTY(ulvoQuickDragHandler* dragHandler READ dragHandler WRITE setDragHandler NOTIFY dragHandlerChanged)
    Q_PROPERTY(int dragStartTime READ dragStartTime WRITE setDragStartTime NOTIFY dragStartTimeChanged)
    Q_PROPERTY(QVariant dragRowData READ dragRowData NOTIFY dragRowDataChanged)
    Q_PROPERTY(bool asynchronous READ asynchronous WRITE setAsynchronous NOTIFY asynchronousChanged)

public:
    explicit ulvoQuickColumnView(QQuickItem* parent = nullptr);
    ~ulvoQuickColumnView() override;

    QAbstractItemModel* model() const { return m_model; }
    QItemSelectionModel* selectionModel() const { return m_selectionModel; }
    void setSelectionModel(QItemSelectionModel* selectionModel);
    qreal rowSpacing() const { return m_rowSpacing; }
    void setRowSpacing(qreal spacing);
    int currentRowIndex() const;
    int rowCount() const;
    qreal rowHeight() const { return m_rowHeight; }
    void setRowHeight(qreal height);
    qreal selectedRowHeight() const { return m_selectedRowHeight; }
    void setSelectedRowHeight(qreal height);
    QQmlComponent* rowDelegate() const { return m_rowDelegate; }
    void setRowDelegate(QQmlComponent* delegate);
    ulvoQuickColumnViewHeader* header() const;
    void setHeader(ulvoQuickColumnViewHeader* header);
    qreal columnSpacing() const { return m_columnSpacing; }
    void setColumnSpacing(qreal spacing);
    int columnCount() const { return m_columns.size(); }
    QQmlListProperty<ulvoQuickColumnViewColumn> columnsProperty();
    const QList<ulvoQuickColumnViewColumn*>& columnList() const { return m_columns; }
    bool preventNoVisibleColumns() const { return m_preventNoVisibleColumns; }
    void setPreventNoVisibleColumns(bool prevent);
    ulvoQuickDragHandler* dragHandler() const;
    void setDragHandler(ulvoQuickDragHandler* handler);
    int dragStartTime() const { return m_dragStartTime; }
    void setDragStartTime(int ms);
    QVariant dragRowData() const { return m_dragRowData; }
    bool asynchronous() const { return m_asynchronous; }
    void setAsynchronous(bool asynchronous);

    // For subclasses, rows and cells.
    ulvoQuickColumnViewRow* getRowFromCache();
    double getHeightPositionForRowFromIndex(int index) const;
    double getYPositionForRowFromIndex(int index) const;
    ulvoQuickColumnViewRow* getRowFromMousePosition(qreal x, qreal y) const;
    int getRowIndexFromMousePosition(qreal x, qreal y) const;
    QVariantMap getRowDataFromIndex(int index) const;
    bool isSelectedRow(int index) const;
    const QList<ulvoQuickColumnViewRow*>& visibleRowList() const { return m_visibleRows; }
    const QList<ulvoQuickColumnViewRow*>& rowCacheList() const { return m_rowCache; }
    // Logs a problem with the view's delegates once until a delegate changes.
    void reportRowProblem(const QString& text);

    Q_INVOKABLE QVariant getRowDataForRowAtMousePosition(qreal posX, qreal posY) const;
    Q_INVOKABLE ulvoQuickColumnViewRow* rowForContentYPosition(qreal contentYPosition, bool strictBoundaries) const;
    Q_INVOKABLE void insertColumn(int index, ulvoQuickColumnViewColumn* column);

    void setContentX(qreal x) override;

public slots:
    virtual void setModel(QAbstractItemModel* model);
    virtual void setCurrentRowIndex(int index);
    virtual void initializeDrag();
    void positionViewAtIndex(int index);
    void positionViewAtColumnIndex(int columnIndex);
    void moveColumn(int from, int to, bool positionViewAtColumn);
    void updateVisibleColumnIndices();
    void scrollPage(bool up, bool updateRowIndex);
    void updateVisibleRows();

signals:
    void modelChanged();
    void selectionModelChanged();
    void rowSpacingChanged();
    void currentRowIndexChanged();
    void rowHeightChanged(qreal height);
    void selectedRowHeightChanged(qreal height);
    void rowDelegateChanged();
    void headerChanged();
    void columnSpacingChanged();
    void columnsChanged();
    void preventNoVisibleColumnsChanged();
    void dragHandlerChanged();
    void dragStartTimeChanged();
    void dragRowDataChanged();
    void asynchronousChanged();
    void rowPressed(int rowIndex, ulvoQuickMouseEvent* mouse);
    void rowClicked(int rowIndex, ulvoQuickMouseEvent* mouse);
    void rowDoubleClicked(int rowIndex, ulvoQuickMouseEvent* mouse);

protected:
    // Whether rows fetch their data on the thread pool (asynchronous view over
    // a model that declares its item data thread-safe).
    bool rowFetchesInBackground();
    virtual ulvoQuickColumnViewRow* createRowForIndex(int index);
    virtual void invalidateRow(ulvoQuickColumnViewRow* row);
    virtual void clearVisibleRows();
    virtual void clearRowCache();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void viewportMoved(Qt::Orientations orientations) override;

private slots:
    void updateContentHeight();
    void updateRowCache(int minRowIndex, int maxRowIndex);
    void updateIsCurrentRow();
    void updateIsSelectedRow();
    void updateRowWidth();
    void updateLastEmittedCurrentRowIndex();
    void updateColumnLayout();
    void updateColumnIsOnViewport();
    void updateContentWidth();
    void columnResizingChanged();
    void aboutToInsertRows();
    void insertRows(const QModelIndex& parent, int start, int end);
    void moveRows(const QModelIndex& sourceParent, int sourceStart, int sourceEnd, const QModelIndex& destinationParent,
        int destinationRow);
    void removeRows(const QModelIndex& parent, int start, int end);
    void updateModelData(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void updateModelData(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void reloadData();
    void onAsynchronousChanged();
    void onSelectionModelCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void updateVisibleRowProperties();

private:
    static void appendColumn(QQmlListProperty<ulvoQuickColumnViewColumn>* list, ulvoQuickColumnViewColumn* column);
    static int countColumns(QQmlListProperty<ulvoQuickColumnViewColumn>* list);
    static ulvoQuickColumnViewColumn* columnAt(QQmlListProperty<ulvoQuickColumnViewColumn>* list, int index);
    static void clearColumns(QQmlListProperty<ulvoQuickColumnViewColumn>* list);

    double headerBottom() const;
    bool expandsCurrentRow(int row) const;
    int lowestVisibleRowIndex() const;
    int highestVisibleRowIndex() const;
    void cacheAllRows();
    void cacheInvalidRows(int first, int last);
    void prependVisibleRows(int lowest);
    void appendVisibleRows(int lowest, int highest);
    void placeRow(ulvoQuickColumnViewRow* row, int index) const;
    ulvoQuickColumnViewRow* makeRow();

    void connectColumn(ulvoQuickColumnViewColumn* column);
    QList<int> gatherVisibleColumnIndices() const;
    double getXPositionForColumn(const ulvoQuickColumnViewColumn* column) const;
    void updateLastVisibleColumn();

    void onMousePressed(QMouseEvent* event, bool fromChild);
    void onMouseReleased(QMouseEvent* event);
    void onMouseDoubleClicked(QMouseEvent* event);
    bool containsRounded(const QMouseEvent* event) const;

    QPointer<QAbstractItemModel> m_model;
    QPointer<QItemSelectionModel> m_selectionModel;
    bool m_expandCurrentRow = false;
    qreal m_rowHeight = 0;
    qreal m_selectedRowHeight = 0;
    qreal m_currentRowExtraHeight = 0;
    qreal m_rowSpacing = 0;
    QQmlComponent* m_rowDelegate = nullptr;
    QList<ulvoQuickColumnViewRow*> m_visibleRows;
    QList<ulvoQuickColumnViewRow*> m_rowCache;
    std::atomic<bool> m_updatePending { false };
    QPointer<ulvoQuickColumnViewHeader> m_header;
    QList<ulvoQuickColumnViewColumn*> m_columns;
    qreal m_columnSpacing = 0;
    QList<int> m_visibleColumnIndices;
    bool m_columnVisibilityChanged = false;
    bool m_preventNoVisibleColumns = false;
    QPointer<ulvoQuickColumnViewColumn> m_lastVisibleColumn;
    bool m_clickCandidate = false;
    int m_savedContentX = -1;
    bool m_columnResizing = false;
    bool m_viewMovedHorizontally = false;
    bool m_columnLayoutChanged = false;
    QPointer<ulvoQuickDragHandler> m_dragHandler;
    QVariant m_dragRowData;
    QPointer<QTimer> m_dragTimer;
    int m_dragStartTime = 400;
    QPointF m_pressPosition;
    QTimer m_propertyUpdateTimer;
    int m_lastUpdatedRowIndex = -1;
    int m_pressedRowIndex = -1;
    int m_lastEmittedCurrentRowIndex = -1;
    bool m_asynchronous = false;
    // The model without the thread-safe declaration that was already named.
    QPointer<QAbstractItemModel> m_warnedModel;
    bool m_rowProblemReported = false;
};
