#include "ulvoquicktreeitemindex.h"

#include "ulvoquicktreeitem.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr size_t kFirstSize = 64;

} // namespace

size_t ulvoQuickTreeItemIndex::hashOf(const QModelIndex& index)
{
    // Rows of one parent differ in the row only, and parents are pointers: mix every part.
    std::uint64_t h = std::uint64_t(index.internalId()) * 0x9E3779B97F4A7C15ull;
    h ^= (std::uint64_t(std::uint32_t(index.row())) << 20) ^ std::uint64_t(std::uint32_t(index.column()));
    h ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(index.model()));
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return size_t(h) | (size_t(1) << (sizeof(size_t) * 8 - 1));
}

void ulvoQuickTreeItemIndex::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_entries = 0;
    m_usedSlots = 0;
}

void ulvoQuickTreeItemIndex::grow()
{
    // Removed entries' marks go; the table doubles only when it is really full.
    const size_t size
        = m_slots.empty() ? kFirstSize : (m_entries * 4 > m_slots.size() ? m_slots.size() * 2 : m_slots.size());
    std::vector<Slot> old(size);
    old.swap(m_slots);
    m_entries = 0;
    m_usedSlots = 0;
    for (const Slot& slot : old)
        if (slot.item)
            insertSlot(slot.hash, slot.item);
}

void ulvoQuickTreeItemIndex::insertSlot(size_t hash, ulvoQuickTreeItem* item)
{
    if ((m_usedSlots + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.hash == 0) {
            slot.hash = hash;
            slot.item = item;
            ++m_entries;
            ++m_usedSlots;
            return;
        }
    }
}

void ulvoQuickTreeItemIndex::eraseSlot(size_t hash, const ulvoQuickTreeItem* item)
{
    if (m_slots.empty())
        return;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask; m_slots[i].hash != 0; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        // An item takes one slot at a time: its own pointer names the entry.
        if (slot.item == item && slot.hash == hash) {
            // The mark (the hash) stays so that later entries of the probe are still found.
            slot.item = nullptr;
            --m_entries;
            return;
        }
    }
}

void ulvoQuickTreeItemIndex::add(ulvoQuickTreeItem* item)
{
    const QModelIndex current = item->modelIndex();
    if (item->inLookup()) {
        if (item->lookupKey() == current)
            return;
        eraseSlot(hashOf(item->lookupKey()), item);
    }
    insertSlot(hashOf(current), item);
    item->setLookupKey(current, true);
}

void ulvoQuickTreeItemIndex::remove(ulvoQuickTreeItem* item)
{
    if (!item->inLookup())
        return;
    eraseSlot(hashOf(item->lookupKey()), item);
    item->setLookupKey({}, false);
}

void ulvoQuickTreeItemIndex::takeKeysOfChildren(const ulvoQuickTreeItem* parent)
{
    if (!parent)
        return;
    for (const auto& child : parent->children())
        if (child->inLookup())
            add(child.get());
}

// The first item listed under the index that still holds it and that `accept` takes.
template <class Visit>
ulvoQuickTreeItem* ulvoQuickTreeItemIndex::firstMatch(const QModelIndex& index, Visit&& accept) const
{
    if (!index.isValid() || m_slots.empty())
        return nullptr;
    const size_t hash = hashOf(index);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask; m_slots[i].hash != 0; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.item && slot.hash == hash && slot.item->lookupKey() == index && slot.item->modelIndex() == index
            && accept(slot.item))
            return slot.item;
    }
    return nullptr;
}

QList<ulvoQuickTreeItem*> ulvoQuickTreeItemIndex::findAll(const QModelIndex& index) const
{
    QList<ulvoQuickTreeItem*> found;
    firstMatch(index, [&](ulvoQuickTreeItem* item) {
        found.append(item);
        return false;
    });
    return found;
}

ulvoQuickTreeItem* ulvoQuickTreeItemIndex::find(const QModelIndex& index) const
{
    // Nearly always one item; with several (two model items over one subtree), the one nearest the top.
    ulvoQuickTreeItem* best = nullptr;
    int bestDepth = 0;
    firstMatch(index, [&](ulvoQuickTreeItem* item) {
        int depth = 0;
        for (const ulvoQuickTreeItem* up = item->parentItem(); up; up = up->parentItem())
            ++depth;
        if (!best || depth < bestDepth) {
            best = item;
            bestDepth = depth;
        }
        return false;
    });
    return best;
}

ulvoQuickTreeItem* ulvoQuickTreeItemIndex::findAtOrBelow(
    const ulvoQuickTreeItem* ancestor, const QModelIndex& index) const
{
    return firstMatch(index, [&](const ulvoQuickTreeItem* item) {
        for (const ulvoQuickTreeItem* up = item; up; up = up->parentItem())
            if (up == ancestor)
                return true;
        return false;
    });
}

ulvoQuickTreeItem* ulvoQuickTreeItemIndex::findChildOf(const ulvoQuickTreeItem* parent, const QModelIndex& index) const
{
    return firstMatch(index, [&](const ulvoQuickTreeItem* item) { return item->parentItem() == parent; });
}
