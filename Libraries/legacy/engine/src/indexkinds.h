#pragma once
// The rows of the index dispatch table that each index kind provides.

#include "legacy/engine/btindex.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/listhandle.h"

#include <memory>
#include <utility>

namespace qbe
{

class BlockManager;

// The handle of a kind that keeps its keys in a B-tree: the tree and the
// work record its calls share.
struct TreeKindHandle : IndexKindHandle {
    BtIndex bt;
    BtWork work;

    // Opens the tree `desc` names; -1 (the engine's error set) when it cannot.
    int openTree(BlockManager* bm, const qvt_bt_desc& desc, int language)
    {
        bt = qvt_bt_open(bm, &desc, language);
        if (!bt)
            return -1;
        work = qvt_bt_cur_prepare(bt.get());
        return work ? 0 : -1;
    }
    void closeTree()
    {
        work.reset();
        qvt_bt_close(std::move(bt));
    }
};

// A cursor of such a kind: its own work record on the tree, and whether its
// last open left anything to read (an open that can find nothing leaves it
// closed, and the cursor reads as empty).
struct TreeKindCursor : IndexKindCursor {
    BtWork work;
    bool opened = false;
};

// A cursor of type `Cursor` on the handle's tree; null when no work record
// can be had.
template <class Cursor, class Handle> std::unique_ptr<IndexKindCursor> qvt_tree_cur_prepare(Handle* index)
{
    auto cursor = std::make_unique<Cursor>();
    cursor->index = index;
    cursor->work = qvt_bt_cur_prepare(index->bt.get());
    if (!cursor->work)
        return nullptr;
    return cursor;
}

// The dispatch rows such kinds share: no sort function and no update, and
// the cursor steps passed on to the tree's cursor.
int qvt_tree_refuse_sfn(_qvt_idx* idx, void* sortFn, qvt_idx_kfn keyFn);
int qvt_tree_refuse_update(
    _qvt_idx* idx, const std::uint8_t* const* keys, const std::uint8_t* data, int length, int option);
void qvt_tree_cur_intr(IndexKindCursor* cursor);
int qvt_tree_cur_fetch(IndexKindCursor* cursor);
int qvt_tree_cur_fetch_offset(IndexKindCursor* cursor, int which);
int qvt_tree_cur_getcnt(IndexKindCursor* cursor, int* count);
int qvt_tree_cur_setdir(IndexKindCursor* cursor, int direction);

qvt_idx_fn qvt_bt_idx_fn();
qvt_idx_fn qvt_mt_idx_fn();
qvt_idx_fn qvt_ft_idx_fn();
qvt_idx_fn qvt_kt_idx_fn();
qvt_idx_fn qvt_zt_idx_fn();

// The diagnostic printout of a B-tree or full-text index's inner tree
// (qvt_bt_debug_print kinds); -1 with 180011 for other kinds.
int qvt_bt_idx_debug(_qvt_idx* idx, int kind);
int qvt_ft_idx_debug(_qvt_idx* idx, int kind);

// The workspace's block manager, for the kinds.
BlockManager* qvt_idx_bm(_qvt_wks* wks);

} // namespace qbe
