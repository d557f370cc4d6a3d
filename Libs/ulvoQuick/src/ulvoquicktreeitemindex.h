#pragma once
// The tree view's lookup from a model index to its mirrored row, so that a
// model signal costs the rows it names instead of a walk through the mirror.
// Keys are the rows' model indexes as last taken: after the model moved rows,
// the view retakes the keys of the rows whose place changed (takeKeysOfChildren).

#include <QList>
#include <QModelIndex>

#include <cstddef>
#include <vector>

class ulvoQuickTreeItem;

class ulvoQuickTreeItemIndex
{
public:
    ulvoQuickTreeItemIndex() = default;
    ulvoQuickTreeItemIndex(const ulvoQuickTreeItemIndex&) = delete;
    ulvoQuickTreeItemIndex& operator=(const ulvoQuickTreeItemIndex&) = delete;

    // Lists the item under its current index (again, when the index moved).
    void add(ulvoQuickTreeItem* item);
    void remove(ulvoQuickTreeItem* item);
    // Retakes the keys of an item's children (after rows moved under it).
    void takeKeysOfChildren(const ulvoQuickTreeItem* parent);

    // The item mirrored for the index (with several, the one nearest the top); null when none.
    ulvoQuickTreeItem* find(const QModelIndex& index) const;
    // The item for the index that lies at or below `ancestor`.
    ulvoQuickTreeItem* findAtOrBelow(const ulvoQuickTreeItem* ancestor, const QModelIndex& index) const;
    // The child of `parent` mirrored for the index.
    ulvoQuickTreeItem* findChildOf(const ulvoQuickTreeItem* parent, const QModelIndex& index) const;
    // Every item mirrored for the index.
    QList<ulvoQuickTreeItem*> findAll(const QModelIndex& index) const;

    int size() const { return int(m_entries); }
    // Forgets every item at once (the mirror is about to go); the items' own removal then finds nothing.
    void clear();

private:
    // An open-addressing table (linear probing, no allocation per row); an
    // index mirrored twice simply takes two slots. A slot holds the key's hash
    // and the item only (the item keeps the key itself), so that the table
    // stays small enough for the cache: a hash of 0 marks a free slot, a
    // hash without an item a removed entry's mark.
    struct Slot {
        size_t hash = 0;
        ulvoQuickTreeItem* item = nullptr;
    };
    // Never 0 for a key.
    static size_t hashOf(const QModelIndex& index);
    template <class Accept> ulvoQuickTreeItem* firstMatch(const QModelIndex& index, Accept&& accept) const;
    void insertSlot(size_t hash, ulvoQuickTreeItem* item);
    void eraseSlot(size_t hash, const ulvoQuickTreeItem* item);
    void grow();

    std::vector<Slot> m_slots;
    size_t m_entries = 0;
    size_t m_usedSlots = 0;
};
