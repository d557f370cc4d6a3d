#pragma once
// A read-only view of an open file for the tag reader and the decoders: its
// reads are the derived class's, its position its own (the inner file's is
// never used), its length fixed when it is made; nothing is written, opened
// or closed through it.

#include "trackdata/support/filedecorator.h"

#include <cstdint>
#include <utility>

namespace trackdata
{

class ReadOnlyView : public FileDecorator
{
public:
    bool open(OpenMode) override { return false; }
    void close() override { }
    std::int64_t write(const char*, std::int64_t) override { return -1; }
    bool seek(std::int64_t position) override
    {
        if (position < 0)
            return false;
        m_position = position;
        return true;
    }
    std::int32_t sync() override { return 0; }
    std::int32_t flush() override { return 0; }
    std::int64_t position() const override { return m_position; }
    std::int64_t length() const override { return m_length; }
    bool canWrite() const override { return false; }
    bool truncate(std::int64_t) override { return false; }
    std::int32_t remove() override { return -1; }

protected:
    ReadOnlyView(ulvo::refptr<ulvoFile> inner, std::int64_t length)
        : FileDecorator(std::move(inner))
        , m_length(length)
    {
    }

    std::int64_t m_position = 0;
    const std::int64_t m_length;
};

} // namespace trackdata
