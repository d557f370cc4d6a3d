#include "legacy/engine/qvt.h"

#include "legacy/engine/threadbase.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qbe
{

namespace
{

std::atomic<bool> g_initialised { false };
std::atomic<bool> g_error_lock { false };

// The record of every thread without a base; its fields are atomic since all
// such threads share it.
struct SharedErrorRecord {
    std::atomic<std::int32_t> cls { 0 };
    std::atomic<std::int32_t> code { 0 };
    std::atomic<std::int32_t> sysErrno { 0 };
};
SharedErrorRecord g_fallback;

const std::array<qvt_env_entry, QVT_ENV_COUNT> kTable = { {
    { "QVT_BLK_SIZE", 4096, "NUM  BYTE", 9 },
    { "QVT_CACHE_SIZE_IDB", 64, "NUM  BLOCK", 9 },
    { "QVT_CACHE_SIZE_ODB", 64, "NUM  BLOCK", 9 },
    { "QVT_CACHE_SIZE_PDB", 64, "NUM  BLOCK", 9 },
    { "QVT_CACHE_SIZE_MDB", 64, "NUM  BLOCK", 9 },
    { "QVT_CACHE_SIZE_SDB", 64, "NUM  BLOCK", 9 },
    { "QVT_CACHE_SIZE_BDB", 64, "NUM  BLOCK", 9 },
    { "QVT_ERR_ABORT", 0, "STR  ON,OFF", 4 },
    { "QVT_FILE_MAX_CREATE_COUNT", 16, "NUM  COUNT", 25 },
    { "QVT_FILE_MAX_OPEN_COUNT", 16, "NUM  COUNT", 9 },
    { "QVT_FILE_MAX_SIZE", 2000, "NUM  MB", 25 },
    { "QVT_FTIO_MASTER", 8, "NUM", 1 },
    { "QVT_FTIO_NGRAM", 2, "NUM", 1 },
    { "QVT_FTIO_OVFL", 32, "NUM", 1 },
    { "QVT_HASH_SIZE_IDB", 256, "NUM  COUNT", 9 },
    { "QVT_HASH_SIZE_ODB", 256, "NUM  COUNT", 9 },
    { "QVT_HASH_SIZE_PDB", 256, "NUM  COUNT", 9 },
    { "QVT_HASH_SIZE_MDB", 256, "NUM  COUNT", 9 },
    { "QVT_HASH_SIZE_SDB", 128, "NUM  COUNT", 9 },
    { "QVT_HASH_SIZE_BDB", 256, "NUM  COUNT", 9 },
    { "QVT_LIMIT_MODE", 0, "STR  ON,OFF", 28 },
    { "QVT_LIMIT_SIZE_IDB", 0, "NUM  BLOCK", 25 },
    { "QVT_LIMIT_SIZE_ODB", 0, "NUM  BLOCK", 25 },
    { "QVT_LIMIT_SIZE_PDB", 0, "NUM  BLOCK", 25 },
    { "QVT_LIMIT_SIZE_MDB", 0, "NUM  BLOCK", 25 },
    { "QVT_LIMIT_SIZE_SDB", 0, "NUM  BLOCK", 25 },
    { "QVT_LIMIT_SIZE_BDB", 0, "NUM  BLOCK", 25 },
    { "QVT_LOCK_RETRY", 20, "NUM  COUNT", 1 },
    { "QVT_LOCK_SLEEP", 100, "NUM  MSEC", 1 },
    { "QVT_WKS_LANG", 0, "STR  LANG", 281 },
    { "QVT_WRITE_MODE_CACHE", 1, "STR  ON,OFF", 12 },
    { "QVT_WRITE_MODE_SYNC", 0, "STR  ON,OFF", 12 },
    { "QVT_ZORDER_MASTER", 2, "NUM  COUNT", 1 },
    { "QVT_ZORDER_OVFL", 32, "NUM  COUNT", 1 },
    { "QVT_ORL_CBLK_CNT", 4, "NUM  COUNT", 1 },
} };

const char* const kLanguages[] = { "EUC", "SJIS", "UTF-8", "UTF-16" };

// Current values; atomic so that threads of separate workspaces may read
// them while one of them changes another setting.
std::array<std::atomic<std::int32_t>, QVT_ENV_COUNT>& values()
{
    struct Values {
        Values()
        {
            for (std::size_t i = 0; i < table.size(); ++i)
                table[i].store(kTable[i].defaultValue);
        }
        std::array<std::atomic<std::int32_t>, QVT_ENV_COUNT> table;
    };
    static Values current;
    return current.table;
}

std::string valueText(const qvt_env_entry& entry, std::int32_t value)
{
    char text[64];
    if (entry.flags & QVT_ENV_STR) {
        std::snprintf(text, sizeof text, "\"\"");
    } else if (entry.flags & QVT_ENV_NUM) {
        if (entry.flags & QVT_ENV_CHAR) {
            if (value >= 0x20 && value < 0x7f)
                std::snprintf(text, sizeof text, "'%c' (0x%x)", static_cast<char>(value), static_cast<unsigned>(value));
            else
                std::snprintf(text, sizeof text, "(0x%x)", static_cast<unsigned>(value));
        } else if (entry.flags & QVT_ENV_OCTAL) {
            std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(value));
        } else if (entry.flags & QVT_ENV_LANG) {
            if (value >= 1 && value <= 4)
                std::snprintf(text, sizeof text, "\"%s\"", kLanguages[value - 1]);
            else
                std::snprintf(text, sizeof text, "\"\"");
        } else {
            std::snprintf(text, sizeof text, "%d", value);
        }
    } else if (entry.flags & QVT_ENV_ONOFF) {
        std::snprintf(text, sizeof text, "%s", value ? "\"ON\"" : "\"OFF\"");
    } else {
        text[0] = 0;
    }
    return text;
}

std::string row(const qvt_env_entry& entry, std::int32_t value)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-26s  %-24s%-12s  %s%s\n", entry.name, valueText(entry, value).c_str(),
        entry.typeUnit ? entry.typeUnit : "", (entry.flags & QVT_ENV_PRINT_P) ? "P " : "",
        (entry.flags & QVT_ENV_PRINT_DB) ? "DB" : "");
    return line;
}

std::string header()
{
    char line[200];
    std::snprintf(line, sizeof line, "%-26s  %-22s  %-12s  %-7s\n%s  %s  %s  %s\n", "name", "value", "type / unit",
        "status", std::string(26, '-').c_str(), std::string(22, '-').c_str(), std::string(12, '-').c_str(),
        std::string(7, '-').c_str());
    return line;
}

} // namespace

int qvt_error_class(int code)
{
    if (code < 10000)
        return QVT_ERR_CLASS_BASE;
    if (code < 100000)
        return QVT_ERR_CLASS_MODULE;
    if (code < 200000)
        return QVT_ERR_CLASS_SETUP;
    return QVT_ERR_CLASS_OTHER;
}

std::mutex& qvt_g_lock(int which)
{
    static std::array<std::mutex, 5> locks;
    return locks.at(static_cast<std::size_t>(which));
}

int qvt_init()
{
    if (!g_initialised.load()) {
        g_fallback.cls = 0;
        g_fallback.code = 0;
        g_fallback.sysErrno = 0;
        g_initialised.store(true);
    }
    return 0;
}

void qvt_end()
{
    g_initialised.store(false);
}

int qvt_is_init()
{
    return g_initialised.load() ? 1 : 0;
}

void qvt_set_error_lock(bool on)
{
    g_error_lock.store(on);
}

bool qvt_error_lock()
{
    return g_error_lock.load();
}

void qvt_error_set(int code)
{
    if (code < 0)
        code = QVT_E_NEGATIVE;
    if (_qvt_error* record = qvt_base_error()) {
        record->code = code;
        record->sys_errno = 0;
        if (code != 0)
            record->cls = qvt_error_class(code);
        return;
    }
    g_fallback.code = code;
    g_fallback.sysErrno = 0;
    if (code != 0)
        g_fallback.cls = qvt_error_class(code);
}

void qvt_error_clear()
{
    if (_qvt_error* record = qvt_base_error()) {
        record->code = 0;
        record->sys_errno = 0;
    } else {
        g_fallback.code = 0;
        g_fallback.sysErrno = 0;
    }
    errno = 0;
}

int qvt_error_code()
{
    if (const _qvt_error* record = qvt_base_error())
        return record->code;
    return g_fallback.code;
}

int qvt_error_class_of_current()
{
    if (const _qvt_error* record = qvt_base_error())
        return record->cls;
    return g_fallback.cls;
}

int qvt_error_sys_errno()
{
    return errno;
}

void qvt_error_sys_errno_clear()
{
    errno = 0;
}

const std::array<qvt_env_entry, QVT_ENV_COUNT>& qvt_g_envtbl()
{
    return kTable;
}

int qvt_env_get(qvt_env_index index)
{
    if (index < 0 || index >= QVT_ENV_COUNT)
        return 0;
    return values()[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

int qvt_env_find(const char* name)
{
    if (!name)
        return -1;
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (std::strcmp(kTable[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

int qvt_env_set(qvt_env_index index, int value)
{
    if (index < 0 || index >= QVT_ENV_COUNT)
        return -1;
    if (index == QVT_ENV_ERR_ABORT && value != 0)
        return -1;
    values()[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    return 0;
}

void qvt_env_reset()
{
    for (std::size_t i = 0; i < kTable.size(); ++i)
        values()[i].store(kTable[i].defaultValue, std::memory_order_relaxed);
}

std::string qvt_env_format(const char* name)
{
    if (!name || !*name) {
        std::string text = header();
        for (std::size_t i = 0; i < kTable.size(); ++i)
            text += row(kTable[i], values()[i].load(std::memory_order_relaxed));
        return text;
    }
    const int index = qvt_env_find(name);
    if (index < 0)
        return {};
    return header() + row(kTable[static_cast<std::size_t>(index)], qvt_env_get(static_cast<qvt_env_index>(index)));
}

void qvt_env_show(const char* name)
{
    const std::string text = qvt_env_format(name);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace qbe
