#pragma once
// Workspaces: creating one with its parameters (stored with the engine's
// version in block 1 of class 0, the catalogue counters in block 2), opening
// it with the caller's cache and batch options, closing and deleting it.

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/locks.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qbe
{

enum : int {
    QVT_E_WKS_ARG = 40501,
    QBE_E_WKS_PATH = 180001,
    QBE_E_WKS_BLOCK_SIZE = 180002,
    QBE_E_WKS_LANG = 180003,
    QBE_E_WKS_VERSION = 180004,
    QBE_E_WKS_OPTION = 180010,
};

constexpr std::uint8_t QVT_VERSION_MAJOR = 2;
constexpr std::uint8_t QVT_VERSION_MINOR = 0;
constexpr std::uint8_t QVT_VERSION_PATCH = 3;
constexpr int QVT_WKS_DESC_SIZE = 80; // ten parameters and reserved space
constexpr std::uint32_t QVT_WKS_DESC_BLOCK = 1;
constexpr std::uint32_t QVT_WKS_COUNT_BLOCK = 2;

struct _qvt_idx;

// Workspace parameters, in stored order.
struct _qbe_wks_info {
    std::int32_t blk_size = 4096;
    std::int32_t file_max_size = 512;
    std::int32_t lang = 0;
    std::int32_t limit_mode = 2;
    std::int32_t limit_sdb = 0;
    std::int32_t limit_idb = 0;
    std::int32_t limit_odb = 0;
    std::int32_t limit_bdb = 0;
    std::int32_t limit_pdb = 0;
    std::int32_t limit_mdb = 0;
};

// One option of qbe_opn_wks; a list ends with a null name.
struct _qbe_option {
    const char* name;
    const char* value;
};

// An open workspace.
struct _qvt_wks {
    std::array<std::uint8_t, QVT_WKS_DESC_SIZE> info {};
    std::int32_t index_count = 0;
    std::int32_t last_index_id = 0;
    std::unique_ptr<BlockManager> bm;
    _qvt_lck lock;
    LockList locks;
    std::vector<_qvt_idx*> open_indexes; // guarded by mutex 4
};

// The 80 stored bytes of a parameters record, and back.
std::array<std::uint8_t, QVT_WKS_DESC_SIZE> qvt_wks_info_bytes(const _qbe_wks_info& info);
_qbe_wks_info qvt_wks_info_from(const std::uint8_t* bytes80);

// Engine operations.
[[nodiscard]] int qvt_wks_create(const char* path, const std::uint8_t* info80, int driver);
std::unique_ptr<_qvt_wks> qvt_wks_open(const char* path, int driver);
[[nodiscard]] int qvt_wks_close(std::unique_ptr<_qvt_wks> wks);
[[nodiscard]] int qvt_wks_delete(const char* path, int driver);
[[nodiscard]] int qvt_wks_get_info(const char* path, std::uint32_t* version, std::uint8_t* info80, int driver);
[[nodiscard]] int qvt_wks_di_write(_qvt_wks* wks);

// The flat interface; a null driver name is the first registered driver.
[[nodiscard]] int qbe_cre_wks(const char* path, const _qbe_wks_info* info, const char* driver);
[[nodiscard]] int qbe_del_wks(const char* path, const char* driver);
// Null with the error set; options are applied in order, and an unknown name
// or a cache size that is no whole number from 3 to 1 000 000 stops with
// 180010.
std::unique_ptr<_qvt_wks> qbe_opn_wks(const char* path, const _qbe_option* options, const char* driver);
[[nodiscard]] int qbe_cls_wks(std::unique_ptr<_qvt_wks> wks);
[[nodiscard]] int qbe_get_wki(const char* path, _qbe_wks_info* info, const char* driver);
[[nodiscard]] int qbe_get_wki2(const std::uint8_t* source80, _qbe_wks_info* info);
// Writes the changed blocks of classes 1 to 5 and flushes each file once.
[[nodiscard]] int qbe_syn_cch(_qvt_wks* wks);
[[nodiscard]] int qbe_get_ver(const char* path, const char* driver, int* major, int* minor, int* patch);

// The batch of chain blocks a block size implies when the caller sets none.
int qvt_wks_orl_batch(std::int32_t blockSize);

} // namespace qbe
