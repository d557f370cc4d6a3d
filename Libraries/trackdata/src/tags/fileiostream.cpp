#include "trackdata/tags/fileiostream.h"

#include <algorithm>

ulvoFileIOStream::ulvoFileIOStream(ulvo::refptr<ulvoFile> file)
    : m_file(std::move(file))
{
}

ulvoFileIOStream::~ulvoFileIOStream() = default;

TagLib::FileName ulvoFileIOStream::name() const
{
    return m_file->fileName().c_str();
}

TagLib::ByteVector ulvoFileIOStream::readBlock(unsigned long length)
{
    if (!isOpen() || length == 0)
        return TagLib::ByteVector();
    // Tag headers from the file ask for lengths; never more than is there.
    const std::int64_t available = std::max<std::int64_t>(m_file->length() - m_file->position(), 0);
    const std::int64_t wanted
        = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<unsigned long>(length, INT64_MAX)), available);
    if (wanted == 0)
        return TagLib::ByteVector();
    TagLib::ByteVector block(static_cast<unsigned int>(wanted), '\0');
    const std::int64_t got = m_file->read(block.data(), wanted);
    if (got <= 0)
        return TagLib::ByteVector();
    block.resize(static_cast<unsigned int>(got));
    return block;
}

void ulvoFileIOStream::writeBlock(const TagLib::ByteVector& data)
{
    if (isOpen() && !readOnly())
        m_file->write(data.data(), data.size());
}

void ulvoFileIOStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (!isOpen() || readOnly())
        return;
    const auto at = static_cast<std::int64_t>(start);
    if (data.size() == replace && at != m_file->length()) {
        m_file->seek(at);
        m_file->write(data.data(), data.size());
        return;
    }
    if (data.size() < replace) {
        m_file->seek(at);
        m_file->write(data.data(), data.size());
        removeBlock(start + data.size(), replace - data.size());
        return;
    }

    // The file grows: read ahead a block at a time, each larger than the
    // growth, so what is written next has always been read already.
    const unsigned long growth = data.size() - replace;
    const unsigned long bufferLength = (growth / kBlockSize + 1) * kBlockSize;
    TagLib::ByteVector pending = data;
    TagLib::ByteVector ahead(static_cast<unsigned int>(bufferLength), '\0');
    std::int64_t readPosition = at + static_cast<std::int64_t>(replace);
    std::int64_t writePosition = at;
    bool readable = true;
    for (;;) {
        std::int64_t got = 0;
        if (readable && m_file->seek(readPosition) && m_file->position() == readPosition) {
            ahead.resize(static_cast<unsigned int>(bufferLength));
            got = std::max<std::int64_t>(m_file->read(ahead.data(), static_cast<std::int64_t>(bufferLength)), 0);
            readPosition += got;
        }
        ahead.resize(static_cast<unsigned int>(got));
        if (got < static_cast<std::int64_t>(bufferLength))
            readable = false;
        m_file->seek(writePosition);
        m_file->write(pending.data(), pending.size());
        if (got == 0)
            return;
        writePosition += pending.size();
        std::swap(pending, ahead);
    }
}

void ulvoFileIOStream::removeBlock(unsigned long start, unsigned long length)
{
    if (!isOpen())
        return;
    const std::int64_t newLength = m_file->length() - static_cast<std::int64_t>(length);
    std::int64_t readPosition = static_cast<std::int64_t>(start + length);
    std::int64_t writePosition = static_cast<std::int64_t>(start);
    TagLib::ByteVector buffer(static_cast<unsigned int>(kBlockSize), '\0');
    while (writePosition < newLength) {
        m_file->seek(readPosition);
        const std::int64_t got = m_file->read(buffer.data(), static_cast<std::int64_t>(kBlockSize));
        if (got <= 0)
            break;
        m_file->seek(writePosition);
        m_file->write(buffer.data(), got);
        readPosition += got;
        writePosition += got;
    }
    m_file->truncate(std::max<std::int64_t>(newLength, 0));
}

bool ulvoFileIOStream::readOnly() const
{
    return !m_file->canWrite();
}

bool ulvoFileIOStream::isOpen() const
{
    return m_file->canRead() || m_file->canWrite();
}

void ulvoFileIOStream::seek(long offset, Position p)
{
    switch (p) {
    case Beginning:
        m_file->seek(offset);
        break;
    case Current:
        m_file->seek(m_file->position() + offset);
        break;
    case End:
        m_file->seek(m_file->length() + offset);
        break;
    }
}

long ulvoFileIOStream::tell() const
{
    return static_cast<long>(m_file->position());
}

long ulvoFileIOStream::length()
{
    return static_cast<long>(m_file->length());
}

void ulvoFileIOStream::truncate(long length)
{
    m_file->truncate(length);
}
