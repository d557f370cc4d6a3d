#include "legacy/engine/dumpfile.h"

#include "blockbytes.h"

#include "legacy/engine/catalogue.h"
#include "legacy/engine/enginelogging.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"

#include <cstring>
#include <string>
#include <vector>

namespace qbe
{

namespace
{

using blockbytes::get32;
using blockbytes::put32;

int refuse(const char* why)
{
    qCWarning(log_legacy) << "dump file refused:" << why;
    qvt_error_set(QBE_E_WKS_VERSION);
    return -1;
}

} // namespace

std::array<std::uint8_t, QVT_DUMP_HEADER_SIZE> qvt_dump_header_bytes(const qvt_dump_header& header)
{
    std::array<std::uint8_t, QVT_DUMP_HEADER_SIZE> out {};
    std::memcpy(out.data(), "QBE", 4);
    put32(out.data() + 4, header.version);
    put32(out.data() + 8, header.desc_offset);
    put32(out.data() + 12, header.count);
    for (int i = 0; i < QVT_DUMP_MAX_SECTIONS; ++i)
        put32(out.data() + 16 + 4 * i, header.offsets[static_cast<std::size_t>(i)]);
    return out;
}

int qvt_dump_header_parse(const std::uint8_t* b, std::int64_t fileSize, qvt_dump_header* out)
{
    if (!b || !out) {
        qvt_error_set(QBE_E_WKS_VERSION);
        return -1;
    }
    if (fileSize < QVT_DUMP_HEADER_SIZE)
        return refuse("shorter than its header");
    if (std::memcmp(b, "QBE", 4) != 0)
        return refuse("no magic");
    qvt_dump_header h;
    h.version = get32(b + 4);
    if ((h.version & 0xffu) != 2 || ((h.version >> 8) & 0xffu) != 0 || ((h.version >> 16) & 0xffu) < 2)
        return refuse("another engine version");
    h.desc_offset = get32(b + 8);
    if (h.desc_offset < QVT_DUMP_HEADER_SIZE || static_cast<std::int64_t>(h.desc_offset) + QVT_WKS_DESC_SIZE > fileSize)
        return refuse("description outside the file");
    h.count = get32(b + 12);
    if (h.count > QVT_DUMP_MAX_SECTIONS)
        return refuse("too many sections");
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < QVT_DUMP_MAX_SECTIONS; ++i) {
        const std::uint32_t at = get32(b + 16 + 4 * i);
        if (i >= h.count) {
            if (at != 0)
                return refuse("offset past the section count");
            continue;
        }
        if (at < QVT_DUMP_FIRST_SECTION || at <= previous || static_cast<std::int64_t>(at) >= fileSize)
            return refuse("section offset outside the file or out of order");
        h.offsets[i] = at;
        previous = at;
    }
    *out = h;
    return 0;
}

int qvt_wks_write_dump_header(int driver, qvt_fd file, const qvt_dump_header& header)
{
    const auto bytes = qvt_dump_header_bytes(header);
    return qvt_iodrv_write(driver, file, 0, bytes.data(), QVT_DUMP_HEADER_SIZE, 0) == 0 ? 0 : -1;
}

int qvt_wks_read_dump_header(int driver, qvt_fd file, qvt_dump_header* header)
{
    const std::int64_t size = qvt_iodrv_fsize(driver, file);
    if (size < 0)
        return -1;
    std::array<std::uint8_t, QVT_DUMP_HEADER_SIZE> bytes {};
    if (size < QVT_DUMP_HEADER_SIZE)
        return qvt_dump_header_parse(bytes.data(), size, header);
    if (qvt_iodrv_read(driver, file, 0, bytes.data(), QVT_DUMP_HEADER_SIZE) != 0)
        return refuse("header unreadable");
    return qvt_dump_header_parse(bytes.data(), size, header);
}

int qvt_wks_export(const char* path, qvt_fd file, int driver)
{
    std::uint32_t version = 0;
    std::uint8_t desc[QVT_WKS_DESC_SIZE];
    if (qvt_wks_get_info(path, &version, desc, driver) != 0)
        return -1;
    qvt_dump_header header;
    header.version = version;
    if (qvt_wks_write_dump_header(driver, file, header) != 0)
        return -1;
    return qvt_iodrv_write(driver, file, QVT_DUMP_DESC_OFFSET, desc, QVT_WKS_DESC_SIZE, 0) == 0 ? 0 : -1;
}

int qvt_wks_import(const char* path, qvt_fd file, int driver, qvt_dump_header* header)
{
    if (!path || !*path || !header) {
        qvt_error_set(QVT_E_WKS_ARG);
        return -1;
    }
    if (qvt_wks_read_dump_header(driver, file, header) != 0)
        return -1;
    std::uint8_t desc[QVT_WKS_DESC_SIZE];
    if (qvt_iodrv_read(driver, file, header->desc_offset, desc, QVT_WKS_DESC_SIZE) != 0)
        return refuse("description unreadable");
    const _qbe_wks_info dumped = qvt_wks_info_from(desc);
    std::uint8_t existing[QVT_WKS_DESC_SIZE];
    if (qvt_wks_get_info(path, nullptr, existing, driver) != 0) {
        qvt_error_clear();
        if (static_cast<std::uint32_t>(dumped.lang) >= 4) {
            qvt_error_set(QBE_E_WKS_LANG);
            return -1;
        }
        if (dumped.blk_size != 4096 && dumped.blk_size != 8192 && dumped.blk_size != 16384
            && dumped.blk_size != 32768) {
            qvt_error_set(QBE_E_WKS_BLOCK_SIZE);
            return -1;
        }
        return qvt_wks_create(path, desc, driver);
    }
    if (qvt_wks_info_from(existing).lang != dumped.lang) {
        qvt_error_set(QBE_E_WKS_LANG);
        return -1;
    }
    return 0;
}

namespace
{

// Opens the workspace and finds every named index, before anything is
// written; -1 with the code otherwise.
int checkExport(const char* path, const char* const* names, const char* driver)
{
    std::unique_ptr<_qvt_wks> wks = qbe_opn_wks(path, nullptr, driver);
    if (!wks)
        return -1;
    int result = 0;
    IndexCatalogue catalogue(wks->bm.get());
    IndexRecord record {};
    for (int i = 0; names && names[i] && result == 0; ++i) {
        if (i >= QVT_DUMP_MAX_SECTIONS) {
            qvt_error_set(QBE_E_WKS_VERSION);
            result = -1;
            break;
        }
        const int found = catalogue.search(names[i], record.data());
        if (found != 1) {
            if (found == 0)
                qvt_error_set(QVT_E_IDX_ABSENT);
            result = -1;
        }
    }
    const int code = qvt_error_code();
    if (qbe_cls_wks(std::move(wks)) != 0 && result == 0)
        return -1;
    if (result != 0)
        qvt_error_set(code);
    return result;
}

} // namespace

int qbe_exp_dmp(const char* path, const char* const* names, const char* dumpPath, const char* driver)
{
    if (!path || !dumpPath || !driver) {
        qvt_error_set(180005);
        return -1;
    }
    const int drv = qvt_iodrv_get_interface_number(driver);
    if (drv < 0)
        return -1;
    // The previous dump stays until the workspace and the names are known good.
    if (checkExport(path, names, driver) != 0)
        return -1;
    static_cast<void>(qvt_iodrv_remove(drv, dumpPath));
    qvt_error_clear();
    const qvt_fd file = qvt_iodrv_create(drv, dumpPath);
    if (file < 0) {
        qvt_error_set(QVT_E_CREATE);
        return -1;
    }
    int result = qvt_wks_export(path, file, drv);
    std::unique_ptr<_qvt_wks> wks = result == 0 ? qbe_opn_wks(path, nullptr, driver) : nullptr;
    if (result == 0 && !wks)
        result = -1;
    if (result == 0) {
        std::vector<std::string> all;
        if (!names) {
            IndexCatalogue catalogue(wks->bm.get());
            if (catalogue.list(&all) < 0)
                result = -1;
        } else {
            for (int i = 0; names[i]; ++i) {
                if (i >= QVT_DUMP_MAX_SECTIONS) {
                    qvt_error_set(QBE_E_WKS_VERSION);
                    result = -1;
                    break;
                }
                all.emplace_back(names[i]);
            }
        }
        for (std::size_t i = 0; result == 0 && i < all.size(); ++i)
            result = qvt_idx_export(wks.get(), all[i].c_str(), file, drv);
    }
    const int code = qvt_error_code();
    if (wks && qbe_cls_wks(std::move(wks)) != 0)
        result = -1;
    qvt_iodrv_close(drv, file);
    if (result != 0) {
        // A dump cut short would read as a whole one of fewer indexes.
        static_cast<void>(qvt_iodrv_remove(drv, dumpPath));
        qvt_error_set(code != 0 ? code : QBE_E_WKS_VERSION);
    }
    qvt_set_error_lock(false);
    return result;
}

int qbe_imp_dmp(const char* path, const char* dumpPath, const char* driver)
{
    if (!path || !dumpPath || !driver) {
        qvt_error_set(180005);
        return -1;
    }
    const int drv = qvt_iodrv_get_interface_number(driver);
    if (drv < 0)
        return -1;
    const qvt_fd file = qvt_iodrv_open(drv, dumpPath);
    if (file < 0) {
        qvt_error_set(QVT_E_OPEN);
        return -1;
    }
    qvt_dump_header header;
    int result = qvt_wks_import(path, file, drv, &header);
    std::unique_ptr<_qvt_wks> wks = result == 0 ? qbe_opn_wks(path, nullptr, driver) : nullptr;
    if (result == 0 && (!wks || qvt_wks_read_dump_header(drv, file, &header) != 0))
        result = -1;
    for (std::uint32_t i = 0; result == 0 && i < header.count; ++i)
        result = qvt_idx_import(wks.get(), file, drv, static_cast<int>(i));
    const int code = qvt_error_code();
    if (wks && qbe_cls_wks(std::move(wks)) != 0)
        result = -1;
    qvt_iodrv_close(drv, file);
    if (result != 0 && code != 0)
        qvt_error_set(code);
    qvt_set_error_lock(false);
    return result;
}

} // namespace qbe
