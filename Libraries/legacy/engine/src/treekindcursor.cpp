// The dispatch rows the keyword-tree and z-order kinds share: refusals and
// the cursor steps that only pass on to the inner tree's cursor.

#include "blockbytes.h"
#include "indexkinds.h"

namespace qbe
{

namespace
{

TreeKindCursor* treeCursorOf(IndexKindCursor* cursor)
{
    return static_cast<TreeKindCursor*>(cursor);
}

} // namespace

int qvt_tree_refuse_sfn(_qvt_idx*, void*, qvt_idx_kfn)
{
    return blockbytes::fail(QVT_E_BT_NO_SFN);
}

int qvt_tree_refuse_update(_qvt_idx*, const std::uint8_t* const*, const std::uint8_t*, int, int)
{
    return blockbytes::fail(QVT_E_BT_NO_SFN);
}

void qvt_tree_cur_intr(IndexKindCursor*) { }

int qvt_tree_cur_fetch(IndexKindCursor* cursor)
{
    TreeKindCursor* c = treeCursorOf(cursor);
    return c->opened ? qvt_bt_cur_fetch(c->work.get()) : 0;
}

int qvt_tree_cur_fetch_offset(IndexKindCursor* cursor, int which)
{
    TreeKindCursor* c = treeCursorOf(cursor);
    return c->opened ? qvt_bt_cur_fetch_edge(c->work.get(), which == 0 ? 2 : 3) : 1;
}

int qvt_tree_cur_getcnt(IndexKindCursor* cursor, int* count)
{
    TreeKindCursor* c = treeCursorOf(cursor);
    if (!c->opened) {
        *count = 0;
        return 0;
    }
    return qvt_bt_cur_getcnt(c->work.get(), count);
}

int qvt_tree_cur_setdir(IndexKindCursor* cursor, int direction)
{
    return qvt_bt_cur_setdir(treeCursorOf(cursor)->work.get(), direction);
}

} // namespace qbe
