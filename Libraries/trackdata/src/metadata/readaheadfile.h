#pragma once
// A read-only view of an open file for the tag reader: the tag library reads
// in many small pieces and asks for the length again and again, so reads are
// served from a block read ahead with one positioned read, and the length is
// taken once. The inner file's own position is never used.
//
// The block is made once per file, no larger than the file, and not cleared
// (a read fills what it serves): a tag read of a small file touches a few
// pages, not a whole block's.

#include "metadata/readonlyview.h"

#include <cstdint>
#include <memory>

namespace trackdata
{

class ReadAheadFile : public ReadOnlyView
{
public:
    static constexpr std::int64_t kBlockSize = 64 * 1024;

    explicit ReadAheadFile(ulvo::refptr<ulvoFile> inner);

    std::int64_t read(char* buffer, std::int64_t count) override;

private:
    std::unique_ptr<char[]> m_block;
    std::int64_t m_blockCapacity = 0;
    std::int64_t m_blockHeld = 0; // bytes of the file in m_block
    std::int64_t m_blockStart = 0; // file offset of m_block[0]
};

} // namespace trackdata
