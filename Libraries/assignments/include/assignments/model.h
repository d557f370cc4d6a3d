#pragma once
// The base of the mapping editor's item models: a tree of entries over a
// subtree of the state tree, one column, roles read from state properties
// when a view asks (257 + i for the derived model's role i, "childPath"
// 356). The model watches one child-list property and rebuilds itself
// 100 ms after its last change; a build finds or creates the entries that
// should exist and prunes the rest, and a build that changes nothing emits
// nothing.
//
// Entries keep one address for their life (model indexes carry it). Main
// thread only.

#include "state/bindings/qpropertyobserver.h"
#include "state/property.h"
#include "state/statemap.h"

#include <QAbstractItemModel>
#include <QTimer>

#include <memory>
#include <vector>

namespace ulvoAssignments
{

class Model : public QAbstractItemModel, public QPropertyObserver
{
    Q_OBJECT
    Q_PROPERTY(QModelIndex lastAddedIndex READ lastAddedIndex NOTIFY lastAddedIndexChanged)
public:
    static constexpr int kFirstDataRole = 257;
    static constexpr int kChildPathRole = 356;
    static constexpr int kRebuildDelayMs = 100;

    struct RoleDefinition {
        QString roleName;
        QString pathTemplate;
    };

    struct Entry {
        QString name;
        QString path;
        int sortKey = -1;
        Entry* parent = nullptr;
        int stamp = -1;
        std::vector<std::unique_ptr<Entry>> children;
        // The child the last lookup found (a build asks for the same
        // parent's child many times in a row); null after a removal.
        Entry* lastFound = nullptr;
    };

    ~Model() override;

    void translatorChanged(Property*, Translator*) override { }
    void stateChanged(Property* property) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    const Entry& rootEntry() const { return m_root; }
    int buildStamp() const { return m_buildStamp; }
    bool rebuildPending() const { return m_rebuildTimer.isActive(); }

signals:
    void lastAddedIndexChanged();

public slots:
    virtual void buildEntries() = 0;
    QModelIndex lastAddedIndex() const;

protected slots:
    void _buildEntries();

protected:
    Model(StateMap* stateMap, QString prefix, QString watchedPath);

    QModelIndex indexForEntry(const Entry* entry) const;
    Entry* findOrCreateChildEntry(Entry* parentEntry, const QString& name, const QString& path, int sortKey, int stamp);
    void removeUnusedEntries(Entry* entry);
    // Starts the tree again (inside a model reset).
    void resetEntries();
    int nextBuildStamp() { return ++m_buildStamp; }
    // The text of the string property at `path`; null when there is none.
    std::optional<QString> stringAt(const QString& path) const;
    Entry* root() { return &m_root; }
    void setLastAdded(Entry* entry) { m_lastAdded = entry; }

    QTimer m_rebuildTimer;
    int m_buildStamp = 0;
    const QString m_prefix;
    const QString m_watchedPath;
    Entry m_root;
    Entry* m_lastAdded = nullptr;
    ulvo::refptr<StateMap> m_stateMap;
    ulvo::refptr<Property> m_watchedProperty;
    std::vector<RoleDefinition> m_roles;

private:
    bool contains(const Entry* ancestor, const Entry* entry) const;
    QString propertyPathFor(const Entry& entry, int role) const;
};

} // namespace ulvoAssignments
