#include "soundengine/framework/zqfile.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdio>
#include <limits>

namespace
{

std::atomic<ZqFile::OpenFunction> g_open { &ZqFile_stdio::open };
std::atomic<ZqPathHandler::Factory> g_pathHandlerFactory { &DefaultZqPathHandler::newZqPathHandler };

// n clipped to the bytes between position and size, compared as unsigned
// (a position beyond the size does not clip).
unsigned long clipped(unsigned long n, std::int64_t position, std::int64_t size)
{
    const auto left = static_cast<unsigned long>(size - position);
    return n > left ? left : n;
}

} // namespace

ZqFile::ZqFile(const char*, int) { }

ZqFile::~ZqFile() = default;

std::unique_ptr<ZqFile> ZqFile::open(const char* path, int mode)
{
    if (!path || (mode != Read && mode != Write && mode != CreateNew))
        return nullptr;
    return g_open.load(std::memory_order_acquire)(path, mode);
}

void ZqFile::setDefaultZqFileOpen(OpenFunction open)
{
    g_open.store(open ? open : &ZqFile_stdio::open, std::memory_order_release);
}

void ZqFile::setQTZqFileOpen()
{
    setDefaultZqFileOpen(&ZqFile_QT::open);
}

std::unique_ptr<char[]> ZqFile::read(long& size, long offset)
{
    if (offset >= 0 && offset != getPosition() && !seek(offset)) {
        size = 0;
        return nullptr;
    }
    if (size <= 0)
        size = offset < 0 ? 0 : static_cast<long>(getSize() - offset);
    // More than the file holds can never arrive: refused before anything is allocated.
    if (size <= 0 || size > getSize()) {
        size = 0;
        return nullptr;
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!block || readBytes(block.get(), static_cast<unsigned long>(size)) < size) {
        size = 0;
        return nullptr;
    }
    return block;
}

// --- stdio -------------------------------------------------------------------------

ZqFile_stdio::ZqFile_stdio(std::FILE* stream, int mode)
    : ZqFile("", mode)
    , m_stream(stream)
{
}

ZqFile_stdio::~ZqFile_stdio()
{
    std::fclose(m_stream);
}

std::unique_ptr<ZqFile> ZqFile_stdio::open(const char* path, int mode)
{
    if (!path)
        return nullptr;
    std::FILE* stream = std::fopen(path, mode == CreateNew ? "wxb" : mode ? "wb" : "rb");
    if (!stream)
        return nullptr;
    std::unique_ptr<ZqFile_stdio> file(new ZqFile_stdio(stream, mode));
    if (mode == 0) {
        if (std::fseek(stream, 0, SEEK_END) == 0) {
            file->m_size = std::ftell(stream);
            std::fseek(stream, 0, SEEK_SET);
        }
        if (file->m_size < 0)
            file->m_size = 0;
    }
    return file;
}

bool ZqFile_stdio::seek(long offset)
{
    m_position = offset;
    return std::fseek(m_stream, offset, SEEK_SET) == 0;
}

std::int64_t ZqFile_stdio::readBytes(void* out, unsigned long n)
{
    n = clipped(n, m_position, m_size);
    m_position += static_cast<std::int64_t>(n);
    return n == 0 ? 0 : static_cast<std::int64_t>(std::fread(out, 1, n, m_stream));
}

bool ZqFile_stdio::writeBytes(const void* data, unsigned long n)
{
    m_position += static_cast<std::int64_t>(n);
    return n == 0 || std::fwrite(data, 1, n, m_stream) == n;
}

bool ZqFile_stdio::flush()
{
    return std::fflush(m_stream) == 0;
}

// --- Qt -------------------------------------------------------------------------------

ZqFile_QT::ZqFile_QT(std::unique_ptr<QFile> file, int mode)
    : ZqFile("", mode)
    , m_file(std::move(file))
{
    m_size = mode == 0 ? m_file->size() : 0;
}

ZqFile_QT::~ZqFile_QT()
{
    m_file->close();
}

std::unique_ptr<ZqFile> ZqFile_QT::open(const char* path, int mode)
{
    if (!path)
        return nullptr;
    auto file = std::make_unique<QFile>(QString::fromUtf8(path));
    const QIODevice::OpenMode openMode = mode == CreateNew ? QIODevice::WriteOnly | QIODevice::NewOnly
        : mode == Write                                    ? QIODevice::WriteOnly
                                                           : QIODevice::ReadOnly;
    if (!file->open(openMode))
        return nullptr;
    return std::unique_ptr<ZqFile>(new ZqFile_QT(std::move(file), mode));
}

bool ZqFile_QT::seek(long offset)
{
    m_position = offset;
    return m_file->seek(offset);
}

std::int64_t ZqFile_QT::readBytes(void* out, unsigned long n)
{
    n = clipped(n, m_position, m_size);
    m_position += static_cast<std::int64_t>(n);
    if (n == 0)
        return 0;
    const qint64 delivered = m_file->read(static_cast<char*>(out), static_cast<qint64>(n));
    return delivered < 0 ? 0 : delivered;
}

bool ZqFile_QT::writeBytes(const void* data, unsigned long n)
{
    m_position += static_cast<std::int64_t>(n);
    return n == 0 || m_file->write(static_cast<const char*>(data), static_cast<qint64>(n)) == static_cast<qint64>(n);
}

bool ZqFile_QT::flush()
{
    return m_file->flush();
}

// --- path handlers ------------------------------------------------------------------------

ZqPathHandler::~ZqPathHandler() = default;

std::unique_ptr<ZqFile> ZqPathHandler::openWrite(const char*)
{
    return nullptr;
}

std::unique_ptr<ZqPathHandler> ZqPathHandler::newZqPathHandler()
{
    return std::unique_ptr<ZqPathHandler>(g_pathHandlerFactory.load(std::memory_order_acquire)());
}

void ZqPathHandler::setZqPathHandler(Factory factory)
{
    g_pathHandlerFactory.store(factory ? factory : &DefaultZqPathHandler::newZqPathHandler, std::memory_order_release);
}

ZqPathHandler* DefaultZqPathHandler::newZqPathHandler()
{
    return new DefaultZqPathHandler;
}

int DefaultZqPathHandler::fixPath(char*, int)
{
    return 0;
}

std::unique_ptr<ZqFile> DefaultZqPathHandler::openRead(const char* path)
{
    return ZqFile::open(path, 0);
}

char* DefaultZqPathHandler::resolvePath(const char*)
{
    return nullptr;
}
