#include "ktnode.h"

#include "blockbytes.h"

#include "legacy/engine/enginelogging.h"

namespace qbe
{

namespace
{

using blockbytes::get16;
using blockbytes::get32;
using blockbytes::put16;
using blockbytes::put32;

int refuse(const char* why, int length)
{
    qCWarning(log_legacy) << "keyword tree node of" << length << "bytes refused:" << why;
    return blockbytes::fail(QVT_E_VROW_TAG);
}

} // namespace

KtNode KtNode::separate(std::vector<KtEntry> entries)
{
    KtNode node;
    node.entries = std::move(entries);
    return node;
}

KtNode KtNode::forBytes(const std::uint8_t* bytes, int length, std::uint32_t child, std::uint32_t count)
{
    if (length == 1)
        return separate({ KtEntry { child, count, bytes[0] } });
    KtNode node;
    node.string = true;
    node.child = child;
    node.count = count;
    node.label.assign(bytes, bytes + length);
    return node;
}

bool KtNode::live() const
{
    if (string)
        return count > 0;
    for (const KtEntry& e : entries) {
        if (e.count > 0)
            return true;
    }
    return false;
}

int qvt_kt_node_decode(const std::uint8_t* bytes, int length, KtNode* node)
{
    if (length < 2)
        return refuse("no header", length);
    const int h = get16(bytes);
    if (h & 1) {
        const int label = h >> 1;
        if (label < 2 || label > QVT_KT_LABEL_MAX)
            return refuse("label length out of range", length);
        if (length != label + 10)
            return refuse("string node size", length);
        node->string = true;
        node->child = get32(bytes + 2);
        node->count = get32(bytes + 6);
        node->label.assign(bytes + 10, bytes + 10 + label);
        node->entries.clear();
        return 0;
    }
    const int count = h >> 1;
    if (count < 1 || count > QVT_KT_ENTRIES_MAX)
        return refuse("entry count out of range", length);
    if (length != count * 9 + 2)
        return refuse("separate node size", length);
    node->string = false;
    node->child = node->count = 0;
    node->label.clear();
    node->entries.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes + 2 + i * 9;
        node->entries[static_cast<std::size_t>(i)] = KtEntry { get32(e), get32(e + 4), e[8] };
    }
    return 0;
}

std::vector<std::uint8_t> qvt_kt_node_encode(const KtNode& node)
{
    std::vector<std::uint8_t> out;
    if (node.string) {
        const int label = static_cast<int>(node.label.size());
        out.assign(static_cast<std::size_t>(label + 10), 0);
        put16(out.data(), static_cast<std::uint16_t>(label * 2 + 1));
        put32(out.data() + 2, node.child);
        put32(out.data() + 6, node.count);
        std::copy(node.label.begin(), node.label.end(), out.begin() + 10);
        return out;
    }
    const int count = static_cast<int>(node.entries.size());
    out.assign(static_cast<std::size_t>(count * 9 + 2), 0);
    put16(out.data(), static_cast<std::uint16_t>(count * 2));
    for (int i = 0; i < count; ++i) {
        std::uint8_t* e = out.data() + 2 + i * 9;
        const KtEntry& entry = node.entries[static_cast<std::size_t>(i)];
        put32(e, entry.child);
        put32(e + 4, entry.count);
        e[8] = entry.character;
    }
    return out;
}

} // namespace qbe
