#pragma once
// The ids of one index key beyond those its leaf item holds: a sorted list
// in a segment, kept as one chunk while it is small and as a callback tree of
// whole segment blocks once the chunk would fill a block. The key owns the
// list: its leaf keeps the 8-byte reference and the id count, and every call
// passes that count in. Counts and chunk sizes read back are checked against
// the chunk before an item is touched.

#include "legacy/engine/ibt.h"
#include "legacy/engine/segment.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qbe
{

struct _qvt_rlst;
class BlockManager;

enum : int {
    QVT_E_CRL_ABSENT = 22101,
    QVT_E_CRL_ARG = 22102,
};

struct _qvt_crl;

// The list's tree form: blocks from the segment, ids compared with the id
// comparison.
class CrlTreeBlocks : public IbtBlocks
{
public:
    explicit CrlTreeBlocks(_qvt_crl* list)
        : m_list(list)
    {
    }
    std::uint32_t newBlock(std::uint8_t** out) override;
    int getBlock(std::uint32_t block, std::uint8_t** out) override;
    int release(std::uint8_t* bytes) override;
    int releaseChanged(std::uint8_t* bytes) override;
    int freeBlock(std::uint32_t block, std::uint8_t* bytes) override;
    int compare(const std::uint8_t* key, const std::uint8_t* itemKey, int keyLength, int param, int* out) override;
    int processItem(const std::uint8_t* item, int payloadLength, int keyLength, void* user) override;
    std::uint32_t total() const override;

private:
    _qvt_crl* m_list;
};

struct _qvt_crl {
    Segment seg;
    int perChunk = 16;
    int itemSize = 4;
    int trailing = 0;
    int par1 = 65;
    int par2 = 3;
    std::array<std::uint8_t, 48> reserved {};
    std::unique_ptr<CrlTreeBlocks> blocks;
    IbtShape shape;
};
using CrlList = std::unique_ptr<_qvt_crl>;

// A cursor over one list: position -1 after open.
struct CrlCursor {
    std::array<std::uint8_t, 8> reference {};
    int count = 0;
    int position = -1;
    bool tree = false;
    IbtCursor treeCursor;
    std::array<std::uint8_t, QVT_IBT_MAX_KEY> item {};
};

// Whether a reference names a list, and whether it is the tree form.
bool qvt_crl_exists(const std::uint8_t* reference);
bool qvt_crl_is_tree(const std::uint8_t* reference);

CrlList qvt_crl_open(BlockManager* bm, std::uint32_t owner, int cls, std::uint32_t segRoot, int perChunk, int itemSize,
    int trailing, int par1, int par2);
void qvt_crl_close(CrlList list);
// 0 added, 1 already listed, -1 failure; may change the reference.
[[nodiscard]] int qvt_crl_insert(_qvt_crl* list, std::uint8_t* reference, int count, const std::uint8_t* item);
// 0 removed, -1 failure (22101 when absent from a chunk, 10203 from a tree).
[[nodiscard]] int qvt_crl_delete(_qvt_crl* list, std::uint8_t* reference, int count, const std::uint8_t* item);
// 1 when the list holds the item, 0 when not, -1 failure; a binary search of
// a chunk or a search of the tree, never a walk of the whole list.
[[nodiscard]] int qvt_crl_holds(_qvt_crl* list, const std::uint8_t* reference, int count, const std::uint8_t* item);
// Removes the first item and copies it out.
[[nodiscard]] int qvt_crl_gettop(_qvt_crl* list, std::uint8_t* reference, int count, std::uint8_t* out);
// Appends every item to the row-id list.
[[nodiscard]] int qvt_crl_getlst(_qvt_crl* list, const std::uint8_t* reference, int count, _qvt_rlst* out);
// Gives the storage back; the reference becomes zero.
[[nodiscard]] int qvt_crl_free(_qvt_crl* list, std::uint8_t* reference);
[[nodiscard]] int qvt_crl_open_cur(
    _qvt_crl* list, const std::uint8_t* reference, int count, CrlCursor* cursor, int direction);
// 1 with the item at the cursor's position (chunk) or the next one (tree) in
// cursor->item, 0 when there is none, -1 failure.
[[nodiscard]] int qvt_crl_get_cur(_qvt_crl* list, CrlCursor* cursor, int direction);
void qvt_crl_debug_print(const _qvt_crl* list);

// The small form alone (a chunk of the list's segment), shared with the
// block-chain list.
[[nodiscard]] int qvt_crl_chunk_insert(_qvt_crl* list, std::uint8_t* reference, int count, const std::uint8_t* item);
[[nodiscard]] int qvt_crl_chunk_delete(
    _qvt_crl* list, const std::uint8_t* reference, int count, const std::uint8_t* item);
[[nodiscard]] int qvt_crl_chunk_gettop(_qvt_crl* list, const std::uint8_t* reference, int count, std::uint8_t* out);
[[nodiscard]] int qvt_crl_chunk_getlst(_qvt_crl* list, const std::uint8_t* reference, int count, _qvt_rlst* out);
// The item at the cursor's position.
[[nodiscard]] int qvt_crl_chunk_get(_qvt_crl* list, CrlCursor* cursor);
[[nodiscard]] int qvt_crl_debug_lst(_qvt_crl* list, const std::uint8_t* reference, int count);

} // namespace qbe
