#pragma once
// The rows of the index dispatch table that each index kind provides.

#include "legacy/engine/indexdispatch.h"

namespace qbe
{

class BlockManager;

qvt_idx_fn qvt_bt_idx_fn();
qvt_idx_fn qvt_mt_idx_fn();
qvt_idx_fn qvt_ft_idx_fn();

// The workspace's block manager, for the kinds.
BlockManager* qvt_idx_bm(_qvt_wks* wks);

} // namespace qbe
