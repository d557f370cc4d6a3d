#pragma once
// One model shown by the tree view: which model, which of its subtrees (the
// root index), which delegate, and whether the root row itself is hidden.

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>

class ulvoQuickTreeViewModelItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QModelIndex rootIndex READ root WRITE setRoot NOTIFY rootChanged)
    Q_PROPERTY(QQmlComponent* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(bool hideRoot READ hideRoot WRITE setHideRoot NOTIFY hideRootChanged)
    Q_PROPERTY(bool propagateChanges READ propagateChanges WRITE setPropagateChanges NOTIFY propagateChangesChanged)

public:
    explicit ulvoQuickTreeViewModelItem(
        QQuickItem* parent = nullptr, QAbstractItemModel* model = nullptr, QQmlComponent* delegate = nullptr);

    // Null once the model is gone.
    QAbstractItemModel* model() const { return m_model; }
    void setModel(QAbstractItemModel* model);
    QModelIndex root() const { return m_root; }
    void setRoot(const QModelIndex& root);
    QQmlComponent* delegate() const { return m_delegate; }
    void setDelegate(QQmlComponent* delegate);
    bool hideRoot() const { return m_hideRoot; }
    void setHideRoot(bool hide);
    bool propagateChanges() const { return m_propagateChanges; }
    void setPropagateChanges(bool propagate);

signals:
    void modelChanged();
    void rootChanged();
    void delegateChanged();
    void hideRootChanged();
    void propagateChangesChanged();

private:
    QPointer<QAbstractItemModel> m_model;
    QPersistentModelIndex m_root;
    QPointer<QQmlComponent> m_delegate;
    bool m_hideRoot = false;
    bool m_propagateChanges = true;
};
