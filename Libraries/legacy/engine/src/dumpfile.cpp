#include "legacy/engine/dumpfile.h"

#include "blockbytes.h"

#include "legacy/engine/enginelogging.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"

#include <cstring>

namespace qbe
{

namespace
{

using blockbytes::get32;
using blockbytes::put32;

int refuse(const char* why)
{
    qCWarning(log_vantor_database) << "dump file refused:" << why;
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

} // namespace qbe
