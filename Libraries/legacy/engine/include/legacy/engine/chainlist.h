#pragma once
// The overflow ids of a key in an index whose ids are kept in arrival order:
// a sorted chunk of the store's segment while the list is small, then a
// chain of dedicated blocks (class 3) taken in batches and recycled through
// the store's free chain-block list. The store's head block (class 2) keeps
// the all-blocks list, the free list, the segment root and the shape. Every
// count and link read from a chain block is checked against the block and
// the class total; every walk is bounded by the class total.

#include "legacy/engine/overflow.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qbe
{

struct _qvt_rlst;
class BlockManager;

enum : int {
    QVT_E_ORL_ABSENT = 150012,
    QVT_E_ORL_INTERRUPTED = 150018,
    // A head or chain block whose fields do not fit.
    QVT_E_ORL_DAMAGED = 150021,
};

constexpr int QVT_ORL_HEAD_BYTES = 28;
constexpr int QVT_ORL_CHAIN_HEADER = 20;

struct _qvt_orl2 {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    std::uint32_t head = 0;
    std::array<std::uint8_t, QVT_ORL_HEAD_BYTES> headBytes {};
    int itemSize = 0;
    int trailing = 0;
    int batch = 1;
    int perBlock = 0; // items per chain block
    _qvt_crl chunks; // the segment and the small form's shape
};
using OrlList = std::unique_ptr<_qvt_orl2>;

struct OrlCursor {
    std::array<std::uint8_t, 8> reference {};
    int count = 0;
    int position = -1;
    std::array<std::uint8_t, QVT_IBT_MAX_KEY> item {};
    std::unique_ptr<_qvt_rlst> list;
    OrlCursor();
    ~OrlCursor();
};

// The head block's number, 0 on failure.
std::uint32_t qvt_orl2_create(
    BlockManager* bm, int itemSize, int trailing, std::uint32_t owner, int perUnit, int batch);
OrlList qvt_orl2_open(BlockManager* bm, std::uint32_t owner, std::uint32_t head);
void qvt_orl2_close(OrlList list);
[[nodiscard]] int qvt_orl2_drop(BlockManager* bm, std::uint32_t owner, std::uint32_t head);
[[nodiscard]] int qvt_orl2_empty(BlockManager* bm, std::uint32_t owner, std::uint32_t head);
// 0 added, 1 already present, -1 failure.
[[nodiscard]] int qvt_orl2_insert(_qvt_orl2* list, std::uint8_t* reference, int count, const std::uint8_t* item);
[[nodiscard]] int qvt_orl2_delete(_qvt_orl2* list, std::uint8_t* reference, int count, const std::uint8_t* item);
[[nodiscard]] int qvt_orl2_gettop(_qvt_orl2* list, std::uint8_t* reference, int count, std::uint8_t* out);
[[nodiscard]] int qvt_orl2_getlst(
    _qvt_orl2* list, const std::uint8_t* reference, int count, _qvt_rlst* out, const std::atomic<int>* interrupt);
[[nodiscard]] int qvt_orl2_free(_qvt_orl2* list, std::uint8_t* reference);
[[nodiscard]] int qvt_orl2_open_cur(_qvt_orl2* list, const std::uint8_t* reference, int count, OrlCursor* cursor,
    int backward, const std::atomic<int>* interrupt);
// 1 with the item at the cursor's position, 0 when there is none.
[[nodiscard]] int qvt_orl2_get_cur(_qvt_orl2* list, OrlCursor* cursor);
void qvt_orl2_close_cur(OrlCursor* cursor);

} // namespace qbe
