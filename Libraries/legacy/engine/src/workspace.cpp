#include "legacy/engine/workspace.h"

#include "blockbytes.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/catalogue.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/filemanager.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"

#include <cstring>
#include <limits>

namespace qbe
{

namespace
{

using blockbytes::get32;
using blockbytes::put32;

bool validBlockSize(std::int32_t size)
{
    return size == 4096 || size == 8192 || size == 16384 || size == 32768;
}

// A block of class 0 of the workspace, let go of when the scope ends.
class PinnedBlock
{
public:
    PinnedBlock(BlockManager* bm, std::uint32_t block)
    {
        m_number = qvt_bm_get_block(bm, block, 0, 0, &m_bytes, 0);
        if (m_number == 0)
            m_bytes = nullptr;
    }
    ~PinnedBlock()
    {
        if (m_bytes)
            static_cast<void>(qvt_bm_block(m_bytes, QVT_CM_RELEASE));
    }
    PinnedBlock(const PinnedBlock&) = delete;
    PinnedBlock& operator=(const PinnedBlock&) = delete;

    std::uint32_t number() const { return m_number; }
    std::uint8_t* bytes() const { return m_bytes; }
    [[nodiscard]] int releaseChanged()
    {
        std::uint8_t* b = m_bytes;
        m_bytes = nullptr;
        return qvt_bm_block(b, QVT_CM_RELEASE_CHANGED);
    }

private:
    std::uint8_t* m_bytes = nullptr;
    std::uint32_t m_number = 0;
};

// Driver number of a name; -1 with the registry's code.
int resolveDriver(const char* driver)
{
    return qvt_iodrv_get_interface_number(driver);
}

// A cache size option: a whole decimal number of 3 to 1 000 000 blocks.
bool parseCacheSize(const char* text, int* out)
{
    if (!text || !*text)
        return false;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        if (value > 1000000)
            return false;
    }
    if (value < 3)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// A plain decimal option: leading digits with an optional sign; text that is
// no number gives 0.
int parseNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return static_cast<int>(negative ? -value : value);
}

struct OptionName {
    const char* name;
    qvt_env_index setting;
    bool cacheSize;
};

constexpr OptionName kOptions[] = {
    { "QBE_CACHE_SIZE_IDB", QVT_ENV_CACHE_SIZE_IDB, true },
    { "QBE_CACHE_SIZE_ODB", QVT_ENV_CACHE_SIZE_ODB, true },
    { "QBE_CACHE_SIZE_PDB", QVT_ENV_CACHE_SIZE_PDB, true },
    { "QBE_CACHE_SIZE_MDB", QVT_ENV_CACHE_SIZE_MDB, true },
    { "QBE_CACHE_SIZE_BDB", QVT_ENV_CACHE_SIZE_BDB, true },
    { "QBE_ORL_CBLK_CNT", QVT_ENV_ORL_CBLK_CNT, false },
};

// Applies one option; false with 180010.
bool applyOption(const _qbe_option& option, bool* orlGiven)
{
    for (const OptionName& known : kOptions) {
        if (std::strcmp(known.name, option.name) != 0)
            continue;
        int value = 0;
        if (known.cacheSize) {
            if (!parseCacheSize(option.value, &value)) {
                qCWarning(log_legacy) << "workspace option" << option.name << "needs 3 to 1000000 blocks, not"
                                      << (option.value ? option.value : "(none)");
                qvt_error_set(QBE_E_WKS_OPTION);
                return false;
            }
        } else {
            value = parseNumber(option.value);
            *orlGiven = true;
        }
        if (qvt_env_set(known.setting, value) != 0) {
            qCWarning(log_legacy) << "workspace option" << option.name << "refused the value"
                                  << (option.value ? option.value : "(none)");
            qvt_error_set(QBE_E_WKS_OPTION);
            return false;
        }
        return true;
    }
    qCWarning(log_legacy) << "unknown workspace option" << option.name;
    qvt_error_set(QBE_E_WKS_OPTION);
    return false;
}

void applyOrlDefault(const _qvt_wks& wks)
{
    const std::int32_t blockSize = static_cast<std::int32_t>(get32(wks.info.data()));
    static_cast<void>(qvt_env_set(QVT_ENV_ORL_CBLK_CNT, qvt_wks_orl_batch(blockSize)));
}

// Reports the ten parameters; fields 4 to 9 read 0 while limits are off.
void copyInfo(const std::uint8_t* bytes80, _qbe_wks_info* info)
{
    *info = qvt_wks_info_from(bytes80);
    if (info->limit_mode == 2) {
        info->limit_sdb = info->limit_idb = info->limit_odb = 0;
        info->limit_bdb = info->limit_pdb = info->limit_mdb = 0;
    }
}

} // namespace

std::array<std::uint8_t, QVT_WKS_DESC_SIZE> qvt_wks_info_bytes(const _qbe_wks_info& info)
{
    const std::int32_t fields[10] = { info.blk_size, info.file_max_size, info.lang, info.limit_mode, info.limit_sdb,
        info.limit_idb, info.limit_odb, info.limit_bdb, info.limit_pdb, info.limit_mdb };
    std::array<std::uint8_t, QVT_WKS_DESC_SIZE> out {};
    for (int i = 0; i < 10; ++i)
        put32(out.data() + 4 * i, static_cast<std::uint32_t>(fields[i]));
    return out;
}

_qbe_wks_info qvt_wks_info_from(const std::uint8_t* b)
{
    auto field = [b](int i) { return static_cast<std::int32_t>(get32(b + 4 * i)); };
    _qbe_wks_info info;
    info.blk_size = field(0);
    info.file_max_size = field(1);
    info.lang = field(2);
    info.limit_mode = field(3);
    info.limit_sdb = field(4);
    info.limit_idb = field(5);
    info.limit_odb = field(6);
    info.limit_bdb = field(7);
    info.limit_pdb = field(8);
    info.limit_mdb = field(9);
    return info;
}

int qvt_wks_orl_batch(std::int32_t blockSize)
{
    switch (blockSize) {
    case 4096:
        return 8;
    case 8192:
        return 4;
    case 16384:
    case 32768:
        return 2;
    default:
        return 4;
    }
}

int qvt_wks_create(const char* path, const std::uint8_t* info80, int driver)
{
    if (!path || !*path || !info80) {
        qvt_error_set(QVT_E_WKS_ARG);
        return -1;
    }
    const _qbe_wks_info info = qvt_wks_info_from(info80);
    if (qvt_env_set(QVT_ENV_BLK_SIZE, info.blk_size) != 0 || qvt_env_set(QVT_ENV_FILE_MAX_SIZE, info.file_max_size) != 0
        || qvt_env_set(QVT_ENV_WKS_LANG, info.lang) != 0) {
        qvt_error_set(QVT_E_WKS_ARG);
        return -1;
    }
    if (info.limit_mode == 1) {
        const std::pair<qvt_env_index, std::int32_t> limits[] = { { QVT_ENV_LIMIT_MODE, 1 },
            { QVT_ENV_LIMIT_SIZE_SDB, info.limit_sdb }, { QVT_ENV_LIMIT_SIZE_IDB, info.limit_idb },
            { QVT_ENV_LIMIT_SIZE_ODB, info.limit_odb }, { QVT_ENV_LIMIT_SIZE_BDB, info.limit_bdb },
            { QVT_ENV_LIMIT_SIZE_PDB, info.limit_pdb }, { QVT_ENV_LIMIT_SIZE_MDB, info.limit_mdb } };
        for (const auto& [setting, value] : limits) {
            if (qvt_env_set(setting, value) != 0) {
                qvt_error_set(QVT_E_WKS_ARG);
                return -1;
            }
        }
    }
    std::unique_ptr<BlockManager> bm = qvt_bm_create(path, driver);
    if (!bm)
        return -1;
    const std::size_t blockSize = qvt_bm_block_size(bm.get());
    int result = 0;
    {
        PinnedBlock desc(bm.get(), 0);
        if (desc.number() != QVT_WKS_DESC_BLOCK) {
            result = -1;
        } else {
            std::memset(desc.bytes(), 0, blockSize);
            desc.bytes()[0] = QVT_VERSION_MAJOR;
            desc.bytes()[1] = QVT_VERSION_MINOR;
            desc.bytes()[2] = QVT_VERSION_PATCH;
            std::memcpy(desc.bytes() + 4, info80, QVT_WKS_DESC_SIZE);
            result = desc.releaseChanged();
        }
    }
    if (result == 0) {
        PinnedBlock counters(bm.get(), 0);
        if (counters.number() != QVT_WKS_COUNT_BLOCK) {
            result = -1;
        } else {
            std::memset(counters.bytes(), 0, blockSize);
            result = counters.releaseChanged();
        }
    }
    if (result == 0) {
        IndexCatalogue catalogue(bm.get());
        result = catalogue.create();
    }
    const int closed = qvt_bm_close(std::move(bm));
    return result == 0 && closed == 0 ? 0 : -1;
}

std::unique_ptr<_qvt_wks> qvt_wks_open(const char* path, int driver)
{
    if (!path || !*path) {
        qvt_error_set(QVT_E_WKS_ARG);
        return nullptr;
    }
    auto wks = std::make_unique<_qvt_wks>();
    wks->bm = qvt_bm_open(path, driver);
    if (!wks->bm)
        return nullptr;
    bool ok = false;
    {
        PinnedBlock desc(wks->bm.get(), QVT_WKS_DESC_BLOCK);
        PinnedBlock counters(wks->bm.get(), QVT_WKS_COUNT_BLOCK);
        if (desc.bytes() && counters.bytes()) {
            std::memcpy(wks->info.data(), desc.bytes() + 4, QVT_WKS_DESC_SIZE);
            wks->index_count = static_cast<std::int32_t>(get32(counters.bytes()));
            wks->last_index_id = static_cast<std::int32_t>(get32(counters.bytes() + 4));
            ok = true;
        }
    }
    if (!ok) {
        static_cast<void>(qvt_bm_close(std::move(wks->bm)));
        return nullptr;
    }
    return wks;
}

int qvt_wks_close(std::unique_ptr<_qvt_wks> wks)
{
    if (!wks)
        return 0;
    qvt_idx_close_all(wks.get());
    return qvt_bm_close(std::move(wks->bm));
}

int qvt_wks_delete(const char* path, int driver)
{
    if (!path || !*path) {
        qvt_error_set(QVT_E_WKS_ARG);
        return -1;
    }
    return qvt_fm_drop(path, driver);
}

int qvt_wks_get_info(const char* path, std::uint32_t* version, std::uint8_t* info80, int driver)
{
    if (!path || !*path) {
        qvt_error_set(QVT_E_WKS_ARG);
        return -1;
    }
    std::unique_ptr<BlockManager> bm = qvt_bm_open(path, driver);
    if (!bm)
        return -1;
    int result = -1;
    {
        PinnedBlock desc(bm.get(), QVT_WKS_DESC_BLOCK);
        if (desc.bytes()) {
            if (version)
                *version = get32(desc.bytes());
            if (info80)
                std::memcpy(info80, desc.bytes() + 4, QVT_WKS_DESC_SIZE);
            result = 0;
        }
    }
    const int closed = qvt_bm_close(std::move(bm));
    return result == 0 && closed == 0 ? 0 : -1;
}

int qvt_wks_di_write(_qvt_wks* wks)
{
    if (!wks || !wks->bm) {
        qvt_error_set(QVT_E_WKS_ARG);
        return -1;
    }
    PinnedBlock counters(wks->bm.get(), QVT_WKS_COUNT_BLOCK);
    if (!counters.bytes())
        return -1;
    put32(counters.bytes(), static_cast<std::uint32_t>(wks->index_count));
    put32(counters.bytes() + 4, static_cast<std::uint32_t>(wks->last_index_id));
    return counters.releaseChanged();
}

int qbe_cre_wks(const char* path, const _qbe_wks_info* info, const char* driver)
{
    if (!path || !*path) {
        qvt_error_set(QBE_E_WKS_PATH);
        return -1;
    }
    const int drv = resolveDriver(driver);
    if (drv < 0)
        return -1;
    _qbe_wks_info params;
    if (info) {
        if (!validBlockSize(info->blk_size)) {
            qvt_error_set(QBE_E_WKS_BLOCK_SIZE);
            return -1;
        }
        if (static_cast<std::uint32_t>(info->lang) >= 4) {
            qvt_error_set(QBE_E_WKS_LANG);
            return -1;
        }
        params = *info;
    }
    qvt_set_error_lock(false);
    const auto bytes = qvt_wks_info_bytes(params);
    return qvt_wks_create(path, bytes.data(), drv);
}

int qbe_del_wks(const char* path, const char* driver)
{
    if (!path || !*path) {
        qvt_error_set(QBE_E_WKS_PATH);
        return -1;
    }
    const int drv = resolveDriver(driver);
    if (drv < 0)
        return -1;
    qvt_set_error_lock(false);
    return qvt_wks_delete(path, drv);
}

std::unique_ptr<_qvt_wks> qbe_opn_wks(const char* path, const _qbe_option* options, const char* driver)
{
    if (!path || !*path) {
        qvt_error_set(QBE_E_WKS_PATH);
        return nullptr;
    }
    const int drv = resolveDriver(driver);
    if (drv < 0)
        return nullptr;
    qvt_set_error_lock(false);
    bool orlGiven = false;
    for (const _qbe_option* option = options; option && option->name; ++option)
        if (!applyOption(*option, &orlGiven))
            return nullptr;
    std::unique_ptr<_qvt_wks> wks = qvt_wks_open(path, drv);
    if (!wks)
        return nullptr;
    if (!orlGiven)
        applyOrlDefault(*wks);
    qvt_set_error_lock(true);
    return wks;
}

int qbe_cls_wks(std::unique_ptr<_qvt_wks> wks)
{
    if (!wks) {
        qvt_error_set(QBE_E_WKS_VERSION);
        return -1;
    }
    const int result = qvt_wks_close(std::move(wks));
    qvt_set_error_lock(false);
    return result;
}

int qbe_get_wki(const char* path, _qbe_wks_info* info, const char* driver)
{
    if (!path || !*path) {
        qvt_error_set(QBE_E_WKS_PATH);
        return -1;
    }
    if (!info) {
        qvt_error_set(QBE_E_WKS_VERSION);
        return -1;
    }
    const int drv = resolveDriver(driver);
    if (drv < 0)
        return -1;
    std::uint8_t bytes[QVT_WKS_DESC_SIZE];
    if (qvt_wks_get_info(path, nullptr, bytes, drv) != 0)
        return -1;
    copyInfo(bytes, info);
    return 0;
}

int qbe_get_wki2(const std::uint8_t* source80, _qbe_wks_info* info)
{
    if (!source80 || !info) {
        qvt_error_set(QBE_E_WKS_VERSION);
        return -1;
    }
    copyInfo(source80, info);
    return 0;
}

int qbe_syn_cch(_qvt_wks* wks)
{
    if (!wks || !wks->bm) {
        qvt_error_set(QBE_E_WKS_VERSION);
        return -1;
    }
    std::lock_guard<std::mutex> guard(qvt_g_lock(4));
    return qvt_bm_sync_data(wks->bm.get());
}

int qbe_get_ver(const char* path, const char* driver, int* major, int* minor, int* patch)
{
    if (!major || !minor || !patch) {
        qvt_error_set(QBE_E_WKS_VERSION);
        return -1;
    }
    if (!path || !*path) {
        *major = QVT_VERSION_MAJOR;
        *minor = QVT_VERSION_MINOR;
        *patch = QVT_VERSION_PATCH;
        return 0;
    }
    const int drv = resolveDriver(driver);
    if (drv < 0)
        return -1;
    std::uint32_t version = 0;
    if (qvt_wks_get_info(path, &version, nullptr, drv) != 0)
        return -1;
    *major = static_cast<int>(version & 0xffu);
    *minor = static_cast<int>((version >> 8) & 0xffu);
    *patch = static_cast<int>((version >> 16) & 0xffu);
    return 0;
}

} // namespace qbe
