#pragma once
// The item of one column view row: the data of one model row (role number to
// value) and one cell per column. Given an index it fetches the row's item
// data in place, or on a thread pool after an optional delay; the newest
// fetch for the row's index wins.

#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QVariant>
#include <QVector>
#include <QtQuick/private/qquickrectangle_p.h>

#include <atomic>
#include <exception>
#include <mutex>

class QAbstractItemModel;
class QThreadPool;
class RowRunner;
class ulvoQuickColumnView;
class ulvoQuickColumnViewCell;
class ulvoQuickColumnViewColumn;

struct RowRunnerResults {
    unsigned int generation = 0;
    QMap<int, QVariant> data;
    int index = -1;
};

class ulvoQuickColumnViewRow : public QQuickRectangle
{
    Q_OBJECT
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(bool isCurrentRow READ isCurrentRow NOTIFY isCurrentRowChanged)
    Q_PROPERTY(bool isSelectedRow READ isSelectedRow NOTIFY isSelectedRowChanged)
    Q_PROPERTY(int fetchDelay READ fetchDelay WRITE setFetchDelay NOTIFY fetchDelayChanged)

public:
    class NoDelegate : public std::exception
    {
    public:
        const char* what() const noexcept override { return "ulvoQuickColumnViewColumn has a null delegate"; }
    };
    class InvalidDelegate : public std::exception
    {
    public:
        const char* what() const noexcept override
        {
            return "ulvoQuickColumnViewColumn delegate is not of type ulvoQuickColumnViewCell (ULVOColumnViewCell)";
        }
    };

    explicit ulvoQuickColumnViewRow(QQuickItem* parent = nullptr, QThreadPool* threadPool = nullptr);
    ~ulvoQuickColumnViewRow() override;

    // Read from pool threads without a lock (a stale value costs one read).
    int index() const { return m_index.load(std::memory_order_acquire); }
    bool isValid() const { return m_valid; }
    bool isCurrentRow() const { return m_isCurrentRow; }
    bool isSelectedRow() const { return m_isSelectedRow; }
    int fetchDelay() const { return m_fetchDelay; }
    void setFetchDelay(int delay);

    void setIndex(int index);
    void setIsCurrentRow(bool current);
    void setIsSelectedRow(bool selected);
    void setValid(bool valid);
    void setColumnView(ulvoQuickColumnView* view) { m_columnView = view; }
    ulvoQuickColumnView* columnView() const { return m_columnView; }
    void setThreadPool(QThreadPool* pool);
    QThreadPool* threadPool() const { return m_threadPool; }
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }
    QModelIndex modelIndex() const { return m_modelIndex; }
    void setHeight(double height);
    const QMap<int, QVariant>& rowData() const { return m_rowData; }
    const QVector<ulvoQuickColumnViewCell*>& cells() const { return m_cells; }

    // Back to the state of a cached row: no index, no data, hidden.
    void reset();
    // Starts a fetch of the data of the row's index.
    void updateData();
    QVariant dataForRole(const QString& name);
    void setData(const QVariant& value, const QString& roleName);

    // Any thread.
    void addRunnerResult(const RowRunnerResults& result);
    void removeRunner(RowRunner* runner);
    void decrementRunnerCount();
    // Withdraws the pending job and ends a running job's delay (GUI thread).
    void stopRunner();

    void updateCellData(const QString& role);
    virtual void initializeCells();
    // Throws NoDelegate or InvalidDelegate.
    void createCellForColumn(ulvoQuickColumnViewColumn* column);
    void removeCellForColumn(ulvoQuickColumnViewColumn* column);
    void clearCells();

public slots:
    void onNewData();
    QVariantMap getData() const;
    QString getStringData(int role) const;
    bool getBoolData(int role) const;
    int getIntData(int role) const;

signals:
    void indexChanged();
    void isCurrentRowChanged();
    void isSelectedRowChanged();
    void fetchDelayChanged();
    void validChanged();
    void dataChanged();

private slots:
    void cellDelegateChanged();

private:
    int roleForName(const QString& name) const;
    void refreshCells();

    std::atomic<int> m_index { -1 };
    bool m_valid = false;
    bool m_isCurrentRow = false;
    bool m_isSelectedRow = false;
    ulvoQuickColumnView* m_columnView = nullptr;
    QPointer<QAbstractItemModel> m_model;
    QMap<QByteArray, int> m_roleIds;
    QMap<int, QVariant> m_rowData;
    QModelIndex m_modelIndex;
    QVector<ulvoQuickColumnViewCell*> m_cells;
    std::atomic<int> m_runnerCount { 0 };
    QThreadPool* m_threadPool = nullptr;
    std::mutex m_runnerMutex;
    RowRunner* m_currentRunner = nullptr;
    unsigned int m_fetchGeneration = 0;
    std::vector<RowRunnerResults> m_runnerResults;
    int m_fetchDelay = 0;
};
