#include "library/models/abstractdatabasemodel.h"

#include "library/librarylogging.h"

#include <algorithm>

namespace
{

QHash<int, QByteArray> createAbstractDatabaseModelRoleNames()
{
    return {
        { AbstractDatabaseModel::IdRole, QByteArrayLiteral("id") },
        { AbstractDatabaseModel::DisplayRole, QByteArrayLiteral("display") },
        { AbstractDatabaseModel::DevicePathRole, QByteArrayLiteral("devicePath") },
    };
}

// What data() answers for anything it does not hold: an empty string, not an
// invalid value, so QML bindings always get text.
QVariant emptyText()
{
    return QVariant(QString(QLatin1String("")));
}

} // namespace

QHash<int, QByteArray> AbstractDatabaseModel::kRoleNames = createAbstractDatabaseModelRoleNames();

AbstractDatabaseModel::AbstractDatabaseModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_unique<ModelItem>())
{
    initializeMetaMethods();
}

AbstractDatabaseModel::~AbstractDatabaseModel() = default;

ModelItem* AbstractDatabaseModel::modelItem(const QModelIndex& index) const
{
    return ModelItem::modelItemFromIndex(index, m_root.get());
}

ModelItem* AbstractDatabaseModel::itemOrRoot(const QModelIndex& index) const
{
    ModelItem* item = index.isValid() ? modelItem(index) : nullptr;
    return item ? item : m_root.get();
}

QModelIndex AbstractDatabaseModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    ModelItem* parentItem = parent.isValid() ? modelItem(parent) : m_root.get();
    if (!parentItem)
        return QModelIndex();
    ModelItem* child = parentItem->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex AbstractDatabaseModel::parent(const QModelIndex& index) const
{
    const ModelItem* item = modelItem(index);
    if (!item)
        return QModelIndex();
    ModelItem* parentItem = item->parentItem();
    if (!parentItem || parentItem == m_root.get())
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int AbstractDatabaseModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root->childCount();
    const ModelItem* item = modelItem(parent);
    return item ? item->childCount() : 0;
}

int AbstractDatabaseModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool AbstractDatabaseModel::hasChildren(const QModelIndex& parent) const
{
    const ModelItem* item = modelItem(parent);
    return item && item->hasChildren();
}

QVariant AbstractDatabaseModel::data(const QModelIndex& index, int role) const
{
    const ModelItem* item = modelItem(index);
    if (!item || !kRoleNames.contains(role) || role < 0 || role >= item->dataSize())
        return emptyText();
    return item->data(role);
}

bool AbstractDatabaseModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ModelItem* item = modelItem(index);
    if (!item || role < 0 || role >= item->dataSize())
        return false;
    item->setDataAt(role, value);
    emit dataChanged(index, index, { role });
    return true;
}

QMap<int, QVariant> AbstractDatabaseModel::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> values;
    for (auto role = kRoleNames.constBegin(); role != kRoleNames.constEnd(); ++role)
        values.insert(role.key(), data(index, role.key()));
    return values;
}

bool AbstractDatabaseModel::canFetchMore(const QModelIndex&) const
{
    return false;
}

QHash<int, QByteArray> AbstractDatabaseModel::roleNames() const
{
    return kRoleNames;
}

bool AbstractDatabaseModel::hasData(const QModelIndex& index, int role) const
{
    const ModelItem* item = modelItem(index);
    return item && role >= 0 && role < item->dataSize();
}

QModelIndex AbstractDatabaseModel::indexByData(const QVariant& value, int role) const
{
    if (role < 0 || !value.isValid())
        return QModelIndex();
    const QString text = value.toString();
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex found = indexByDataRecursive(index(row, 0), text, role);
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

QModelIndex AbstractDatabaseModel::indexByDataRecursive(const QModelIndex& index, const QString& text, int role) const
{
    const ModelItem* item = modelItem(index);
    if (!item)
        return QModelIndex();
    if (role < item->dataSize() && item->data(role).toString() == text)
        return this->index(index.row(), index.column(), index.parent());
    for (int row = 0; row < item->childCount(); ++row) {
        const QModelIndex found = indexByDataRecursive(this->index(row, 0, index), text, role);
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

QModelIndex AbstractDatabaseModel::index(const QStringList& path) const
{
    if (path.isEmpty() || (path.size() == 1 && path.front().isEmpty()))
        return createIndex(0, 0, m_root.get());
    return indexByPathRecursively(m_root.get(), path, 0);
}

QModelIndex AbstractDatabaseModel::indexByPathRecursively(ModelItem* item, QStringList path, int row) const
{
    if (!item)
        return QModelIndex();
    if (path.isEmpty())
        return createIndex(row, 0, item);
    const QString id = path.takeFirst();
    const int childRow = findChild(item, id);
    if (childRow < 0)
        return QModelIndex();
    return indexByPathRecursively(item->child(childRow), std::move(path), childRow);
}

QStringList AbstractDatabaseModel::getPath(const QModelIndex& index, int role) const
{
    QStringList path;
    for (const ModelItem* item = modelItem(index); item && item->parentItem(); item = item->parentItem())
        path.prepend(item->data(role).toString());
    return path;
}

bool AbstractDatabaseModel::haveSameRoot(const QModelIndex& a, const QModelIndex& b) const
{
    if (!a.isValid())
        return false;
    const QStringList pathA = getPath(a, IdRole);
    const QStringList pathB = getPath(b, IdRole);
    if (pathA.isEmpty() || pathB.isEmpty())
        return false;
    return pathA.front() == pathB.front();
}

bool AbstractDatabaseModel::isDescendantOf(const QModelIndex& a, const QModelIndex& b) const
{
    if (!a.isValid() || !b.isValid())
        return false;
    const ModelItem* ancestor = modelItem(b);
    for (const ModelItem* item = modelItem(a); item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

bool AbstractDatabaseModel::hasSiblingWithName(const QModelIndex& index, const QString& name) const
{
    const ModelItem* item = modelItem(index);
    if (!item || !item->parentItem())
        return false;
    for (const ModelItem* sibling : item->parentItem()->children()) {
        if (sibling == item)
            continue;
        const QVariant display = sibling->data(DisplayRole);
        if (display.isValid() && display.toString() == name)
            return true;
    }
    return false;
}

bool AbstractDatabaseModel::hasChildWithName(const QModelIndex& parent, const QString& name) const
{
    return hasChildWithValue(parent, DisplayRole, name);
}

bool AbstractDatabaseModel::hasChildWithValue(const QModelIndex& parent, int role, const QVariant& value) const
{
    return hasChildWithValues(parent, { qMakePair(role, value) });
}

bool AbstractDatabaseModel::hasChildWithValues(const QModelIndex& parent, const ValuePairs& pairs) const
{
    const ModelItem* item = modelItem(parent);
    if (!item || pairs.isEmpty())
        return false;
    for (const ModelItem* child : item->children()) {
        const bool matches = std::all_of(pairs.begin(), pairs.end(), [child](const QPair<int, QVariant>& pair) {
            const QVariant value = child->data(pair.first);
            return value.isValid() && value == pair.second;
        });
        if (matches)
            return true;
    }
    return false;
}

bool AbstractDatabaseModel::isSameAsRootId(const QVariant&) const
{
    return false;
}

bool AbstractDatabaseModel::compare(const ModelItem::Values& a, const ModelItem::Values& b) const
{
    return a.value(0).toString().compare(b.value(0).toString(), Qt::CaseInsensitive) < 0;
}

bool AbstractDatabaseModel::hasChildAt(const ModelItem* item, const QString& id, int row) const
{
    return item && row >= 0 && row < item->childCount() && item->child(row)->data(IdRole).toString() == id;
}

int AbstractDatabaseModel::findChild(const ModelItem* item, const QString& id) const
{
    if (!item)
        return -1;
    for (int row = 0; row < item->childCount(); ++row)
        if (hasChildAt(item, id, row))
            return row;
    return -1;
}

void AbstractDatabaseModel::print(const ModelItem* item, const QString& indent) const
{
    if (!item)
        return;
    QStringList texts;
    for (const QVariant& value : item->data())
        texts.append(value.toString());
    qCDebug(log_vantor_database_abstractmodel_translate).noquote() << indent + texts.join(QStringLiteral(", "));
    for (const ModelItem* child : item->children())
        print(child, indent + QLatin1Char(' '));
}
