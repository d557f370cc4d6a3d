#include "packedfileset.h"

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace fuzzing
{

bool unpackFileSet(const std::uint8_t* data, std::size_t size, const std::string& folder)
{
    for (int n = 0; n < 16; ++n)
        std::remove((folder + "/" + std::to_string(n) + ".qbe").c_str());
    if (size == 0)
        return true;
    const int files = 1 + data[0] % 6;
    std::size_t at = 1;
    for (int n = 0; n < files; ++n) {
        std::size_t length = 0;
        if (at + 2 <= size)
            length = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
        at = std::min(size, at + 2);
        length = std::min(length, size - at);
        std::ofstream out(folder + "/" + std::to_string(n) + ".qbe", std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(length));
        at += length;
    }
    return true;
}

void exerciseFileSet(const std::string& folder, int driver)
{
    auto bm = qbe::qvt_bm_open(folder.c_str(), driver);
    if (!bm)
        return;
    for (int cls = 0; cls < qbe::QVT_FM_CLASSES; ++cls) {
        const std::uint32_t total = bm->cache(cls)->header().total;
        for (std::uint32_t k = 1; k <= std::min<std::uint32_t>(total, 32); ++k) {
            std::uint8_t* bytes = nullptr;
            if (qbe::qvt_bm_get_block(bm.get(), k, 0, cls, &bytes, 0) == k)
                static_cast<void>(qbe::qvt_bm_block(bytes, k % 3 == 0 ? qbe::QVT_CM_FREE : qbe::QVT_CM_RELEASE));
        }
        // New blocks only where files stay small.
        if (bm->files()->blocksPerFile() > 4096)
            continue;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t* bytes = nullptr;
            if (qbe::qvt_bm_get_block(bm.get(), 0, 0, cls, &bytes, 0) == 0)
                break;
            bytes[0] = static_cast<std::uint8_t>(i);
            static_cast<void>(qbe::qvt_bm_block(bytes, qbe::QVT_CM_RELEASE_CHANGED));
        }
    }
    static_cast<void>(qbe::qvt_bm_cache(bm.get(), qbe::QVT_CM_FLUSH_DROP, qbe::QVT_BM_ALL_CLASSES, 0));
    static_cast<void>(qbe::qvt_bm_close(std::move(bm)));
}

} // namespace fuzzing
