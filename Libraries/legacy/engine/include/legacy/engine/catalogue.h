#pragma once
// The workspace's directory of indexes: one callback B-tree in block class 0
// (owner 0, root at block 3) keyed by the index name (at most 31 characters
// and a terminator in 32 bytes), whose leaf items carry each index's
// 108-byte catalogue entry in front of the name.

#include "legacy/engine/ibt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qbe
{

class BlockManager;

constexpr int QVT_WIBT_ENTRY = 108;
constexpr int QVT_WIBT_NAME = 32;
constexpr std::uint32_t QVT_WIBT_ROOT = 3;
constexpr int QVT_E_RLST_ABSENT = 150011;

class IndexCatalogue : public IbtBlocks
{
public:
    // Fills the descriptor for a workspace's block manager; touches no block.
    explicit IndexCatalogue(BlockManager* bm);

    // Creates the root; -1 unless it is block 3.
    [[nodiscard]] int create();
    // 0 (also when the name is listed already), -1 failure.
    [[nodiscard]] int insert(const char* name, const std::uint8_t* entry);
    [[nodiscard]] int remove(const char* name);
    // 1 found, 0 absent, -1 failure.
    [[nodiscard]] int search(const char* name, std::uint8_t* entry);
    // Every name in name order; the count, or -1.
    [[nodiscard]] int list(std::vector<std::string>* names);
    // 0 found, -1 otherwise (150011 when absent).
    [[nodiscard]] int info(const char* name, std::uint8_t* entry);

    const IbtShape& shape() const { return m_shape; }

    std::uint32_t newBlock(std::uint8_t** out) override;
    int getBlock(std::uint32_t block, std::uint8_t** out) override;
    int release(std::uint8_t* bytes) override;
    int releaseChanged(std::uint8_t* bytes) override;
    int freeBlock(std::uint32_t block, std::uint8_t* bytes) override;
    int compare(const std::uint8_t* key, const std::uint8_t* itemKey, int keyLength, int param, int* out) override;
    int processItem(const std::uint8_t* item, int payloadLength, int keyLength, void* user) override;
    std::uint32_t total() const override;

private:
    // The name as a 32-byte key; false for null or overlong names.
    static bool key(const char* name, std::uint8_t* out);

    BlockManager* m_bm;
    IbtShape m_shape;
};

} // namespace qbe
