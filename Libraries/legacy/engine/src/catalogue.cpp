#include "legacy/engine/catalogue.h"

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"

#include <cstring>

namespace qbe
{

IndexCatalogue::IndexCatalogue(BlockManager* bm)
    : m_bm(bm)
{
    m_shape.blocks = this;
    m_shape.keyLength = QVT_WIBT_NAME;
    m_shape.payloadLength = QVT_WIBT_ENTRY;
    m_shape.areaSize = static_cast<int>(qvt_bm_block_size(bm));
    m_shape.headerOffset = 0;
    m_shape.fillPercent = 90;
}

bool IndexCatalogue::key(const char* name, std::uint8_t* out)
{
    if (!name)
        return false;
    const std::size_t length = std::strlen(name);
    if (length >= static_cast<std::size_t>(QVT_WIBT_NAME))
        return false;
    std::memset(out, 0, QVT_WIBT_NAME);
    std::memcpy(out, name, length);
    return true;
}

int IndexCatalogue::create()
{
    const std::uint32_t root = qvt_ibt_create(&m_shape);
    if (root == 0)
        return -1;
    return root == QVT_WIBT_ROOT ? 0 : -1;
}

int IndexCatalogue::insert(const char* name, const std::uint8_t* entry)
{
    std::uint8_t k[QVT_WIBT_NAME];
    if (!key(name, k) || !entry) {
        qvt_error_set(QVT_E_IBT_ARG);
        return -1;
    }
    return qvt_ibt_insert(&m_shape, QVT_WIBT_ROOT, k, entry, nullptr) < 0 ? -1 : 0;
}

int IndexCatalogue::remove(const char* name)
{
    std::uint8_t k[QVT_WIBT_NAME];
    if (!key(name, k)) {
        qvt_error_set(QVT_E_IBT_ARG);
        return -1;
    }
    return qvt_ibt_delete(&m_shape, QVT_WIBT_ROOT, k);
}

int IndexCatalogue::search(const char* name, std::uint8_t* entry)
{
    std::uint8_t k[QVT_WIBT_NAME];
    if (!key(name, k)) {
        qvt_error_set(QVT_E_IBT_ARG);
        return -1;
    }
    return qvt_ibt_search(&m_shape, QVT_WIBT_ROOT, k, entry, nullptr);
}

int IndexCatalogue::list(std::vector<std::string>* names)
{
    std::vector<std::string> local;
    std::vector<std::string>* out = names ? names : &local;
    out->clear();
    if (qvt_ibt_get(&m_shape, QVT_WIBT_ROOT, 0, out) != 0)
        return -1;
    return static_cast<int>(out->size());
}

int IndexCatalogue::info(const char* name, std::uint8_t* entry)
{
    const int found = search(name, entry);
    if (found == 1)
        return 0;
    if (found == 0)
        qvt_error_set(QVT_E_RLST_ABSENT);
    return -1;
}

std::uint32_t IndexCatalogue::newBlock(std::uint8_t** out)
{
    return qvt_bm_get_block(m_bm, 0, 0, 0, out, 0);
}

int IndexCatalogue::getBlock(std::uint32_t block, std::uint8_t** out)
{
    return qvt_bm_get_block(m_bm, block, 0, 0, out, 0) == block ? 0 : -1;
}

int IndexCatalogue::release(std::uint8_t* bytes)
{
    return qvt_bm_block(bytes, QVT_CM_RELEASE);
}

int IndexCatalogue::releaseChanged(std::uint8_t* bytes)
{
    return qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED);
}

int IndexCatalogue::freeBlock(std::uint32_t, std::uint8_t* bytes)
{
    return qvt_bm_block(bytes, QVT_CM_FREE);
}

int IndexCatalogue::compare(const std::uint8_t* key, const std::uint8_t* itemKey, int keyLength, int, int* out)
{
    // Byte-wise up to the terminator, never past the key's bytes.
    *out = 0;
    for (int i = 0; i < keyLength; ++i) {
        if (key[i] != itemKey[i]) {
            *out = key[i] < itemKey[i] ? -1 : 1;
            return 0;
        }
        if (key[i] == 0)
            return 0;
    }
    return 0;
}

int IndexCatalogue::processItem(const std::uint8_t* item, int payloadLength, int keyLength, void* user)
{
    const char* name = reinterpret_cast<const char*>(item + payloadLength);
    static_cast<std::vector<std::string>*>(user)->emplace_back(
        name, strnlen(name, static_cast<std::size_t>(keyLength)));
    return 0;
}

std::uint32_t IndexCatalogue::total() const
{
    return qvt_bm_total(m_bm, 0);
}

} // namespace qbe
