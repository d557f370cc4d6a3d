#pragma once
// The keyword tree's nodes as they lie in their variable rows: a string node
// (a label of 2 to 127 bytes, one child and a count) or a separate node of 1
// to 256 entries (child, count, character; a count of 0 is a free entry).
// Decoding checks the header, the sizes and the label against the row's
// bytes; a row that does not fit is refused with a warning.

#include <cstdint>
#include <vector>

namespace qbe
{

constexpr int QVT_KT_NODE_MAX = 2308;
constexpr int QVT_KT_LABEL_MAX = 127;
constexpr int QVT_KT_ENTRIES_MAX = 256;

struct KtEntry {
    std::uint32_t child = 0;
    std::uint32_t count = 0;
    std::uint8_t character = 0;
};

struct KtNode {
    bool string = false;
    // A string node's child, count and label.
    std::uint32_t child = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> label;
    // A separate node's entries.
    std::vector<KtEntry> entries;

    static KtNode separate(std::vector<KtEntry> entries);
    // A node for `bytes` (at least one): a string node, or a one-entry
    // separate node for a single byte.
    static KtNode forBytes(const std::uint8_t* bytes, int length, std::uint32_t child, std::uint32_t count);
    bool live() const;
};

// 0, or -1 with 21102 when the bytes are no node.
[[nodiscard]] int qvt_kt_node_decode(const std::uint8_t* bytes, int length, KtNode* node);
std::vector<std::uint8_t> qvt_kt_node_encode(const KtNode& node);

} // namespace qbe
