#pragma once
// Publishes the number of rows under one index of an item model as a
// notifying property, for QML bindings. The index is kept as it was given:
// it does not follow row moves, and layout changes are not watched.

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>

class CountObserver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `model` is not owned.
    CountObserver(QAbstractItemModel* model, const QModelIndex& index);

    int count() const { return m_count; }

signals:
    void countChanged(int count);

private slots:
    void updateCount();
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onModelReset();

private:
    bool isObserved(const QModelIndex& parent) const;

    QPointer<QAbstractItemModel> m_model;
    QModelIndex m_index;
    // Tells whether the observed item still exists.
    QPersistentModelIndex m_alive;
    int m_count = 0;
};
