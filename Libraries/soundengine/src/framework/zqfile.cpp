#include "soundengine/framework/zqfile.h"

#include <atomic>
#include <cstdio>

namespace
{

class StdZqFile final : public ZqFile
{
public:
    explicit StdZqFile(std::FILE* file)
        : ZqFile("", 0)
        , m_file(file)
    {
    }
    ~StdZqFile() override { std::fclose(m_file); }

    std::int64_t length() override
    {
        const std::int64_t here = position();
        if (here < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
            return -1;
        const std::int64_t end = position();
        return seek(here) ? end : -1;
    }
    std::int64_t position() override { return static_cast<std::int64_t>(std::ftell(m_file)); }
    bool seek(std::int64_t offset) override { return std::fseek(m_file, static_cast<long>(offset), SEEK_SET) == 0; }
    std::int64_t read(void* data, std::int64_t bytes) override
    {
        return bytes <= 0 ? 0 : static_cast<std::int64_t>(std::fread(data, 1, static_cast<size_t>(bytes), m_file));
    }
    bool write(const void* data, std::int64_t bytes) override
    {
        return bytes <= 0 || std::fwrite(data, 1, static_cast<size_t>(bytes), m_file) == static_cast<size_t>(bytes);
    }

    bool flush() override { return std::fflush(m_file) == 0; }

private:
    std::FILE* const m_file;
};

std::atomic<ZqPathHandler* (*)()> g_pathHandlerFactory { nullptr };

} // namespace

ZqFile::ZqFile(const char*, int) { }

ZqFile::~ZqFile() = default;

std::unique_ptr<ZqFile> ZqFile::open(const char* path, int mode)
{
    if (!path || (mode != Read && mode != Write))
        return nullptr;
    std::FILE* file = std::fopen(path, mode == Read ? "rb" : "wb");
    if (!file)
        return nullptr;
    return std::make_unique<StdZqFile>(file);
}

ZqPathHandler::~ZqPathHandler() = default;

std::unique_ptr<ZqFile> ZqPathHandler::openForWriting(const char*)
{
    return nullptr;
}

void ZqPathHandler::setZqPathHandler(ZqPathHandler* (*factory)())
{
    g_pathHandlerFactory.store(factory, std::memory_order_release);
}

ZqPathHandler* (*ZqPathHandler::pathHandlerFactory())()
{
    return g_pathHandlerFactory.load(std::memory_order_acquire);
}
