#pragma once
// The engine's files: one folder per workspace holding 0.qbe (the control
// file, also the first file of class 0) and further numbered files of fixed
// size blocks, each file belonging to one of six block classes. Block k of a
// class lives in the class's file of sequence ceil(k / e) at offset
// B * ((k - 1) mod e + 1). Everything read back from the drive is checked
// before it is used; a bad file set gives a code and a logged warning.
// Every call reaches a file manager under the block manager's mutex.

#include "legacy/engine/iodrv.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace qbe
{

constexpr std::uint16_t QVT_FM_MAGIC = 0x3535;
constexpr std::uint16_t QVT_FM_VERSION = 2;
constexpr int QVT_FM_CLASSES = 6;
constexpr int QVT_FM_MAX_FILES = 16;
constexpr int QVT_FM_HEADER_SIZE = 8;
constexpr int QVT_FM_CONTROL_OFFSET = 8; // 68 bytes
constexpr int QVT_FM_CONTROL_SIZE = 68;
constexpr int QVT_FM_TABLE_OFFSET = 76; // 36 bytes
constexpr int QVT_FM_TABLE_SIZE = 36;
constexpr int QVT_FM_BH_OFFSET = 112; // six 12-byte block-class headers
constexpr int QVT_FM_BH_SIZE = 12;
constexpr std::size_t QVT_FM_PATH_MAX = 256;

// The 12-byte header of a block class.
struct qvt_block_header {
    std::uint32_t total = 0; // highest block number handed out
    std::uint32_t free_count = 0; // blocks on the free chain
    std::uint32_t free_list = 0; // first block of the free chain

    static qvt_block_header decode(const std::uint8_t* bytes);
    void encode(std::uint8_t* bytes) const;
};

// The control data at offsets 8 to 111 of 0.qbe.
struct qvt_fm_control {
    std::uint16_t block_size = 0;
    std::uint16_t max_files = 0;
    std::uint32_t blocks_per_file = 0; // e
    std::uint32_t flags = 0; // bit 0 limit mode
    std::array<std::uint32_t, QVT_FM_CLASSES> limits {};
    char name[32] = {};
    std::uint16_t file_count = 0;
    std::array<std::uint16_t, QVT_FM_MAX_FILES> file_class {};

    void encodeControl(std::uint8_t* bytes68) const;
    void decodeControl(const std::uint8_t* bytes68);
    void encodeTable(std::uint8_t* bytes36) const;
    void decodeTable(const std::uint8_t* bytes36);
};

// Blocks per file for a maximum file size in MB and a block size.
std::uint32_t qvt_fm_blocks_per_file(std::int64_t megabytes, std::int64_t blockSize);

// Where block k of a class lies: the class's file sequence and the offset.
struct qvt_block_place {
    int sequence;
    std::int64_t offset;
};
qvt_block_place qvt_fm_place(std::uint32_t block, std::uint32_t blocksPerFile, std::uint32_t blockSize);

class FileManager
{
public:
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    static std::unique_ptr<FileManager> create(const std::string& path, int driver);
    static std::unique_ptr<FileManager> open(const std::string& path, int driver);

    [[nodiscard]] int writeBlock(int cls, std::uint32_t block, const std::uint8_t* bytes);
    [[nodiscard]] int readBlock(int cls, std::uint32_t block, std::uint8_t* buffer);
    [[nodiscard]] int writeHeader(int cls, const std::uint8_t* bytes12);
    [[nodiscard]] int readHeader(int cls, std::uint8_t* bytes12);
    // Flushes every file written since the last sync, once each; 0 or -1.
    [[nodiscard]] int syncTouched();

    const qvt_fm_control& control() const { return m_control; }
    std::uint32_t blockSize() const { return m_control.block_size; }
    std::uint32_t blocksPerFile() const { return m_control.blocks_per_file; }
    bool limitMode() const { return (m_control.flags & 1u) != 0; }
    std::uint32_t limit(int cls) const { return m_control.limits[static_cast<std::size_t>(cls)]; }
    // Most blocks a class can ever hold in this file set.
    std::uint32_t capacity() const { return m_control.blocks_per_file * m_control.max_files; }
    int classFileCount(int cls) const { return m_classFiles[static_cast<std::size_t>(cls)]; }
    int openCount() const { return m_openCount; }
    bool isOpen(int fileNumber) const;
    bool syncMode() const { return m_sync; }
    void setSyncMode(bool on) { m_sync = on; }
    // While a batch runs, writes in sync mode are flushed at its end only.
    bool batching() const { return m_batch; }
    void setBatch(bool on) { m_batch = on; }
    const std::string& path() const { return m_path; }
    // The number of the file that holds a class's file of that sequence
    // (from 1); -1 when the class has no such file.
    int fileNumber(int cls, int sequence) const;

    void infoPrint(bool detail) const;

private:
    struct FileRecord {
        std::uint8_t header[QVT_FM_HEADER_SIZE] = {};
        qvt_fd fd = -1;
        bool touched = false;
    };

    FileManager(std::string path, int driver);
    std::string fileName(int number) const;
    [[nodiscard]] int readControl();
    [[nodiscard]] int checkControl();
    [[nodiscard]] int writeTable();
    void rebuildClassTables();
    // The open record of the class's file of sequence s; null with a code.
    FileRecord* getFile(int cls, int sequence);
    FileRecord* getOrCreateFile(int cls, int sequence);
    [[nodiscard]] int makeFullSize(int fileNumber);
    [[nodiscard]] int closeOldestIfFull();
    void closeFile(int fileNumber);
    std::int64_t fullSize() const;
    [[nodiscard]] int preallocateLimits();

    std::string m_path;
    int m_driver;
    qvt_fm_control m_control;
    int m_openLimit = 16;
    int m_openCount = 0;
    bool m_sync = false;
    bool m_batch = false;
    std::array<std::array<std::int16_t, QVT_FM_MAX_FILES>, QVT_FM_CLASSES> m_classTable {};
    std::array<int, QVT_FM_CLASSES> m_classFiles {};
    std::array<FileRecord, QVT_FM_MAX_FILES> m_files {};
    std::deque<int> m_openOrder; // oldest first, never file 0
};

// The engine's names for the file manager's operations.
std::unique_ptr<FileManager> qvt_fm_create(const char* path, int driver);
std::unique_ptr<FileManager> qvt_fm_open(const char* path, int driver);
void qvt_fm_close(std::unique_ptr<FileManager> manager);
[[nodiscard]] int qvt_fm_drop(const char* path, int driver);
[[nodiscard]] int qvt_fm_write_block(FileManager* manager, int cls, std::uint32_t block, const std::uint8_t* bytes);
[[nodiscard]] int qvt_fm_read_block(FileManager* manager, int cls, std::uint32_t block, std::uint8_t* buffer);
[[nodiscard]] int qvt_fm_write_bh(FileManager* manager, int cls, const std::uint8_t* bytes12);
[[nodiscard]] int qvt_fm_read_bh(FileManager* manager, int cls, std::uint8_t* bytes12);
void qvt_fm_info_print(const FileManager* manager, bool detail);

} // namespace qbe
