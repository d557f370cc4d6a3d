#include "testsupport/testtreemodel.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace testsupport
{

namespace
{

struct Reader {
    int nodes = 0;
    QString error;

    bool readChildren(const QJsonArray& array, TreeNode* parent, int depth)
    {
        if (depth > kTreeMaxDepth) {
            error = QStringLiteral("the tree is deeper than %1 levels").arg(kTreeMaxDepth);
            return false;
        }
        for (const QJsonValue& value : array) {
            if (!value.isObject()) {
                error = QStringLiteral("an entry is not an object");
                return false;
            }
            if (++nodes > kTreeMaxNodes) {
                error = QStringLiteral("the tree has more than %1 entries").arg(kTreeMaxNodes);
                return false;
            }
            const QJsonObject object = value.toObject();
            const QJsonValue name = object.value(QStringLiteral("name"));
            if (!name.isString() && !name.isUndefined()) {
                error = QStringLiteral("a name is not a text");
                return false;
            }
            auto node = std::make_unique<TreeNode>();
            node->name = name.toString();
            node->parent = parent;
            const QJsonValue children = object.value(QStringLiteral("children"));
            if (!children.isUndefined() && !children.isNull()) {
                if (!children.isArray()) {
                    error = QStringLiteral("\"children\" of \"%1\" is not an array").arg(node->name);
                    return false;
                }
                if (!readChildren(children.toArray(), node.get(), depth + 1))
                    return false;
            }
            parent->children.push_back(std::move(node));
        }
        return true;
    }
};

void sortNode(TreeNode* node, bool descending)
{
    std::stable_sort(node->children.begin(), node->children.end(),
        [descending](const auto& a, const auto& b) { return descending ? b->name < a->name : a->name < b->name; });
    for (const auto& child : node->children)
        sortNode(child.get(), descending);
}

int countNodes(const TreeNode* node)
{
    int count = 0;
    for (const auto& child : node->children)
        count += 1 + countNodes(child.get());
    return count;
}

} // namespace

std::optional<std::vector<std::unique_ptr<TreeNode>>> parseTree(const QByteArray& json, QString* error)
{
    const auto fail = [&](const QString& reason) -> std::optional<std::vector<std::unique_ptr<TreeNode>>> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (json.size() > kTreeMaxBytes)
        return fail(QStringLiteral("the tree is larger than %1 bytes").arg(kTreeMaxBytes));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON: %1 at %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isArray())
        return fail(QStringLiteral("the tree is not an array"));
    TreeNode root;
    Reader reader;
    if (!reader.readChildren(document.array(), &root, 1))
        return fail(reader.error);
    for (const auto& child : root.children)
        child->parent = nullptr;
    return std::move(root.children);
}

TestTreeModel::TestTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

TestTreeModel::~TestTreeModel() = default;

void TestTreeModel::setJson(const QString& json)
{
    if (m_json == json)
        return;
    if (!load(json.toUtf8(), &m_error))
        qWarning() << "TestTreeModel:" << m_error;
}

bool TestTreeModel::load(const QByteArray& json, QString* error)
{
    auto nodes = parseTree(json, error);
    if (!nodes)
        return false;
    beginResetModel();
    m_root.children = std::move(*nodes);
    for (const auto& child : m_root.children)
        child->parent = &m_root;
    m_json = QString::fromUtf8(json);
    endResetModel();
    emit jsonChanged();
    return true;
}

TreeNode* TestTreeModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return const_cast<TreeNode*>(&m_root);
    return static_cast<TreeNode*>(index.internalPointer());
}

QModelIndex TestTreeModel::indexOf(const TreeNode* node) const
{
    if (!node || node == &m_root || !node->parent)
        return {};
    const auto& siblings = node->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return createIndex(int(i), 0, const_cast<TreeNode*>(node));
    return {};
}

QModelIndex TestTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TreeNode* node = nodeOf(parent);
    if (column != 0 || row < 0 || row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex TestTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int TestTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int TestTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TestTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return nodeOf(index)->name;
}

bool TestTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    nodeOf(index)->name = value.toString();
    emit dataChanged(index, index, { Qt::DisplayRole });
    return true;
}

Qt::ItemFlags TestTreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

QHash<int, QByteArray> TestTreeModel::roleNames() const
{
    return { { Qt::DisplayRole, QByteArrayLiteral("display") } };
}

QModelIndex TestTreeModel::find(const QString& name) const
{
    std::vector<const TreeNode*> pending;
    for (auto it = m_root.children.rbegin(); it != m_root.children.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        const TreeNode* node = pending.back();
        pending.pop_back();
        if (node->name == name)
            return indexOf(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return {};
}

bool TestTreeModel::insert(const QModelIndex& parent, int row, const QString& name)
{
    TreeNode* node = nodeOf(parent);
    if (row < 0 || row > int(node->children.size()))
        return false;
    beginInsertRows(parent, row, row);
    auto child = std::make_unique<TreeNode>();
    child->name = name;
    child->parent = node;
    node->children.insert(node->children.begin() + row, std::move(child));
    endInsertRows();
    return true;
}

bool TestTreeModel::remove(const QModelIndex& parent, int first, int last)
{
    TreeNode* node = nodeOf(parent);
    if (first < 0 || last < first || last >= int(node->children.size()))
        return false;
    beginRemoveRows(parent, first, last);
    node->children.erase(node->children.begin() + first, node->children.begin() + last + 1);
    endRemoveRows();
    return true;
}

bool TestTreeModel::move(
    const QModelIndex& sourceParent, int first, int last, const QModelIndex& destinationParent, int destinationRow)
{
    TreeNode* source = nodeOf(sourceParent);
    TreeNode* destination = nodeOf(destinationParent);
    if (first < 0 || last < first || last >= int(source->children.size()) || destinationRow < 0
        || destinationRow > int(destination->children.size()))
        return false;
    // A row cannot move below itself.
    for (const TreeNode* up = destination; up; up = up->parent)
        for (int r = first; r <= last; ++r)
            if (up == source->children[size_t(r)].get())
                return false;
    if (!beginMoveRows(sourceParent, first, last, destinationParent, destinationRow))
        return false;
    std::vector<std::unique_ptr<TreeNode>> block;
    for (int r = first; r <= last; ++r)
        block.push_back(std::move(source->children[size_t(r)]));
    source->children.erase(source->children.begin() + first, source->children.begin() + last + 1);
    int at = destinationRow;
    if (source == destination && destinationRow > last)
        at -= last - first + 1;
    for (auto& moved : block) {
        moved->parent = destination;
        destination->children.insert(destination->children.begin() + at++, std::move(moved));
    }
    endMoveRows();
    return true;
}

void TestTreeModel::resetModel()
{
    beginResetModel();
    endResetModel();
}

void TestTreeModel::sortByName(bool descending)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<const TreeNode*> nodes;
    for (const QModelIndex& index : before)
        nodes.push_back(nodeOf(index));
    sortNode(&m_root, descending);
    QModelIndexList after;
    for (const TreeNode* node : nodes)
        after.append(indexOf(node));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

int TestTreeModel::nodeCount() const
{
    return countNodes(&m_root);
}

} // namespace testsupport
