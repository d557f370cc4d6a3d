#pragma once
// The index engine's base services: its life cycle, the error record every
// engine function reports through, and the table of the engine's 35 settings.
// Nothing here reads the process environment: settings change only through
// qvt_env_set, called with what the caller passes.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qbe
{

// Error classes by code range.
enum : int {
    QVT_ERR_CLASS_BASE = 0, // below 10000
    QVT_ERR_CLASS_MODULE = 1, // 10000 to 99999
    QVT_ERR_CLASS_SETUP = 2, // 100000 to 199999
    QVT_ERR_CLASS_OTHER = 3, // 200000 and above
};

// The error codes set by the modules built so far.
enum : int {
    QVT_E_NOMEM = 1,
    QVT_E_CREATE = 2,
    QVT_E_OPEN = 3,
    QVT_E_READ = 4,
    QVT_E_WRITE = 5,
    QVT_E_SEEK = 6,
    QVT_E_MKDIR = 7,
    QVT_E_REMOVE = 8,
    QVT_E_NOT_INIT = 10001,
    QVT_E_NEGATIVE = 10002,
    QVT_E_BASE_NULL_FUNC = 10701,
    QVT_E_BASE_FULL = 10702,
    QVT_E_BASE_TWICE = 10703,
    QVT_E_BASE_NONE = 10704,
    QVT_E_FM_ARG = 20001,
    QVT_E_FM_TOO_MANY = 20003,
    QVT_E_FM_EXISTS = 20004,
    QVT_E_FM_MAGIC = 20005,
    QVT_E_FM_CLASS = 20006,
    QVT_E_FM_VERSION = 20007,
    QVT_E_FM_SEQUENCE = 20008,
    QVT_E_FM_OUTSIDE = 20009,
    QVT_E_CM_ARG = 20101,
    QVT_E_CM_FREE_CHAIN = 20102,
    QVT_E_CM_BEYOND = 20103,
    QVT_E_CM_MAGIC = 20104,
    QVT_E_CM_NOT_ONCE = 20105,
    QVT_E_CM_NOT_PINNED = 20106,
    QVT_E_CM_FREE_PINS = 20107,
    QVT_E_CM_OTHER_CACHE = 20108,
    QVT_E_CM_ALL_PINNED = 20109,
    QVT_E_CM_NO_CACHE = 20110,
    QVT_E_CM_OP = 20111,
    QVT_E_CM_HASH_SIZE = 20113,
    QVT_E_CM_HELD_TWICE = 20114,
    QVT_E_VROW_ARG = 21101,
    QVT_E_VROW_TAG = 21102,
    QVT_E_VROW_SIZE = 21103,
    QVT_E_VROW_LONG = 21104,
    QVT_E_SEG_ARG = 22001,
    QVT_E_SEG_ROOT = 22002,
    QVT_E_SEG_STATE = 22003,
    QVT_E_SEG_TAG = 22004,
    QVT_E_SEG_ADDRESS = 22005,
    QVT_E_SEG_MAGIC = 22006,
    QVT_E_SEG_OVERRUN = 22007,
    QVT_E_SEG_TOO_LARGE = 22008,
    QVT_E_DT_ARG = 30001,
    QVT_E_DT_TYPE = 30002,
    QVT_E_BM_ARG = 20501,
    QVT_E_BM_CLASS = 20502,
    QVT_E_DRV_COUNT = 110001,
    QVT_E_DRV_NONE = 110002,
    QVT_E_DRV_NAME = 110003,
    QVT_E_FM_CREATE_COUNT = 120001,
    QVT_E_FM_OPEN_COUNT = 120002,
    QVT_E_FM_FILE_SIZE = 120003,
    QVT_E_FM_BLOCK_SIZE = 120004,
    QVT_E_CM_CACHE_SIZE = 120005,
    QVT_E_FM_PATH_LENGTH = 120006,
    QVT_E_RLST_NOT_FOUND = 150011,
    QVT_E_RLST_BORROWED = 180011,
    QVT_E_RLST_WIDTH = 180012,
    QVT_E_CM_LIMIT = 180013,
};

// The error record: class, code, saved system error number.
struct _qvt_error {
    std::int32_t cls = 0;
    std::int32_t code = 0;
    std::int32_t sys_errno = 0;
};

// Class of an error code by its range.
int qvt_error_class(int code);

// Life cycle.
int qvt_init();
void qvt_end();
int qvt_is_init();

// Sets the calling thread's error (its base's record, else the process-wide
// one). A negative code becomes 10002. No setting ends the process.
void qvt_error_set(int code);
void qvt_error_clear();
int qvt_error_code();
int qvt_error_class_of_current();
int qvt_error_sys_errno();
void qvt_error_sys_errno_clear();

// The engine's process-wide mutexes (0 thread bases, 2 block manager,
// 3 lock records, 4 open indexes and cache sync).
std::mutex& qvt_g_lock(int which);

// Whether a workspace is open (set by the workspace code); the error lookup
// takes the registry mutex whatever its value.
void qvt_set_error_lock(bool on);
bool qvt_error_lock();

// Settings.
enum qvt_env_index : int {
    QVT_ENV_BLK_SIZE = 0,
    QVT_ENV_CACHE_SIZE_IDB,
    QVT_ENV_CACHE_SIZE_ODB,
    QVT_ENV_CACHE_SIZE_PDB,
    QVT_ENV_CACHE_SIZE_MDB,
    QVT_ENV_CACHE_SIZE_SDB,
    QVT_ENV_CACHE_SIZE_BDB,
    QVT_ENV_ERR_ABORT,
    QVT_ENV_FILE_MAX_CREATE_COUNT,
    QVT_ENV_FILE_MAX_OPEN_COUNT,
    QVT_ENV_FILE_MAX_SIZE,
    QVT_ENV_FTIO_MASTER,
    QVT_ENV_FTIO_NGRAM,
    QVT_ENV_FTIO_OVFL,
    QVT_ENV_HASH_SIZE_IDB,
    QVT_ENV_HASH_SIZE_ODB,
    QVT_ENV_HASH_SIZE_PDB,
    QVT_ENV_HASH_SIZE_MDB,
    QVT_ENV_HASH_SIZE_SDB,
    QVT_ENV_HASH_SIZE_BDB,
    QVT_ENV_LIMIT_MODE,
    QVT_ENV_LIMIT_SIZE_IDB,
    QVT_ENV_LIMIT_SIZE_ODB,
    QVT_ENV_LIMIT_SIZE_PDB,
    QVT_ENV_LIMIT_SIZE_MDB,
    QVT_ENV_LIMIT_SIZE_SDB,
    QVT_ENV_LIMIT_SIZE_BDB,
    QVT_ENV_LOCK_RETRY,
    QVT_ENV_LOCK_SLEEP,
    QVT_ENV_WKS_LANG,
    QVT_ENV_WRITE_MODE_CACHE,
    QVT_ENV_WRITE_MODE_SYNC,
    QVT_ENV_ZORDER_MASTER,
    QVT_ENV_ZORDER_OVFL,
    QVT_ENV_ORL_CBLK_CNT,
    QVT_ENV_COUNT
};

// Flag bits of a setting.
enum : unsigned {
    QVT_ENV_NUM = 1,
    QVT_ENV_STR = 2,
    QVT_ENV_ONOFF = 4,
    QVT_ENV_PRINT_P = 8,
    QVT_ENV_PRINT_DB = 16,
    QVT_ENV_OCTAL = 64,
    QVT_ENV_CHAR = 128,
    QVT_ENV_LANG = 256,
};

struct qvt_env_entry {
    const char* name;
    std::int32_t defaultValue;
    const char* typeUnit;
    unsigned flags;
};

// The table's fixed part (names, defaults, type texts, flags) in table order.
const std::array<qvt_env_entry, QVT_ENV_COUNT>& qvt_g_envtbl();

// A setting's value; its index by exact name (-1 when there is none).
int qvt_env_get(qvt_env_index index);
int qvt_env_find(const char* name);
// Changes a setting; -1 for an unknown index and for switching
// "QVT_ERR_ABORT" on (no setting ends the process).
[[nodiscard]] int qvt_env_set(qvt_env_index index, int value);
// Every setting back to its default.
void qvt_env_reset();

// Prints every setting (null or empty name) or the one of that exact name to
// standard output, with a header.
void qvt_env_show(const char* name);
// The same text, for callers that print elsewhere.
std::string qvt_env_format(const char* name);

} // namespace qbe
