#include "engine/zqfileostream.h"

ZqFile_ostream::ZqFile_ostream(std::ofstream* stream)
    : ZqFile(nullptr, ZqFile::Write)
    , m_stream(stream)
{
}

std::unique_ptr<ZqFile> ZqFile_ostream::over(std::ofstream* stream)
{
    return std::make_unique<ZqFile_ostream>(stream);
}

std::int64_t ZqFile_ostream::getPosition()
{
    if (!usable())
        return -1;
    return static_cast<std::int64_t>(m_stream->tellp());
}

bool ZqFile_ostream::seek(long offset)
{
    if (!usable() || offset < 0)
        return false;
    m_stream->seekp(offset);
    return getPosition() == offset;
}

bool ZqFile_ostream::writeBytes(const void* data, unsigned long n)
{
    if (!usable())
        return false;
    m_stream->write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return m_stream->good();
}

bool ZqFile_ostream::flush()
{
    if (!usable())
        return false;
    m_stream->flush();
    return m_stream->good();
}
