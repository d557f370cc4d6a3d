#pragma once
// The tree model under the library's list views: a tree of ModelItems below
// an invisible root, whose roles are the items' value positions (0 "id",
// 1 "display", 2 "devicePath", the derived model's own from 3 on).
//
// The model does not rebuild itself when the lists change: it asks for a
// fresh tree (updateModelStructure, answered through onModelStructureUpdated
// by the request's number; answers to older requests are dropped) and merges
// the fresh tree into its own through row removals, moves, insertions and
// data changes only, so views keep their selection, current item and
// expanded branches. The model and its items belong to the model's thread;
// updateModelStructure alone may be called from any thread.

#include "library/models/abstractdatabasemodelcallbackdata.h"
#include "library/models/modelitem.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class AbstractDatabaseModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(bool fetchingContent READ fetchingContent NOTIFY fetchingContentChanged)

public:
    // Value positions, not numbers above Qt's user role.
    enum Roles { IdRole = 0, DisplayRole = 1, DevicePathRole = 2, UserRole = 3 };
    Q_ENUM(Roles)

    using ValuePairs = QList<QPair<int, QVariant>>;

    // Role number to role name, shared by every model of the class and its
    // derived classes; decides which roles data() and itemData() answer.
    // Derived models add their roles (from UserRole on) in addAdditionalRoles.
    static QHash<int, QByteArray> kRoleNames;

    explicit AbstractDatabaseModel(QObject* parent = nullptr);
    ~AbstractDatabaseModel() override;

    // QAbstractItemModel. data() answers an empty string (never an invalid
    // value) for an invalid index or an unknown role; hasChildren() of the
    // invalid index is false although rowCount() of it counts the top level.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
        int destinationChild) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool fetchingContent() const { return m_fetchingContent; }
    // The number of the newest request: the only answer applied carries it.
    int newestRequest() const { return m_requestCounter.load(); }

    // Lookups.
    virtual bool hasData(const QModelIndex& index, int role) const;
    // The first item, depth first, whose value at `role` reads as `value`.
    virtual QModelIndex indexByData(const QVariant& value, int role) const;
    // By id path from the top level down; the empty path and [""] give the
    // root's own index, which acts as the invalid index for rowCount and index.
    virtual QModelIndex index(const QStringList& path) const;
    // Whether `b`'s item is `a`'s item or one of its ancestors.
    virtual bool isDescendantOf(const QModelIndex& a, const QModelIndex& b) const;
    virtual bool hasSiblingWithName(const QModelIndex& index, const QString& name) const;
    virtual bool hasChildWithName(const QModelIndex& parent, const QString& name) const;
    virtual bool hasChildWithValue(const QModelIndex& parent, int role, const QVariant& value) const;
    // False for an invalid parent: the top level is reached through the
    // root's own index.
    virtual bool hasChildWithValues(const QModelIndex& parent, const ValuePairs& pairs) const;
    // Whether both lie under the same top-level item.
    virtual bool haveSameRoot(const QModelIndex& a, const QModelIndex& b) const;
    // The texts at `role` from the top-level ancestor down to the item.
    virtual QStringList getPath(const QModelIndex& index, int role) const;

    // Structure changes, each announced to views as usual.
    virtual void remove(const QModelIndex& index);
    virtual void insert(const QModelIndex& parent, int row, const ModelItem::Values& values);
    // One new child per item, made from its values only.
    virtual void append(const QModelIndex& parent, const std::vector<ModelItem*>& items);
    // Merges the children of `newRoot` into the model's tree.
    virtual void translateTo(const ModelItem* newRoot);
    virtual void print(const ModelItem* item, const QString& indent) const;

public slots:
    // Receives a fresh tree; dropped unless it answers the newest request.
    virtual void onModelStructureUpdated(AbstractDatabaseModelCallbackData data = AbstractDatabaseModelCallbackData());
    // Asks for a fresh tree. Off the model's thread it only takes a request
    // number and posts itself to the model.
    virtual void updateModelStructure(AbstractDatabaseModelCallbackData data = AbstractDatabaseModelCallbackData());

protected slots:
    // Starts reading a fresh tree and later delivers it, with `data`'s id, to
    // onModelStructureUpdated on the model's thread.
    virtual void internalUpdateModelStructure(
        AbstractDatabaseModelCallbackData data = AbstractDatabaseModelCallbackData())
        = 0;

signals:
    void modelStructureUpdated();
    void selectionRequested(QModelIndex modelIndex);
    void renameRequested(QModelIndex modelIndex);
    void fetchingContentChanged();
    void modelAboutToBeTranslated();
    void modelTranslated();

protected:
    virtual bool isSameAsRootId(const QVariant& id) const;
    // Whether `a`'s id orders before `b`'s, regardless of case.
    virtual bool compare(const ModelItem::Values& a, const ModelItem::Values& b) const;
    virtual void initialize() = 0;
    virtual void addAdditionalRoles() = 0;
    // Empties the model (a reset) and asks for a fresh tree.
    virtual void initializeStructure();
    virtual QModelIndex indexByPathRecursively(ModelItem* item, QStringList path, int row) const;
    // The index's item takes the values of `item`; one change of all roles.
    virtual void copyData(const QModelIndex& index, const ModelItem* item);
    // Merges the children of `freshItem` into those of the item of
    // `parentIndex` (the root when invalid).
    virtual void translate(const ModelItem* freshItem, const QModelIndex& parentIndex);
    virtual ModelItem* modelItem(const QModelIndex& index) const;
    virtual void initializeMetaMethods();

    void onNewAbstractDatabaseModelCallbackData(const AbstractDatabaseModelCallbackData& data);
    QModelIndex indexByDataRecursive(const QModelIndex& index, const QString& text, int role) const;
    // Sets each value of `values` that differs from what data() answers for
    // the item at `row` under `parent`, one change per role.
    void updateDataOfItem(const ModelItem::Values& values, const QModelIndex& parent, int row);
    bool hasChildAt(const ModelItem* item, const QString& id, int row) const;
    int findChild(const ModelItem* item, const QString& id) const;
    // Points every persistent index at its item's present place.
    void rebuildPersistentIndices();
    void check_thread() const { }

    ModelItem* rootItem() const { return m_root.get(); }
    // Announces fetchingContentChanged when the flag changes.
    void setFetchingContent(bool fetching);

private:
    // The item of `index`, or the root when the index carries none.
    ModelItem* itemOrRoot(const QModelIndex& index) const;
    // Brings the children of `current` into the order of their ids in
    // `freshRows` by moving rows up.
    void orderLikeFresh(ModelItem* current, const QHash<QString, int>& freshRows, const QModelIndex& parentIndex);

    std::unique_ptr<ModelItem> m_root;
    QMetaMethod m_updateModelStructureMethod;
    std::atomic<int> m_requestCounter { 0 };
    bool m_fetchingContent = false;
};
