#include "ulvoquicktreeviewmodelitem.h"

ulvoQuickTreeViewModelItem::ulvoQuickTreeViewModelItem(
    QQuickItem* parent, QAbstractItemModel* model, QQmlComponent* delegate)
    : QQuickItem(parent)
    , m_model(model)
    , m_delegate(delegate)
{
}

void ulvoQuickTreeViewModelItem::setModel(QAbstractItemModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    // A new model starts at its top; the root of the old one means nothing there.
    m_root = QPersistentModelIndex();
    emit modelChanged();
}

void ulvoQuickTreeViewModelItem::setRoot(const QModelIndex& root)
{
    if (m_root == root)
        return;
    m_root = root;
    if (m_propagateChanges)
        emit rootChanged();
}

void ulvoQuickTreeViewModelItem::setDelegate(QQmlComponent* delegate)
{
    if (m_delegate == delegate)
        return;
    m_delegate = delegate;
    emit delegateChanged();
}

void ulvoQuickTreeViewModelItem::setHideRoot(bool hide)
{
    if (m_hideRoot == hide)
        return;
    m_hideRoot = hide;
    emit hideRootChanged();
}

void ulvoQuickTreeViewModelItem::setPropagateChanges(bool propagate)
{
    if (m_propagateChanges == propagate)
        return;
    m_propagateChanges = propagate;
    emit propagateChangesChanged();
}
