#pragma once
// The B-tree index: an ordered map from one typed key to its row ids in the
// index block class. A leaf item keeps one id, or an id count, an overflow
// reference and the first ids inline; the rest of a key's ids live in its
// sorted overflow list in a segment. Searches of eight types turn keys into
// a range of leaf positions that cursors walk both ways, key by key and id
// by id. An index is exported to and imported from a dump stream. Everything
// read back from a leaf payload (id counts, references) is checked against
// the index's shape before it is used. An index whose row-list form is 0
// keeps its ids in arrival order: inline slots first, then a block-chain list.

#include "legacy/engine/btnode.h"
#include "legacy/engine/chainlist.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/overflow.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qbe
{

struct _qbe_code_entry;
struct _qvt_rlst;

enum : int {
    QVT_E_BT_ABSENT_KEY = 50103,
    QVT_E_BT_NO_SEARCH = 50105,
    QVT_E_BT_PREFIX = 50106,
    QVT_E_BT_TYPE = 50107,
    QVT_E_BT_ABSENT_ID = 50108,
    QVT_E_BT_WRONG_ID = 50110,
    QVT_E_BT_NOT_OPENED = 50116,
    QVT_E_BT_NO_REUSE = 50117,
    QVT_E_BT_KEY_TYPE = 150005,
    QVT_E_BT_NO_KEY = 150012,
    QVT_E_BT_KEY_LONG = 150013,
    QVT_E_BT_ONE_ID = 150017,
    QVT_E_BT_NO_SFN = 180011,
    // A dump stream whose header, marker, lengths or counts do not fit the index.
    QVT_E_BT_DUMP = 150019,
};

constexpr int QVT_BT_DESC_BYTES = 108;
constexpr int QVT_BT_MAX_STRING = 512;
constexpr int QVT_BT_MAX_INLINE = 64;

// The fields of an index's catalogue entry that the B-tree reads.
struct qvt_bt_desc {
    std::uint16_t inlineIds = 1;
    std::uint16_t overflow = 0;
    std::uint16_t loadMode = 0;
    std::uint16_t fill = 80;
    std::uint16_t idSize = 4;
    std::uint16_t keyType = 6;
    std::uint16_t keyLength = 0;
    std::uint16_t rowForm = 1;
    std::uint32_t root = 0;
    std::uint32_t store = 0;
    std::uint32_t number = 1;
    std::uint16_t parts = 1;
    std::uint16_t trailing = 0;

    static qvt_bt_desc decode(const std::uint8_t* entry);
    // Writes the fields into a 108-byte entry, leaving the others.
    void encode(std::uint8_t* entry) const;
};

// A sort function of string keys: negative, 0 or positive as the key sorts
// before, with or after the item key (both terminated copies).
using qvt_bt_sfn = int (*)(void* arg, const _qbe_code_entry* code, const std::uint8_t* key, int keyBytes,
    const std::uint8_t* itemKey, int itemKeyBytes);

struct _qvt_bt {
    BlockManager* bm = nullptr;
    std::uint32_t owner = 0;
    qvt_bt_desc desc;
    int keyType = 0;
    int keySize = 0;
    bool variable = false;
    int idSize = 0;
    int trailing = 0;
    int usable = 0;
    int payloadSize = 0;
    int language = 3;
    int maxKeyBytes = 0; // a key with its terminator
    BtTree tree;
    CrlList overflow; // the sorted form
    OrlList chain; // the arrival-order form
    qvt_bt_sfn sfn = nullptr;
    void* sfnArg = nullptr;
    std::vector<std::uint8_t> keyCopy;
    std::vector<std::uint8_t> itemCopy;
    // The private search of an exact-key lookup, kept between calls.
    BtPath lookupPath;
    BtItem lookupItem;
};
using BtIndex = std::unique_ptr<_qvt_bt>;

struct _qvt_bt_work;
// Keeps a key (positive), skips it (0) or fails a walk (negative).
using qvt_bt_filter
    = int (*)(const _qvt_bt* handle, const std::uint8_t* itemKey, int itemKeyLength, const _qvt_bt_work* work);

enum : std::uint16_t {
    QVT_BT_SF_FOUND = 1,
    QVT_BT_SF_NONE = 2,
    QVT_BT_SF_END_INCL = 4,
    QVT_BT_FS_POSITIONED = 1,
    QVT_BT_FS_EXHAUSTED = 2,
    QVT_BT_FS_FIRST_ID = 16,
};

// Searches, insertions, deletions and cursors keep their state here.
struct _qvt_bt_work {
    std::uint16_t flags = 0;
    std::uint16_t type = 0;
    BtPath start;
    BtPath end;
    BtItem item;
    _qvt_bt* handle = nullptr;
    BtLevel current;
    BtLevel startBound;
    BtLevel endBound;
    int idPosition = 0;
    CrlCursor crlCursor;
    OrlCursor orlCursor;
    std::uint16_t fetch = 0;
    std::uint16_t direction = 0;
    std::atomic<int> interrupt { 0 };
    std::vector<std::uint8_t> idBuffer;
    std::vector<std::uint8_t> keyBuffer;
    // The search's keys, kept for its filter.
    std::vector<std::uint8_t> key1;
    std::vector<std::uint8_t> key2;
    int key1Bytes = 0;
    qvt_bt_filter filter = nullptr;
    // What a filter set by the cursor's owner reads (a search clears both).
    const void* filterArg = nullptr;
};
using BtWork = std::unique_ptr<_qvt_bt_work>;

// Index life cycle (0, or -1 with the error set). The block-chain store takes
// its chain blocks in batches of orlBlockCount ("QVT_ORL_CBLK_CNT" when 0).
[[nodiscard]] int qvt_bt_create(BlockManager* bm, qvt_bt_desc* desc, int orlBlockCount = 0);
BtIndex qvt_bt_open(BlockManager* bm, const qvt_bt_desc* desc, int language = 3);
void qvt_bt_close(BtIndex handle);
[[nodiscard]] int qvt_bt_drop(_qvt_bt* handle);
[[nodiscard]] int qvt_bt_empty(_qvt_bt* handle);
[[nodiscard]] int qvt_bt_set_sfn(_qvt_bt* handle, qvt_bt_sfn sfn, void* arg);

// Pairs. A key is a terminated string of the code set (type 9) or key-size
// bytes of the type's encoding.
[[nodiscard]] int qvt_bt_insert(
    _qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
[[nodiscard]] int qvt_bt_delete(
    _qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
[[nodiscard]] int qvt_bt_delete_nul(
    _qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse);
using qvt_bt_deleted_fn = int (*)(const std::uint8_t* key, const std::uint8_t* id, void* arg);
[[nodiscard]] int qvt_bt_delete_ids(_qvt_bt* handle, const std::uint8_t* ids, int count, int idLength,
    _qvt_bt_work* work, int reuse, qvt_bt_deleted_fn fn, void* arg);

// Searches: 1 when the range holds keys, 0 when not, -1 failure.
[[nodiscard]] int qvt_bt_search(
    _qvt_bt* handle, int type, const std::uint8_t* key, const std::uint8_t* key2, _qvt_bt_work* work);
[[nodiscard]] int qvt_bt_getlst(_qvt_bt* handle, _qvt_rlst* list, _qvt_bt_work* work);
[[nodiscard]] int qvt_bt_cur_get_eq_dat(_qvt_bt* handle, const std::uint8_t* key, std::uint8_t* id);
// 1 when the key holds the id, 0 when not, -1 failure: one search of the key,
// then of its ids (their inline slots and sorted list, without a walk of
// them; a list kept in arrival order is walked).
[[nodiscard]] int qvt_bt_holds(_qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id);

// Cursors.
BtWork qvt_bt_cur_prepare(_qvt_bt* handle);
[[nodiscard]] int qvt_bt_cur_open(_qvt_bt_work* cursor, int type, const std::uint8_t* key, const std::uint8_t* key2);
[[nodiscard]] int qvt_bt_cur_fetch(_qvt_bt_work* cursor);
[[nodiscard]] int qvt_bt_cur_getdid(_qvt_bt_work* cursor, const std::uint8_t** ids, int* length);
[[nodiscard]] int qvt_bt_cur_getkey(_qvt_bt_work* cursor, std::uint8_t* buffer, int size);
[[nodiscard]] int qvt_bt_cur_getcnt(_qvt_bt_work* cursor, int* count);
[[nodiscard]] int qvt_bt_cur_setdir(_qvt_bt_work* cursor, int direction);
int qvt_bt_cur_getdir(const _qvt_bt_work* cursor);
[[nodiscard]] int qvt_bt_cur_fetch_edge(_qvt_bt_work* cursor, int edge);
[[nodiscard]] int qvt_bt_cur_fetch_offset(_qvt_bt_work* cursor, int which);
void qvt_bt_cur_intr(_qvt_bt_work* cursor);
void qvt_bt_cur_close(BtWork cursor);

// Dump stream: the id size, then per key marker 1, key length, key, id count
// and ids, then marker 0.
[[nodiscard]] int qvt_bt_export(_qvt_bt* handle, qvt_fd file, int driver);
[[nodiscard]] int qvt_bt_import(_qvt_bt* handle, qvt_fd file, int driver, std::int64_t offset);
// The import order of string keys: a key not equal to an item sorts after it.
int qvt_bt_import_sfn(void* arg, const _qbe_code_entry* code, const std::uint8_t* key, int keyBytes,
    const std::uint8_t* itemKey, int itemKeyBytes);

// Diagnostic printout on standard output: kind 1 the handle, 2 the leaf
// level with every overflow list, 3 the leaf level, 4 every level from the
// leaves up (node levels by their block headers), 5 statistics, 6 the block
// map (runs of the tree's blocks with their byte offsets and file); other
// kinds print nothing. 50101 without a handle or work record.
[[nodiscard]] int qvt_bt_debug_print(_qvt_bt* handle, int kind, _qvt_bt_work* work);
// One leaf item (payload then key) of the index; with detail, its overflow ids.
void qvt_bt_com_debug(_qvt_bt* handle, const BtItem& item, int detail);

// Walks the tree (and every overflow list) checking order and counts; the
// number of (key, id) pairs, or -1 with the error set.
[[nodiscard]] long long qvt_bt_check(_qvt_bt* handle);

} // namespace qbe
