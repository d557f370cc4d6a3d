// The keyword tree's row of the index dispatch table: rows by the start of
// any word of an SJIS text. Every rotation of a text (a word-boundary suffix
// with its spaces taken out) is kept twice: in an inner B-tree under the
// rotation with the row id and a mark byte (the bytes the rotation shares
// with the one before it, bit 7 on a row's first), and in a character tree of
// variable rows whose counts tell how many rows lie below each node. Prefix
// queries run on the B-tree; the typing search walks the tree.

#include "ktkind.h"

#include "blockbytes.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/keywordtree.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace qbe
{

namespace
{

using blockbytes::fail;
using blockbytes::get16;
using blockbytes::get32;
using blockbytes::put16;
using blockbytes::put32;

constexpr int kHeaderBytes = 656;
constexpr int kRowsAt = 4;
constexpr int kDescAt = 548;
constexpr int kHeaderClass = 4;
constexpr int kRowClass = 4;
constexpr int kKeyType = 9;
constexpr int kWideDepth = 3;
constexpr int kWideEntries = 90;
constexpr std::uint8_t kFirst = 0x80;

int damaged(const char* why)
{
    qCWarning(log_legacy) << "keyword tree:" << why;
    return fail(QVT_E_VROW_TAG);
}

KtKindHandle* handleOf(_qvt_idx* idx)
{
    return static_cast<KtKindHandle*>(idx->kindHandle.get());
}

// The bytes of a key without its terminator, read at most 129 bytes far;
// -1 with 150013 at 128 or more, -1 when it is no SJIS text.
int checkedKey(const std::uint8_t* key)
{
    const _qbe_code_entry& sjis = g_code_fn[QVT_CODE_SJIS];
    const int bytes = sjis.lib.blen(key, QVT_KT_TEXT_BYTES + 1, 0);
    if (bytes < 0 || bytes >= QVT_KT_TEXT_BYTES)
        return fail(QVT_E_KT_KEY_LONG);
    if (sjis.conv.check(key, bytes + 1) != 0)
        return -1;
    return bytes;
}

int textLength(const std::uint8_t* text)
{
    return static_cast<int>(strnlen(reinterpret_cast<const char*>(text), QVT_KT_TEXT_BYTES - 1));
}

// A step of a walk down the tree: a node and the link of it the walk took
// (an entry, or -1 for a string node's child).
struct Place {
    std::uint32_t row = 0;
    KtNode node;
    int link = -1;
};

std::uint32_t linkOf(const Place& p)
{
    return p.link < 0 ? p.node.child : p.node.entries[static_cast<std::size_t>(p.link)].child;
}

void setLink(Place* p, std::uint32_t row)
{
    if (p->link < 0)
        p->node.child = row;
    else
        p->node.entries[static_cast<std::size_t>(p->link)].child = row;
}

int raise(std::uint32_t* count)
{
    if (*count == 0xffffffffu)
        return damaged("a count would overflow");
    ++*count;
    return 0;
}

// Writes the place at `i`; a node that moved is relinked from the one above.
int commit(KtKindHandle* t, std::vector<Place>& path, std::size_t i)
{
    for (;;) {
        Place& p = path[i];
        const std::uint32_t moved = t->writeNode(p.row, p.node);
        if (moved == 0)
            return -1;
        if (moved == p.row)
            return 0;
        p.row = moved;
        if (i == 0) {
            t->root = moved;
            return 0;
        }
        setLink(&path[i - 1], moved);
        --i;
    }
}

int rootPlace(KtKindHandle* t, std::vector<Place>* path)
{
    Place root;
    root.row = t->root;
    root.link = 0;
    if (t->readNode(t->root, &root.node) != 0)
        return -1;
    if (root.node.string || root.node.entries.size() != 1)
        return damaged("the root is not a one-entry node");
    path->clear();
    path->push_back(std::move(root));
    return 0;
}

// Stores a new node for `bytes` (none for no bytes: the child itself).
std::uint32_t storeFor(
    KtKindHandle* t, const std::uint8_t* bytes, int length, std::uint32_t child, std::uint32_t count, bool* failed)
{
    if (length <= 0)
        return child;
    const std::uint32_t row = t->insertNode(KtNode::forBytes(bytes, length, child, count));
    if (row == 0)
        *failed = true;
    return row;
}

} // namespace

int KtKindHandle::readNode(std::uint32_t row, KtNode* node)
{
    std::array<std::uint8_t, QVT_KT_NODE_MAX> bytes {};
    int length = 0;
    std::uint32_t next = 0;
    const int got = qvt_vrow_get(bm, owner, &rows, row, bytes.data(), QVT_KT_NODE_MAX, &length, &next);
    if (got != 1)
        return got < 0 ? -1 : damaged("a link names no live node");
    return qvt_kt_node_decode(bytes.data(), length, node);
}

std::uint32_t KtKindHandle::insertNode(const KtNode& node)
{
    const std::vector<std::uint8_t> bytes = qvt_kt_node_encode(node);
    return qvt_vrow_insert(bm, owner, &rows, bytes.data(), static_cast<int>(bytes.size()));
}

std::uint32_t KtKindHandle::writeNode(std::uint32_t row, const KtNode& node)
{
    const std::vector<std::uint8_t> bytes = qvt_kt_node_encode(node);
    return qvt_vrow_update(bm, owner, &rows, row, bytes.data(), static_cast<int>(bytes.size()));
}

int KtKindHandle::deleteNode(std::uint32_t row)
{
    return qvt_vrow_delete(bm, owner, &rows, row);
}

namespace
{

int writeHeader(KtKindHandle* t)
{
    std::uint8_t* block = nullptr;
    if (qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return -1;
    put32(block, t->root);
    t->rows.encode(block + kRowsAt);
    return qvt_bm_block(block, QVT_CM_RELEASE_CHANGED);
}

int updateRootCount(KtKindHandle* t, int delta)
{
    std::vector<Place> path;
    if (rootPlace(t, &path) != 0)
        return -1;
    std::uint32_t& count = path[0].node.entries[0].count;
    if (delta > 0 && raise(&count) != 0)
        return -1;
    if (delta < 0) {
        if (count == 0)
            return damaged("the row count would fall below 0");
        --count;
    }
    return commit(t, path, 0);
}

// Enters one rotation into the tree (counts raised from byte `shared` on).
int treeInsert(KtKindHandle* t, const std::uint8_t* text, int n, int shared)
{
    std::vector<Place> path;
    if (rootPlace(t, &path) != 0)
        return -1;
    int c = 0;
    while (c < n) {
        // A walk is as deep as the text is long, whatever the links say.
        if (path.size() > static_cast<std::size_t>(QVT_KT_TEXT_BYTES) + 1)
            return damaged("a walk deeper than its text");
        const std::uint32_t cur = linkOf(path.back());
        if (cur == 0) {
            KtNode made;
            int used = 1;
            int link = 0;
            if (c < kWideDepth) {
                made = KtNode::separate(std::vector<KtEntry>(kWideEntries));
                made.entries[0] = KtEntry { 0, 1, text[c] };
            } else {
                made = KtNode::forBytes(text + c, n - c, 0, 1);
                used = n - c;
                link = made.string ? -1 : 0;
            }
            const std::uint32_t row = t->insertNode(made);
            if (row == 0)
                return -1;
            setLink(&path.back(), row);
            if (commit(t, path, path.size() - 1) != 0)
                return -1;
            path.push_back(Place { row, std::move(made), link });
            c += used;
            continue;
        }
        Place here { cur, KtNode {}, -1 };
        if (t->readNode(cur, &here.node) != 0)
            return -1;
        if (!here.node.string) {
            auto& entries = here.node.entries;
            int found = -1;
            int freeEntry = -1;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].count > 0 && entries[i].character == text[c]) {
                    found = static_cast<int>(i);
                    break;
                }
                if (entries[i].count == 0 && freeEntry < 0)
                    freeEntry = static_cast<int>(i);
            }
            bool changed = false;
            if (found >= 0) {
                if (c >= shared) {
                    if (raise(&entries[static_cast<std::size_t>(found)].count) != 0)
                        return -1;
                    changed = true;
                }
            } else {
                if (freeEntry < 0) {
                    if (entries.size() >= static_cast<std::size_t>(QVT_KT_ENTRIES_MAX))
                        return damaged("a separate node full");
                    entries.push_back(KtEntry {});
                    freeEntry = static_cast<int>(entries.size()) - 1;
                }
                entries[static_cast<std::size_t>(freeEntry)] = KtEntry { 0, 1, text[c] };
                found = freeEntry;
                changed = true;
            }
            here.link = found;
            path.push_back(std::move(here));
            if (changed && commit(t, path, path.size() - 1) != 0)
                return -1;
            ++c;
            continue;
        }
        const std::vector<std::uint8_t> label = here.node.label;
        const int labelLength = static_cast<int>(label.size());
        int d = 0;
        while (d < labelLength && c + d < n && label[static_cast<std::size_t>(d)] == text[c + d])
            ++d;
        if (d == labelLength) {
            const bool counted = c >= shared;
            if (counted && raise(&here.node.count) != 0)
                return -1;
            path.push_back(std::move(here));
            if (counted && commit(t, path, path.size() - 1) != 0)
                return -1;
            c += labelLength;
            continue;
        }
        const std::uint32_t oldChild = here.node.child;
        const std::uint32_t oldCount = here.node.count;
        std::uint32_t keptCount = oldCount;
        if (c >= shared && raise(&keptCount) != 0)
            return -1;
        bool failed = false;
        if (d > 0 && c + d == n) {
            // The text ends inside the label: the label is cut there.
            const std::uint32_t rest = storeFor(t, label.data() + d, labelLength - d, oldChild, oldCount, &failed);
            if (failed)
                return -1;
            const KtNode kept = KtNode::forBytes(label.data(), d, rest, keptCount);
            path.push_back(Place { cur, kept, kept.string ? -1 : 0 });
            return commit(t, path, path.size() - 1);
        }
        // The text leaves the label after d bytes: a separate node of two
        // entries takes both ways on.
        const std::uint32_t labelSide
            = storeFor(t, label.data() + d + 1, labelLength - d - 1, oldChild, oldCount, &failed);
        const std::uint32_t textSide = failed ? 0 : storeFor(t, text + c + d + 1, n - c - d - 1, 0, 1, &failed);
        if (failed)
            return -1;
        const KtNode fork = KtNode::separate({ KtEntry { labelSide, oldCount, label[static_cast<std::size_t>(d)] },
            KtEntry { textSide, 1, text[c + d] } });
        const std::uint32_t forkRow = t->insertNode(fork);
        if (forkRow == 0)
            return -1;
        if (d > 0) {
            const KtNode kept = KtNode::forBytes(label.data(), d, forkRow, keptCount);
            path.push_back(Place { cur, kept, kept.string ? -1 : 0 });
            return commit(t, path, path.size() - 1);
        }
        // The parent points at the fork before the old node goes: a failed
        // write leaves no link to a freed row.
        setLink(&path.back(), forkRow);
        if (commit(t, path, path.size() - 1) != 0)
            return -1;
        return t->deleteNode(cur);
    }
    return 0;
}

// Takes one rotation out of the tree: counts lowered from byte `shared` on,
// nodes whose counts fall to 0 deleted and their links cleared.
int treeRelease(KtKindHandle* t, const std::uint8_t* text, int n, int shared)
{
    std::vector<Place> path;
    if (rootPlace(t, &path) != 0)
        return -1;
    std::vector<bool> changed(1, false);
    int c = 0;
    while (c < n) {
        if (path.size() > static_cast<std::size_t>(QVT_KT_TEXT_BYTES) + 1)
            return damaged("a walk deeper than its text");
        const std::uint32_t cur = linkOf(path.back());
        if (cur == 0)
            return damaged("a rotation's path ends early");
        Place here { cur, KtNode {}, -1 };
        if (t->readNode(cur, &here.node) != 0)
            return -1;
        const bool counted = c >= shared;
        if (here.node.string) {
            const int length = static_cast<int>(here.node.label.size());
            if (c + length > n || std::memcmp(here.node.label.data(), text + c, static_cast<std::size_t>(length)) != 0)
                return damaged("a rotation's path leaves a label");
            if (counted) {
                if (here.node.count == 0)
                    return damaged("a count would fall below 0");
                --here.node.count;
            }
            c += length;
        } else {
            auto& entries = here.node.entries;
            for (std::size_t i = 0; i < entries.size() && here.link < 0; ++i) {
                if (entries[i].count > 0 && entries[i].character == text[c])
                    here.link = static_cast<int>(i);
            }
            if (here.link < 0)
                return damaged("a rotation's path has no entry");
            if (counted)
                --entries[static_cast<std::size_t>(here.link)].count;
            ++c;
        }
        path.push_back(std::move(here));
        changed.push_back(counted);
    }
    for (std::size_t i = path.size() - 1; i > 0; --i) {
        if (!path[i].node.live()) {
            // Unlinked first, so that a failed write leaves no link to a
            // freed row.
            setLink(&path[i - 1], 0);
            if (commit(t, path, i - 1) != 0 || t->deleteNode(path[i].row) != 0)
                return -1;
            changed[i - 1] = false;
            continue;
        }
        if (changed[i] && commit(t, path, i) != 0)
            return -1;
    }
    return changed[0] ? commit(t, path, 0) : 0;
}

int create(_qvt_wks* wks, std::uint8_t* record)
{
    BlockManager* bm = qvt_idx_bm(wks);
    if ((get16(record + 12) & 0xff) != kKeyType)
        return fail(QVT_E_BT_KEY_TYPE);
    if (get16(record + 14) >= QVT_KT_TEXT_BYTES)
        return fail(QVT_E_KT_KEY_LONG);
    if (qvt_idx_language(wks) != QVT_CODE_SJIS)
        return fail(QVT_E_KT_LANGUAGE);
    if (get16(record + 2) == 0 && get16(record + 4) == 0) {
        put16(record + 2, 2);
        put16(record + 4, 32);
    }
    const int rowWidth = get16(record + 10);
    if (rowWidth < 1 || rowWidth > 7)
        return fail(QVT_E_BT_WRONG_ID);
    KtKindHandle t;
    t.bm = bm;
    t.owner = get32(record + 60);
    if (qvt_vrow_create(bm, &t.rows, kRowClass, 2) != 0)
        return -1;
    auto undo = [&t](std::uint8_t* block) {
        if (block)
            static_cast<void>(qvt_bm_block(block, QVT_CM_FREE));
        static_cast<void>(qvt_vrow_drop(t.bm, t.owner, &t.rows));
        return -1;
    };
    std::uint8_t* block = nullptr;
    const std::uint32_t number = qvt_bm_get_block(bm, 0, t.owner, kHeaderClass, &block, 0);
    if (number == 0)
        return undo(nullptr);
    std::memset(block, 0, qvt_bm_block_size(bm));
    t.root = t.insertNode(KtNode::separate({ KtEntry {} }));
    if (t.root == 0)
        return undo(block);
    std::uint8_t* d = block + kDescAt;
    std::memcpy(d, record, QVT_IDX_REC_SIZE);
    put16(d, QVT_KIND_BTREE);
    put16(d + 10, static_cast<std::uint16_t>(rowWidth + 1));
    put16(d + 12, kKeyType);
    std::memset(d + 52, 0, 8);
    put16(d + 64, 1);
    put16(d + 66, 1);
    char name[QVT_IDX_NAME_SIZE + 8] = {};
    std::snprintf(name, sizeof name, "%.31s_syskt", reinterpret_cast<const char*>(record + QVT_IDX_NAME_AT));
    std::memset(d + QVT_IDX_NAME_AT, 0, QVT_IDX_NAME_SIZE);
    std::memcpy(d + QVT_IDX_NAME_AT, name, std::min<std::size_t>(std::strlen(name), QVT_IDX_NAME_SIZE - 1));
    qvt_bt_desc desc = qvt_bt_desc::decode(d);
    if (qvt_bt_create(bm, &desc) != 0)
        return undo(block);
    desc.encode(d);
    put32(block, t.root);
    t.rows.encode(block + kRowsAt);
    if (qvt_bm_block(block, QVT_CM_RELEASE_CHANGED) != 0)
        return -1;
    put32(record + 52, number);
    return 0;
}

int open(_qvt_idx* idx)
{
    if (!idx->wks)
        return fail(QVT_E_KT_NULL);
    auto t = std::make_unique<KtKindHandle>();
    t->bm = qvt_idx_bm(idx->wks);
    t->owner = qvt_idx_rec_id(idx->record.data());
    t->header = get32(idx->record.data() + 52);
    t->rowWidth = qvt_idx_rec_id_size(idx->record.data());
    std::uint8_t* block = nullptr;
    if (t->header == 0 || qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return -1;
    t->root = get32(block);
    t->rows = _qvt_vrow_desc::decode(block + kRowsAt);
    std::memcpy(t->btDesc.data(), block + kDescAt, t->btDesc.size());
    if (qvt_bm_block(block, QVT_CM_RELEASE) != 0)
        return -1;
    qvt_bt_desc desc = qvt_bt_desc::decode(t->btDesc.data());
    if (get16(t->btDesc.data()) != QVT_KIND_BTREE || t->rowWidth < 1 || t->rowWidth > 7
        || desc.idSize != t->rowWidth + 1 || desc.trailing != 1 || desc.number != t->owner
        || (desc.keyType & 0xff) != kKeyType)
        return damaged("the header does not describe the inner tree");
    desc.keyType = kKeyType;
    KtNode root;
    if (t->readNode(t->root, &root) != 0)
        return -1;
    if (root.string || root.entries.size() != 1)
        return damaged("the root is not a one-entry node");
    if (t->openTree(t->bm, desc, QVT_CODE_SJIS) != 0)
        return -1;
    idx->kindHandle = std::move(t);
    return 0;
}

void close(_qvt_idx* idx)
{
    if (KtKindHandle* t = handleOf(idx))
        t->closeTree();
}

int drop(_qvt_idx* idx)
{
    KtKindHandle* t = handleOf(idx);
    if (qvt_vrow_drop(t->bm, t->owner, &t->rows) != 0 || qvt_bt_drop(t->bt.get()) != 0)
        return -1;
    std::uint8_t* block = nullptr;
    if (qvt_bm_get_block(t->bm, t->header, t->owner, kHeaderClass, &block, 0) != t->header)
        return -1;
    return qvt_bm_block(block, QVT_CM_FREE);
}

int empty(_qvt_idx* idx)
{
    KtKindHandle* t = handleOf(idx);
    if (qvt_vrow_empty(t->bm, t->owner, &t->rows) != 0)
        return -1;
    t->root = t->insertNode(KtNode::separate({ KtEntry {} }));
    if (t->root == 0 || writeHeader(t) != 0)
        return -1;
    return qvt_bt_empty(t->bt.get());
}

std::array<std::uint8_t, 8> idOf(const KtKindHandle* t, const std::uint8_t* row, const qvt_kt_rotation& r, bool first)
{
    std::array<std::uint8_t, 8> id {};
    std::memcpy(id.data(), row, static_cast<std::size_t>(t->rowWidth));
    id[static_cast<std::size_t>(t->rowWidth)] = static_cast<std::uint8_t>((r.shared & 0x7f) | (first ? kFirst : 0));
    return id;
}

int insert(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option)
{
    if (!keys[0])
        return 0;
    if (!data)
        return fail(QVT_E_IDX_NULL);
    KtKindHandle* t = handleOf(idx);
    if (length != t->rowWidth)
        return fail(QVT_E_BT_WRONG_ID);
    if (checkedKey(keys[0]) < 0)
        return -1;
    std::array<qvt_kt_rotation, QVT_KT_MAX_ROTATIONS> items {};
    const int count = qvt_kt_rotate_data(keys[0], &items);
    // Checked before anything changes: every rotation fits the inner tree's
    // keys. A rotation the row holds already is left as it is, in the inner
    // tree and in the counts alike (the row is counted once, by its first).
    std::array<bool, QVT_KT_MAX_ROTATIONS> held {};
    int heldCount = 0;
    for (int i = 0; i < count; ++i) {
        const qvt_kt_rotation& r = items[static_cast<std::size_t>(i)];
        if (g_code_fn[QVT_CODE_SJIS].lib.len(r.text.data(), QVT_KT_TEXT_BYTES) > t->bt->desc.keyLength)
            return fail(QVT_E_KT_KEY_LONG);
        const auto id = idOf(t, data, r, i == 0);
        const int holds = qvt_bt_holds(t->bt.get(), r.text.data(), id.data());
        if (holds < 0)
            return -1;
        held[static_cast<std::size_t>(i)] = holds == 1;
        heldCount += holds;
    }
    if (count > 0 && heldCount == count)
        return 0;
    const bool counted = count == 0 || !held[0];
    int result = counted ? updateRootCount(t, 1) : 0;
    const bool raised = counted && result == 0;
    int done = 0;
    for (; done < count && result == 0; ++done) {
        const std::size_t i = static_cast<std::size_t>(done);
        if (held[i])
            continue;
        const qvt_kt_rotation& r = items[i];
        const auto id = idOf(t, data, r, done == 0);
        if (treeInsert(t, r.text.data(), textLength(r.text.data()), r.shared) != 0) {
            result = -1;
            break;
        }
        if (qvt_bt_insert(t->bt.get(), r.text.data(), id.data(), t->work.get(), option) != 0) {
            // Its path is in the tree already: taken back with the others.
            result = -1;
            ++done;
            break;
        }
    }
    if (result != 0 && (done > 0 || raised)) {
        // Whatever was entered is taken back, last rotation first, so that
        // the row is left as it was before.
        const int code = qvt_error_code();
        for (int k = done - 1; k >= 0; --k) {
            const std::size_t i = static_cast<std::size_t>(k);
            if (held[i])
                continue;
            const qvt_kt_rotation& r = items[i];
            const auto id = idOf(t, data, r, k == 0);
            static_cast<void>(qvt_bt_delete(t->bt.get(), r.text.data(), id.data(), t->work.get(), 0));
            static_cast<void>(treeRelease(t, r.text.data(), textLength(r.text.data()), r.shared));
        }
        if (raised)
            static_cast<void>(updateRootCount(t, -1));
        qvt_error_set(code);
    }
    const int code = qvt_error_code();
    if (writeHeader(t) != 0)
        return -1;
    if (result != 0)
        qvt_error_set(code);
    return result;
}

// The caller's option names a search to reuse; each rotation searches afresh.
int remove(_qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int)
{
    if (!keys[0])
        return 0;
    if (!data)
        return fail(QVT_E_BT_NO_SFN);
    KtKindHandle* t = handleOf(idx);
    if (checkedKey(keys[0]) < 0)
        return -1;
    std::array<qvt_kt_rotation, QVT_KT_MAX_ROTATIONS> items {};
    const int count = qvt_kt_rotate_data(keys[0], &items);
    // The inner tree first: a row that does not hold the text changes nothing.
    for (int i = count - 1; i >= 0; --i) {
        const qvt_kt_rotation& r = items[static_cast<std::size_t>(i)];
        const auto id = idOf(t, data, r, i == 0);
        if (qvt_bt_delete(t->bt.get(), r.text.data(), id.data(), t->work.get(), 0) != 0) {
            const int code = qvt_error_code();
            for (int k = i + 1; k < count; ++k) {
                const qvt_kt_rotation& back = items[static_cast<std::size_t>(k)];
                const auto again = idOf(t, data, back, k == 0);
                static_cast<void>(qvt_bt_insert(t->bt.get(), back.text.data(), again.data(), t->work.get(), 0));
            }
            qvt_error_set(code);
            return -1;
        }
    }
    int result = updateRootCount(t, -1);
    // Last rotation first: the path a rotation shares with the one before it
    // is still there when that one is released.
    for (int i = count - 1; i >= 0 && result == 0; --i) {
        const qvt_kt_rotation& r = items[static_cast<std::size_t>(i)];
        result = treeRelease(t, r.text.data(), textLength(r.text.data()), r.shared);
    }
    const int code = qvt_error_code();
    if (writeHeader(t) != 0)
        return -1;
    if (result != 0)
        qvt_error_set(code);
    return result;
}

struct Deleted {
    std::array<std::uint8_t, QVT_KT_TEXT_BYTES> text {};
    std::uint8_t mark = 0;
};

struct DeletedList {
    int rowWidth = 4;
    std::vector<Deleted> items;
};

int collectDeleted(const std::uint8_t* key, const std::uint8_t* id, void* arg)
{
    auto* list = static_cast<DeletedList*>(arg);
    Deleted d;
    const int bytes = g_code_fn[QVT_CODE_SJIS].lib.blen(key, QVT_KT_TEXT_BYTES, 0);
    if (bytes < 0 || bytes >= QVT_KT_TEXT_BYTES)
        return damaged("a stored rotation longer than 127 bytes");
    std::memcpy(d.text.data(), key, static_cast<std::size_t>(bytes));
    d.mark = id[list->rowWidth];
    list->items.push_back(d);
    return 0;
}

int deleteIds(_qvt_idx* idx, const std::uint8_t* ids, int count, int option)
{
    KtKindHandle* t = handleOf(idx);
    DeletedList deleted;
    deleted.rowWidth = t->rowWidth;
    int result
        = qvt_bt_delete_ids(t->bt.get(), ids, count, t->rowWidth, t->work.get(), option, collectDeleted, &deleted);
    int code = result != 0 ? qvt_error_code() : 0;
    // Every rotation the inner tree gave up leaves the tree too, even when
    // the deletion stopped later; the first failure is the one reported. In
    // reverse: each row's later rotations before the ones they share with.
    for (auto it = deleted.items.rbegin(); it != deleted.items.rend(); ++it) {
        const bool failed = ((it->mark & kFirst) && updateRootCount(t, -1) != 0)
            || treeRelease(t, it->text.data(), textLength(it->text.data()), it->mark & 0x7f) != 0;
        if (failed && result == 0) {
            result = -1;
            code = qvt_error_code();
        }
    }
    if (writeHeader(t) != 0)
        return -1;
    if (result != 0)
        qvt_error_set(code);
    return result;
}

int exportIndex(_qvt_idx* idx, qvt_fd file, int driver)
{
    return qvt_bt_export(handleOf(idx)->bt.get(), file, driver);
}

int refuseDump(const char* why)
{
    qCWarning(log_legacy) << "keyword tree dump refused:" << why;
    return fail(QVT_E_BT_DUMP);
}

int importTree(KtKindHandle* t, qvt_fd file, int driver, std::int64_t offset)
{
    const std::int64_t size = qvt_iodrv_fsize(driver, file);
    if (size < 0)
        return -1;
    std::int64_t at = offset;
    auto read = [&](void* out, std::int64_t length) {
        if (length < 0 || at + length > size)
            return refuseDump("cut short");
        if (length > 0 && qvt_iodrv_read(driver, file, at, out, static_cast<std::int32_t>(length)) != 0)
            return -1;
        at += length;
        return 0;
    };
    const int idSize = t->rowWidth + 1;
    const std::size_t width = static_cast<std::size_t>(t->rowWidth);
    // Each row's rotation before the one read, to check the marks against:
    // a row's first rotation is marked so and shares nothing, each later one
    // shares exactly its bytes in common with the one before.
    std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> previousOf;
    std::vector<std::uint8_t> previousKey;
    std::array<std::uint8_t, 4> head {};
    if (read(head.data(), 2) != 0)
        return -1;
    if (get16(head.data()) != idSize)
        return refuseDump("id width does not fit the index");
    std::array<std::uint8_t, QVT_KT_TEXT_BYTES + 1> key {};
    std::array<std::uint8_t, 8> id {};
    for (;;) {
        std::uint8_t marker = 0;
        if (read(&marker, 1) != 0)
            return -1;
        if (marker == 0)
            return 0;
        if (marker != 1)
            return refuseDump("no key marker");
        if (read(head.data(), 2) != 0)
            return -1;
        const int length = get16(head.data());
        if (length < 2 || length > QVT_KT_TEXT_BYTES)
            return refuseDump("a rotation longer than 127 bytes");
        key.fill(0);
        if (read(key.data(), length) != 0)
            return -1;
        const int n = length - 1;
        if (key[static_cast<std::size_t>(n)] != 0 || textLength(key.data()) != n)
            return refuseDump("a rotation not terminated where its length says");
        const _qbe_code_entry& sjis = g_code_fn[QVT_CODE_SJIS];
        if (sjis.conv.check(key.data(), length) != 0)
            return -1;
        if (!previousKey.empty()
            && sjis.lib.cmp(previousKey.data(), static_cast<int>(previousKey.size()), key.data(), length) >= 0)
            return refuseDump("keys not in rising order");
        previousKey.assign(key.data(), key.data() + length);
        if (read(head.data(), 4) != 0)
            return -1;
        const std::uint32_t count = get32(head.data());
        if (count == 0 || static_cast<std::int64_t>(count) * idSize > size - at)
            return refuseDump("id count outside the file");
        std::set<std::vector<std::uint8_t>> rowsOfKey;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (read(id.data(), idSize) != 0)
                return -1;
            std::vector<std::uint8_t> row(id.data(), id.data() + width);
            if (!rowsOfKey.insert(row).second)
                return refuseDump("a row twice under one rotation");
            const std::uint8_t mark = id[width];
            auto before = previousOf.find(row);
            const bool first = before == previousOf.end();
            int shared = 0;
            if (!first) {
                const std::vector<std::uint8_t>& p = before->second;
                while (shared < n && static_cast<std::size_t>(shared) < p.size()
                    && p[static_cast<std::size_t>(shared)] == key[static_cast<std::size_t>(shared)])
                    ++shared;
            }
            if ((mark & 0x7f) != shared || ((mark & kFirst) != 0) != first)
                return refuseDump("a rotation's mark does not fit the row's rotation before it");
            if (first)
                previousOf.emplace(std::move(row), std::vector<std::uint8_t>(key.data(), key.data() + n));
            else
                before->second.assign(key.data(), key.data() + n);
            if (first && updateRootCount(t, 1) != 0)
                return -1;
            if (treeInsert(t, key.data(), n, mark & 0x7f) != 0
                || qvt_bt_insert(t->bt.get(), key.data(), id.data(), t->work.get(), 0) != 0)
                return -1;
        }
    }
}

int importIndex(_qvt_idx* idx, qvt_fd file, int driver, std::int64_t offset)
{
    KtKindHandle* t = handleOf(idx);
    const int result = importTree(t, file, driver, offset);
    const int code = qvt_error_code();
    if (writeHeader(t) != 0)
        return -1;
    if (result != 0)
        qvt_error_set(code);
    return result;
}

struct KtKindCursor : TreeKindCursor {
    KtKindHandle* index = nullptr;
    std::array<std::uint8_t, QVT_KT_TEXT_BYTES> search {};
    int searchLength = 0;
    std::array<std::uint8_t, 8> row {};
};

KtKindCursor* cursorOf(IndexKindCursor* cursor)
{
    return static_cast<KtKindCursor*>(cursor);
}

std::unique_ptr<IndexKindCursor> curPrepare(_qvt_idx* idx)
{
    return qvt_tree_cur_prepare<KtKindCursor>(handleOf(idx));
}

int curOpen(IndexKindCursor* kindCursor, int type, const std::uint8_t* const* lower, const std::uint8_t* const*,
    const std::int16_t*)
{
    KtKindCursor* c = cursorOf(kindCursor);
    c->opened = false;
    c->search.fill(0);
    c->searchLength = 0;
    if (type == 3) {
        if (qvt_bt_cur_open(c->work.get(), 3, nullptr, nullptr) < 0)
            return -1;
        c->opened = true;
        return 0;
    }
    if (type != 1)
        return 0;
    if (!lower || !lower[0])
        return fail(QVT_E_IDX_NULL);
    const int bytes = g_code_fn[QVT_CODE_SJIS].lib.blen(lower[0], QVT_COND_MAX_TEXT, 0);
    // No rotation is 128 bytes long: a longer prefix begins none.
    if (bytes < 0 || bytes >= QVT_KT_TEXT_BYTES)
        return 0;
    std::memcpy(c->search.data(), lower[0], static_cast<std::size_t>(bytes));
    c->searchLength = bytes;
    if (qvt_bt_cur_open(c->work.get(), 1, c->search.data(), nullptr) < 0)
        return -1;
    c->opened = true;
    return 0;
}

// Each row once: over all rows its first rotation, under a prefix the first
// of its rotations that begins with it.
int curGetdid(IndexKindCursor* cursor, const std::uint8_t** row, int* length)
{
    KtKindCursor* c = cursorOf(cursor);
    *row = nullptr;
    *length = 0;
    if (!c->opened)
        return 0;
    const int width = c->index->rowWidth;
    for (;;) {
        const std::uint8_t* id = nullptr;
        int idLength = 0;
        const int got = qvt_bt_cur_getdid(c->work.get(), &id, &idLength);
        if (got <= 0)
            return got;
        if (idLength != width + 1)
            return damaged("an id of the wrong width");
        const std::uint8_t mark = id[width];
        const int n = c->searchLength;
        if ((n == 0 && !(mark & kFirst)) || (n > 0 && (mark & 0x7f) >= n))
            continue;
        std::memcpy(c->row.data(), id, static_cast<std::size_t>(width));
        *row = c->row.data();
        *length = width;
        return 1;
    }
}

int curGetkey(IndexKindCursor* cursor, std::uint8_t* buffer, int size)
{
    KtKindCursor* c = cursorOf(cursor);
    return c->opened ? qvt_bt_cur_getkey(c->work.get(), buffer, size) : fail(QVT_E_BT_NO_KEY);
}

int compareRotations(const void* a, const void* b, void*)
{
    const auto* x = static_cast<const qvt_kt_rotation*>(a);
    const auto* y = static_cast<const qvt_kt_rotation*>(b);
    return std::strcmp(reinterpret_cast<const char*>(x->text.data()), reinterpret_cast<const char*>(y->text.data()));
}

} // namespace

int qvt_kt_rotate_data(const std::uint8_t* text, std::array<qvt_kt_rotation, QVT_KT_MAX_ROTATIONS>* items)
{
    const int n = textLength(text);
    std::array<int, QVT_KT_MAX_ROTATIONS> starts {};
    int words = 0;
    for (int i = 0; i < n && words < QVT_KT_MAX_ROTATIONS; ++i) {
        if (text[i] != ' ' && (i == 0 || text[i - 1] == ' '))
            starts[static_cast<std::size_t>(words++)] = i;
    }
    for (int w = 0; w < words; ++w) {
        qvt_kt_rotation& r = (*items)[static_cast<std::size_t>(w)];
        r = qvt_kt_rotation {};
        int out = 0;
        for (int i = starts[static_cast<std::size_t>(w)]; i < n; ++i) {
            if (text[i] != ' ')
                r.text[static_cast<std::size_t>(out++)] = text[i];
        }
    }
    if (words >= 2)
        qbe_qsort(items->data(), static_cast<std::size_t>(words), sizeof(qvt_kt_rotation), compareRotations, nullptr);
    for (int w = 1; w < words; ++w) {
        const auto& before = (*items)[static_cast<std::size_t>(w - 1)].text;
        auto& r = (*items)[static_cast<std::size_t>(w)];
        int shared = 0;
        while (shared < QVT_KT_TEXT_BYTES - 1 && before[static_cast<std::size_t>(shared)] != 0
            && before[static_cast<std::size_t>(shared)] == r.text[static_cast<std::size_t>(shared)])
            ++shared;
        r.shared = static_cast<std::uint8_t>(shared);
    }
    return words;
}

qvt_idx_fn qvt_kt_idx_fn()
{
    qvt_idx_fn row {};
    row.create = create;
    row.exp = exportIndex;
    row.imp = importIndex;
    row.drop = drop;
    row.empty = empty;
    row.open = open;
    row.close = close;
    row.set_sfn = qvt_tree_refuse_sfn;
    row.insert = insert;
    row.remove = remove;
    row.delete_ids = deleteIds;
    row.update = qvt_tree_refuse_update;
    row.cur_prepare = curPrepare;
    row.cur_open = curOpen;
    row.cur_intr = qvt_tree_cur_intr;
    row.cur_fetch = qvt_tree_cur_fetch;
    row.cur_fetch_offset = qvt_tree_cur_fetch_offset;
    row.cur_getdid = curGetdid;
    row.cur_getcnt = qvt_tree_cur_getcnt;
    row.cur_getkey = curGetkey;
    row.cur_setdir = qvt_tree_cur_setdir;
    return row;
}

} // namespace qbe
