#pragma once
// The sound engine's seekable byte file, with two back ends chosen
// process-wide by a replaceable open function: ZqFile_stdio over the C
// library's streams (the default) and ZqFile_QT over Qt files (paths taken as
// UTF-8; the program selects it with setQTZqFileOpen). Content paths may hold
// folder tokens that only the program knows, so the engine opens content
// through a ZqPathHandler made by the installed factory.
//
// Threads: a file is used by one thread at a time. The open function and the
// factory are set while the program builds its engine, before any file opens.

#include <cstdint>
#include <cstdio>
#include <memory>

class QFile;

class ZqFile
{
public:
    // CreateNew makes a file that must not exist yet (never an overwrite).
    enum Mode : int { Read = 0, Write = 1, CreateNew = 2 };
    using OpenFunction = std::unique_ptr<ZqFile> (*)(const char* path, int mode);

    // Only sets the object up; the back ends open in their open functions.
    ZqFile(const char* path, int mode);
    virtual ~ZqFile();
    ZqFile(const ZqFile&) = delete;
    ZqFile& operator=(const ZqFile&) = delete;

    // The size taken when opened for reading; 0 for a file opened for writing.
    virtual std::int64_t getSize() { return m_size; }
    virtual std::int64_t getPosition() { return m_position; }
    virtual bool seek(long offset) = 0;
    // At most the bytes between the position and the size; the count delivered.
    virtual std::int64_t readBytes(void* out, unsigned long n) = 0;
    // The position grows by n even when the write fails.
    virtual bool writeBytes(const void* data, unsigned long n) = 0;
    // Hands what was written to the system; false when it refused it.
    virtual bool flush() { return true; }

    // A block of `size` bytes from `offset` (the current position when
    // negative) in a new array; a size ≤ 0 reads the rest of the file. Null,
    // size 0, on a failed seek, nothing to read or a short read.
    std::unique_ptr<char[]> read(long& size, long offset);

    // Mode 0 reads an existing file, 1 creates or truncates one, 2 creates one
    // that does not exist yet; null on failure.
    static std::unique_ptr<ZqFile> open(const char* path, int mode);
    static void setDefaultZqFileOpen(OpenFunction open);
    static void setQTZqFileOpen();

protected:
    std::int64_t m_position = 0;
    std::int64_t m_size = 0;
};

// Over fopen/fread/fwrite/fseek; the path's bytes as given.
class ZqFile_stdio : public ZqFile
{
public:
    static std::unique_ptr<ZqFile> open(const char* path, int mode);
    ~ZqFile_stdio() override;

    bool seek(long offset) override;
    std::int64_t readBytes(void* out, unsigned long n) override;
    bool writeBytes(const void* data, unsigned long n) override;
    bool flush() override;

private:
    explicit ZqFile_stdio(std::FILE* stream, int mode);
    std::FILE* const m_stream;
};

// Over a QFile; the path is UTF-8.
class ZqFile_QT : public ZqFile
{
public:
    static std::unique_ptr<ZqFile> open(const char* path, int mode);
    ~ZqFile_QT() override;

    bool seek(long offset) override;
    std::int64_t readBytes(void* out, unsigned long n) override;
    bool writeBytes(const void* data, unsigned long n) override;
    bool flush() override;

private:
    ZqFile_QT(std::unique_ptr<QFile> file, int mode);
    const std::unique_ptr<QFile> m_file;
};

// Opens content paths and resolves folder tokens for the engine.
class ZqPathHandler
{
public:
    using Factory = ZqPathHandler* (*)();

    virtual ~ZqPathHandler();
    // May rewrite an absolute content path in place within `capacity` bytes.
    virtual int fixPath(char* path, int capacity) = 0;
    virtual std::unique_ptr<ZqFile> openRead(const char* path) = 0;
    // The base opens nothing for writing.
    virtual std::unique_ptr<ZqFile> openWrite(const char* path);
    // A new array (array delete by the caller) with the path a folder token
    // stands for; null when the handler does not know the token.
    virtual char* resolvePath(const char* path) = 0;

    // A handler from the installed factory; the caller owns it.
    static std::unique_ptr<ZqPathHandler> newZqPathHandler();
    // Installs a factory (null restores the default).
    static void setZqPathHandler(Factory factory);
};

// Opens paths as given; knows no token.
class DefaultZqPathHandler : public ZqPathHandler
{
public:
    static ZqPathHandler* newZqPathHandler();

    int fixPath(char* path, int capacity) override;
    std::unique_ptr<ZqFile> openRead(const char* path) override;
    char* resolvePath(const char* path) override;
};
