#include "metadata/readaheadfile.h"

#include <algorithm>
#include <cstring>

namespace trackdata
{

ReadAheadFile::ReadAheadFile(ulvo::refptr<ulvoFile> inner)
    : ReadOnlyView(inner, inner->length())
{
}

std::int64_t ReadAheadFile::read(char* buffer, std::int64_t count)
{
    if (count < 0 || !inner().canRead())
        return -1;
    count = std::min(count, std::max<std::int64_t>(m_length - m_position, 0));
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t offset = m_position - m_blockStart;
        const std::int64_t held = m_blockHeld;
        if (offset >= 0 && offset < held) {
            const std::int64_t part = std::min(count - done, held - offset);
            std::memcpy(buffer + done, m_block.get() + offset, static_cast<std::size_t>(part));
            done += part;
            m_position += part;
            continue;
        }
        if (count - done >= kBlockSize) {
            // Large reads go straight through.
            const std::int64_t got = inner().readAt(buffer + done, count - done, m_position);
            if (got <= 0)
                break;
            done += got;
            m_position += got;
            continue;
        }
        if (!m_block) {
            // Reads end at the length taken at the start, so no block need be
            // longer than the file.
            m_blockCapacity = std::min(kBlockSize, m_length);
            m_block.reset(new char[static_cast<std::size_t>(m_blockCapacity)]);
        }
        const std::int64_t got = inner().readAt(m_block.get(), m_blockCapacity, m_position);
        m_blockHeld = std::max<std::int64_t>(got, 0);
        m_blockStart = m_position;
        if (got <= 0)
            break;
    }
    return done;
}

} // namespace trackdata
