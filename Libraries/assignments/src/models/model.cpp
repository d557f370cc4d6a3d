#include "assignments/model.h"

#include "state/translators/stringtranslator.h"

namespace ulvoAssignments
{

Model::Model(StateMap* stateMap, QString prefix, QString watchedPath)
    : QAbstractItemModel(nullptr)
    , QPropertyObserver(false)
    , m_prefix(std::move(prefix))
    , m_watchedPath(std::move(watchedPath))
    , m_stateMap(stateMap)
{
    m_root.name = QStringLiteral("Root");
    m_rebuildTimer.setInterval(kRebuildDelayMs);
    m_rebuildTimer.setSingleShot(true);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &Model::_buildEntries);
    if (m_stateMap) {
        m_watchedProperty = m_stateMap->getProperty(m_watchedPath.toStdString());
        if (m_watchedProperty)
            m_watchedProperty->addObserver(forwarder());
    }
}

Model::~Model()
{
    if (m_watchedProperty)
        m_watchedProperty->removeObserver(forwarder());
}

void Model::stateChanged(Property* property)
{
    if (property && property == m_watchedProperty.get())
        m_rebuildTimer.start();
}

void Model::_buildEntries()
{
    m_lastAdded = nullptr;
    buildEntries();
    if (m_lastAdded)
        emit lastAddedIndexChanged();
}

QModelIndex Model::lastAddedIndex() const
{
    return m_lastAdded ? indexForEntry(m_lastAdded) : QModelIndex();
}

QModelIndex Model::indexForEntry(const Entry* entry) const
{
    // The root is the invalid index, as Qt's views and model checks expect
    // of a top-level row's parent.
    if (!entry || entry == &m_root)
        return {};
    int row = 0;
    if (entry->parent) {
        const auto& siblings = entry->parent->children;
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == entry) {
                row = static_cast<int>(i);
                break;
            }
    }
    return createIndex(row, 0, const_cast<Entry*>(entry));
}

QModelIndex Model::index(int row, int column, const QModelIndex& parentIndex) const
{
    const Entry* parentEntry
        = parentIndex.isValid() ? static_cast<const Entry*>(parentIndex.internalPointer()) : &m_root;
    if (!parentEntry || row < 0 || column != 0 || row >= static_cast<int>(parentEntry->children.size()))
        return {};
    return createIndex(row, column, parentEntry->children[static_cast<std::size_t>(row)].get());
}

QModelIndex Model::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const auto* entry = static_cast<const Entry*>(child.internalPointer());
    if (!entry || entry == &m_root || !entry->parent)
        return {};
    return indexForEntry(entry->parent);
}

int Model::rowCount(const QModelIndex& parentIndex) const
{
    if (parentIndex.column() > 0)
        return 0;
    const Entry* entry = parentIndex.isValid() ? static_cast<const Entry*>(parentIndex.internalPointer()) : &m_root;
    return entry ? static_cast<int>(entry->children.size()) : 0;
}

int Model::columnCount(const QModelIndex&) const
{
    return 1;
}

QString Model::propertyPathFor(const Entry& entry, int role) const
{
    const std::size_t definition = static_cast<std::size_t>(role - kFirstDataRole);
    return m_roles[definition].pathTemplate.arg(entry.path);
}

std::optional<QString> Model::stringAt(const QString& path) const
{
    if (!m_stateMap)
        return std::nullopt;
    const ulvo::refptr<Property> property = m_stateMap->findProperty(path.toStdString());
    if (!property)
        return std::nullopt;
    auto* translator = dynamic_cast<StringTranslator*>(property->translator().get());
    if (!translator)
        return std::nullopt;
    return translator->string();
}

QVariant Model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !index.internalPointer())
        return {};
    const auto& entry = *static_cast<const Entry*>(index.internalPointer());
    if (role == kChildPathRole) {
        if (entry.path.isEmpty())
            return {};
        if (entry.path.startsWith(QLatin1Char('/')))
            return entry.path;
        const int slash = m_watchedPath.lastIndexOf(QLatin1Char('/'));
        return QStringLiteral("%1/%2").arg(slash < 0 ? m_watchedPath : m_watchedPath.left(slash), entry.path);
    }
    if (role == Qt::DisplayRole)
        return entry.name;
    if (role < kFirstDataRole || role >= kFirstDataRole + static_cast<int>(m_roles.size()) || entry.path.isEmpty())
        return {};
    // Read only: a view asking never creates properties.
    const std::optional<QString> text = stringAt(propertyPathFor(entry, role));
    return text ? QVariant(*text) : QVariant();
}

bool Model::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !index.internalPointer() || role == kChildPathRole || role < kFirstDataRole
        || role >= kFirstDataRole + static_cast<int>(m_roles.size()) || !m_stateMap)
        return false;
    const auto& entry = *static_cast<const Entry*>(index.internalPointer());
    if (entry.path.isEmpty())
        return false;
    const ulvo::refptr<Property> property = m_stateMap->findProperty(propertyPathFor(entry, role).toStdString());
    auto* translator = property ? dynamic_cast<StringTranslator*>(property->translator().get()) : nullptr;
    // Nothing written, nothing reported.
    if (!translator)
        return false;
    translator->setString(value.toString());
    emit dataChanged(index, index, {});
    return true;
}

QHash<int, QByteArray> Model::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    for (std::size_t i = 0; i < m_roles.size(); ++i)
        names.insert(kFirstDataRole + static_cast<int>(i), m_roles[i].roleName.toUtf8());
    names.insert(kChildPathRole, QByteArrayLiteral("childPath"));
    return names;
}

Model::Entry* Model::findOrCreateChildEntry(
    Entry* parentEntry, const QString& name, const QString& path, int sortKey, int stamp)
{
    auto& children = parentEntry->children;
    auto found = [&](Entry* child) {
        if (child->name != name || child->path != path) {
            child->name = name;
            child->path = path;
            const QModelIndex changed = indexForEntry(child);
            emit dataChanged(changed, changed, {});
        }
        child->stamp = stamp;
        parentEntry->lastFound = child;
        return child;
    };
    // The same answer as the scan below: a negative key's first match by name
    // is a negative-keyed sibling when one has the name (they come first), and
    // non-negative keys are unique among siblings.
    if (Entry* last = parentEntry->lastFound) {
        if (sortKey < 0 ? (last->sortKey < 0 && last->name == name) : last->sortKey == sortKey)
            return found(last);
    }
    std::size_t insertAt = children.size();
    bool insertFound = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        Entry* child = children[i].get();
        const bool matches = sortKey < 0 ? child->name == name : child->sortKey == sortKey;
        if (matches)
            return found(child);
        if (!insertFound
            && (child->sortKey > sortKey || (child->sortKey == sortKey && sortKey < 0 && name < child->name))) {
            insertAt = i;
            insertFound = true;
        }
    }
    const int row = static_cast<int>(insertAt);
    beginInsertRows(indexForEntry(parentEntry), row, row);
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->path = path;
    entry->sortKey = sortKey;
    entry->stamp = stamp;
    entry->parent = parentEntry;
    Entry* created = entry.get();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    endInsertRows();
    m_lastAdded = created;
    parentEntry->lastFound = created;
    return created;
}

bool Model::contains(const Entry* ancestor, const Entry* entry) const
{
    for (; entry; entry = entry->parent)
        if (entry == ancestor)
            return true;
    return false;
}

void Model::removeUnusedEntries(Entry* entry)
{
    std::size_t row = 0;
    while (row < entry->children.size()) {
        Entry* child = entry->children[row].get();
        const int stamp = child->stamp;
        removeUnusedEntries(child);
        if (stamp < m_buildStamp) {
            const int r = static_cast<int>(row);
            beginRemoveRows(indexForEntry(entry), r, r);
            if (contains(child, m_lastAdded))
                m_lastAdded = nullptr;
            entry->lastFound = nullptr;
            entry->children.erase(entry->children.begin() + static_cast<std::ptrdiff_t>(row));
            endRemoveRows();
            continue;
        }
        ++row;
    }
}

void Model::resetEntries()
{
    m_root.children.clear();
    m_root.lastFound = nullptr;
    m_lastAdded = nullptr;
}

} // namespace ulvoAssignments
