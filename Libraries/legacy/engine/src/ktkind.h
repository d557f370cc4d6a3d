#pragma once
// The keyword tree's open handle and its node store, shared by the kind's
// dispatch row and the typing search.

#include "indexkinds.h"
#include "ktnode.h"

#include "legacy/engine/vrow.h"

#include <array>
#include <cstdint>

namespace qbe
{

struct KtKindHandle : TreeKindHandle {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    std::uint32_t header = 0;
    std::uint32_t root = 0;
    int rowWidth = 4;
    _qvt_vrow_desc rows;
    std::array<std::uint8_t, 108> btDesc {};

    // 0, or -1 with the row store's code (21102 for bytes that are no node).
    [[nodiscard]] int readNode(std::uint32_t row, KtNode* node);
    // The new node's row, 0 on failure.
    std::uint32_t insertNode(const KtNode& node);
    // The node's row, a new one when it moved; 0 on failure.
    std::uint32_t writeNode(std::uint32_t row, const KtNode& node);
    [[nodiscard]] int deleteNode(std::uint32_t row);
};

inline KtKindHandle* qvt_kt_handle(_qvt_idx* idx)
{
    return idx && idx->kind == QVT_KIND_KEYWORD ? static_cast<KtKindHandle*>(idx->kindHandle.get()) : nullptr;
}

} // namespace qbe
