#pragma once
// The rows of the index dispatch table that each index kind provides.

#include "legacy/engine/indexdispatch.h"

namespace qbe
{

class BlockManager;

qvt_idx_fn qvt_bt_idx_fn();
qvt_idx_fn qvt_mt_idx_fn();
qvt_idx_fn qvt_ft_idx_fn();

// The diagnostic printout of a B-tree or full-text index's inner tree
// (qvt_bt_debug_print kinds); -1 with 180011 for other kinds.
int qvt_bt_idx_debug(_qvt_idx* idx, int kind);
int qvt_ft_idx_debug(_qvt_idx* idx, int kind);

// The workspace's block manager, for the kinds.
BlockManager* qvt_idx_bm(_qvt_wks* wks);

} // namespace qbe
