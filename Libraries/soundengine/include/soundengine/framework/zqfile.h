#pragma once
// The sound engine's file interface, and its plain back end over the C
// library's files.

#include <cstdint>
#include <memory>
#include <string>

class ZqFile
{
public:
    enum Mode : int { Read = 0, Write = 1 };

    // Adapters pass an empty path.
    ZqFile(const char* path, int mode);
    virtual ~ZqFile();
    ZqFile(const ZqFile&) = delete;
    ZqFile& operator=(const ZqFile&) = delete;

    virtual std::int64_t length() = 0;
    // -1 on failure.
    virtual std::int64_t position() = 0;
    virtual bool seek(std::int64_t offset) = 0;
    // The bytes read.
    virtual std::int64_t read(void* data, std::int64_t bytes) = 0;
    virtual bool write(const void* data, std::int64_t bytes) = 0;
    // Hands what was written to the system; false when it refused it.
    virtual bool flush() { return true; }

    // Mode 0 reads ("rb"), 1 writes ("wb"); null on failure.
    static std::unique_ptr<ZqFile> open(const char* path, int mode);
};

// Gives the sound engine's content objects their path handler.
class ZqPathHandler
{
public:
    virtual ~ZqPathHandler();
    virtual void* handle() = 0;
    virtual std::unique_ptr<ZqFile> openForReading(const char* path) = 0;
    virtual std::unique_ptr<ZqFile> openForWriting(const char* path);
    // The path with its folder token resolved.
    virtual std::string resolve(const char* path) = 0;

    // The factory every new content object calls for its handler (null: none).
    static void setZqPathHandler(ZqPathHandler* (*factory)());
    static ZqPathHandler* (*pathHandlerFactory())();
};
