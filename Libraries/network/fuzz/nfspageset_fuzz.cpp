// libFuzzer target: page sets from a peer (the payload of eFileDataRequest),
// then the set driven by the same bytes as operations, checked against its
// invariants: ascending, disjoint ranges that never touch, and a count that
// matches them.
#include "network/nfs/nfsmessages.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

namespace
{
const bool s_quiet
    = (QLoggingCategory::setFilterRules(QStringLiteral("ulvo.network.filetransfer.warning=false")), true);

void check(const ulvoSparseBitArray& pages)
{
    const auto ranges = pages.ranges();
    if (!ulvoSparseBitArray::isCanonical(ranges))
        __builtin_trap();
    std::uint64_t total = 0;
    for (const auto& [first, last] : ranges)
        total += last - first + 1;
    if (total != pages.count())
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)s_quiet;
    // As a request's payload after its header.
    QByteArray packet;
    const char header[12] = { 0x66, 0x6C, 0x74, 0x78, 0, 0, 0, 1, 0, 0, 0x07, char(0xD5) };
    packet.append(header, 12);
    packet.append(reinterpret_cast<const char*>(data), int(size));
    for (const ulvoNfsMessages::Message& message : ulvoNfsMessages::decodeMessages(packet))
        if (message.type == ulvoNfsMessages::eFileDataRequest)
            check(message.requestedPages);

    // The bytes as operations on a set, beside a plain set of the same indices
    // (small indices only, so the plain set stays small).
    ulvoSparseBitArray pages;
    std::set<std::uint64_t> plain;
    constexpr std::size_t kMaxOperations = 64;
    for (std::size_t at = 0; at + 3 <= size && at < 3 * kMaxOperations; at += 3) {
        const std::uint64_t a = data[at + 1] % 64;
        const std::uint64_t b = a + data[at + 2] % 8;
        switch (data[at] % 5) {
        case 0:
            pages.add(a);
            plain.insert(a);
            break;
        case 1:
            pages.remove(a);
            plain.erase(a);
            break;
        case 2:
            pages.removeRange(a, b);
            for (std::uint64_t i = a; i <= b; ++i)
                plain.erase(i);
            break;
        case 3:
            pages.addRange(a, b);
            for (std::uint64_t i = a; i <= b; ++i)
                plain.insert(i);
            break;
        default: {
            std::uint64_t first = 0;
            const bool taken = pages.takeFirst(first);
            if (taken != !plain.empty() || (taken && first != *plain.begin()))
                __builtin_trap();
            if (taken)
                plain.erase(plain.begin());
            break;
        }
        }
        check(pages);
        if (pages.count() != plain.size())
            __builtin_trap();
        // Around the indices the operation touched.
        for (std::uint64_t i = a > 1 ? a - 2 : 0; i <= b + 2; ++i)
            if (pages.contains(i) != (plain.count(i) != 0))
                __builtin_trap();
    }
    return 0;
}
