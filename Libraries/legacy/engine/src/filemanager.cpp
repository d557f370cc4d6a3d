#include "legacy/engine/filemanager.h"

#include "legacy/engine/enginelogging.h"
#include "legacy/engine/qvt.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace qbe
{

namespace
{

const char* const kClassNames[QVT_FM_CLASSES] = { "SDB", "IDB", "ODB", "PDB", "MDB", "BDB" };

// The limit setting of each class (classes 3 to 5 take the settings of
// other names).
const qvt_env_index kLimitSetting[QVT_FM_CLASSES] = { QVT_ENV_LIMIT_SIZE_SDB, QVT_ENV_LIMIT_SIZE_IDB,
    QVT_ENV_LIMIT_SIZE_ODB, QVT_ENV_LIMIT_SIZE_BDB, QVT_ENV_LIMIT_SIZE_PDB, QVT_ENV_LIMIT_SIZE_MDB };

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool validBlockSize(std::int64_t size)
{
    return size >= 4096 && size <= 32768 && size % 4096 == 0;
}

// Sets the code and logs why a file set is refused.
int refuse(int code, const std::string& path, const char* what, long long value)
{
    qCWarning(log_legacy).noquote() << QStringLiteral("engine files %1: %2 (%3), error %4")
                                           .arg(QString::fromUtf8(path.c_str()), QString::fromUtf8(what))
                                           .arg(value)
                                           .arg(code);
    qvt_error_set(code);
    return -1;
}

void encodeFileHeader(std::uint8_t* bytes, std::uint16_t cls, std::uint16_t sequence)
{
    put16(bytes, QVT_FM_MAGIC);
    put16(bytes + 2, cls);
    put16(bytes + 4, QVT_FM_VERSION);
    put16(bytes + 6, sequence);
}

} // namespace

qvt_block_header qvt_block_header::decode(const std::uint8_t* bytes)
{
    qvt_block_header header;
    header.total = get32(bytes);
    header.free_count = get32(bytes + 4);
    header.free_list = get32(bytes + 8);
    return header;
}

void qvt_block_header::encode(std::uint8_t* bytes) const
{
    put32(bytes, total);
    put32(bytes + 4, free_count);
    put32(bytes + 8, free_list);
}

void qvt_fm_control::encodeControl(std::uint8_t* b) const
{
    std::memset(b, 0, QVT_FM_CONTROL_SIZE);
    put16(b, block_size);
    put16(b + 2, max_files);
    put32(b + 4, blocks_per_file);
    put32(b + 8, flags);
    for (int c = 0; c < QVT_FM_CLASSES; ++c)
        put32(b + 12 + 4 * c, limits[static_cast<std::size_t>(c)]);
    std::memcpy(b + 36, name, sizeof name);
    b[36 + sizeof name - 1] = 0;
}

void qvt_fm_control::decodeControl(const std::uint8_t* b)
{
    block_size = get16(b);
    max_files = get16(b + 2);
    blocks_per_file = get32(b + 4);
    flags = get32(b + 8);
    for (int c = 0; c < QVT_FM_CLASSES; ++c)
        limits[static_cast<std::size_t>(c)] = get32(b + 12 + 4 * c);
    std::memcpy(name, b + 36, sizeof name);
    name[sizeof name - 1] = 0;
}

void qvt_fm_control::encodeTable(std::uint8_t* b) const
{
    std::memset(b, 0, QVT_FM_TABLE_SIZE);
    put16(b, file_count);
    for (int i = 0; i < QVT_FM_MAX_FILES; ++i)
        put16(b + 4 + 2 * i, file_class[static_cast<std::size_t>(i)]);
}

void qvt_fm_control::decodeTable(const std::uint8_t* b)
{
    file_count = get16(b);
    for (int i = 0; i < QVT_FM_MAX_FILES; ++i)
        file_class[static_cast<std::size_t>(i)] = get16(b + 4 + 2 * i);
}

std::uint32_t qvt_fm_blocks_per_file(std::int64_t megabytes, std::int64_t blockSize)
{
    if (blockSize <= 0 || megabytes <= 0)
        return 0;
    const std::int64_t blocks = megabytes * 1024 * 1024 / blockSize - 1;
    return blocks > 0 ? static_cast<std::uint32_t>(blocks) : 0;
}

qvt_block_place qvt_fm_place(std::uint32_t block, std::uint32_t blocksPerFile, std::uint32_t blockSize)
{
    if (block == 0 || blocksPerFile == 0)
        return { 0, 0 };
    const std::uint32_t rest = block % blocksPerFile;
    const std::uint32_t sequence = rest ? block / blocksPerFile + 1 : block / blocksPerFile;
    const std::uint32_t slot = rest ? rest : blocksPerFile;
    return { static_cast<int>(std::min<std::uint32_t>(sequence, 0x7fffffff)),
        static_cast<std::int64_t>(blockSize) * slot };
}

int FileManager::fileNumber(int cls, int sequence) const
{
    if (cls < 0 || cls >= QVT_FM_CLASSES || sequence < 1 || sequence > m_classFiles[static_cast<std::size_t>(cls)])
        return -1;
    return m_classTable[static_cast<std::size_t>(cls)][static_cast<std::size_t>(sequence - 1)];
}

FileManager::FileManager(std::string path, int driver)
    : m_path(std::move(path))
    , m_driver(driver)
{
    for (auto& row : m_classTable)
        row.fill(-1);
}

FileManager::~FileManager()
{
    static_cast<void>(syncTouched());
    for (int n = 0; n < QVT_FM_MAX_FILES; ++n)
        closeFile(n);
}

std::string FileManager::fileName(int number) const
{
    return m_path + "/" + std::to_string(number) + ".qbe";
}

std::int64_t FileManager::fullSize() const
{
    return (static_cast<std::int64_t>(m_control.blocks_per_file) + 1) * m_control.block_size;
}

bool FileManager::isOpen(int fileNumber) const
{
    return fileNumber >= 0 && fileNumber < QVT_FM_MAX_FILES && m_files[static_cast<std::size_t>(fileNumber)].fd >= 0;
}

void FileManager::closeFile(int n)
{
    FileRecord& record = m_files[static_cast<std::size_t>(n)];
    if (record.fd < 0)
        return;
    qvt_iodrv_close(m_driver, record.fd);
    record = FileRecord();
    --m_openCount;
    m_openOrder.erase(std::remove(m_openOrder.begin(), m_openOrder.end(), n), m_openOrder.end());
}

int FileManager::closeOldestIfFull()
{
    if (m_openCount < m_openLimit || m_openOrder.empty())
        return 0;
    const int oldest = m_openOrder.front();
    FileRecord& record = m_files[static_cast<std::size_t>(oldest)];
    // A file written in sync mode reaches its device before it is let go.
    if (record.touched) {
        if (qvt_iodrv_sync(m_driver, record.fd) != 0)
            return -1;
        record.touched = false;
    }
    closeFile(oldest);
    return 0;
}

int FileManager::writeTable()
{
    std::uint8_t table[QVT_FM_TABLE_SIZE];
    m_control.encodeTable(table);
    FileRecord& control = m_files[0];
    if (qvt_iodrv_write(m_driver, control.fd, QVT_FM_TABLE_OFFSET, table, QVT_FM_TABLE_SIZE, 0) != 0)
        return -1;
    control.touched = control.touched || m_sync;
    return 0;
}

void FileManager::rebuildClassTables()
{
    for (auto& row : m_classTable)
        row.fill(-1);
    m_classFiles.fill(0);
    for (int n = 0; n < m_control.file_count; ++n) {
        const int c = m_control.file_class[static_cast<std::size_t>(n)];
        auto& count = m_classFiles[static_cast<std::size_t>(c)];
        m_classTable[static_cast<std::size_t>(c)][static_cast<std::size_t>(count)] = static_cast<std::int16_t>(n);
        ++count;
    }
}

FileManager::FileRecord* FileManager::getFile(int cls, int sequence)
{
    if (sequence < 1 || sequence > QVT_FM_MAX_FILES) {
        qvt_error_set(QVT_E_FM_SEQUENCE);
        return nullptr;
    }
    if (sequence > m_classFiles[static_cast<std::size_t>(cls)]) {
        qvt_error_set(QVT_E_FM_OUTSIDE);
        return nullptr;
    }
    const int n = m_classTable[static_cast<std::size_t>(cls)][static_cast<std::size_t>(sequence - 1)];
    if (n < 0 || n >= m_control.file_count) {
        qvt_error_set(QVT_E_FM_OUTSIDE);
        return nullptr;
    }
    FileRecord& record = m_files[static_cast<std::size_t>(n)];
    if (record.fd >= 0)
        return &record;
    if (closeOldestIfFull() != 0)
        return nullptr;
    const std::string name = fileName(n);
    const qvt_fd fd = qvt_iodrv_open(m_driver, name.c_str());
    if (fd < 0)
        return nullptr;
    std::uint8_t header[QVT_FM_HEADER_SIZE];
    int code = 0;
    long long value = 0;
    const char* what = "";
    if (qvt_iodrv_read(m_driver, fd, 0, header, QVT_FM_HEADER_SIZE) != 0) {
        code = qvt_error_code();
        what = "file header cut off";
    } else if (get16(header) != QVT_FM_MAGIC) {
        code = QVT_E_FM_MAGIC, what = "magic", value = get16(header);
    } else if (get16(header + 2) != cls) {
        code = QVT_E_FM_CLASS, what = "block class", value = get16(header + 2);
    } else if (get16(header + 4) != QVT_FM_VERSION) {
        code = QVT_E_FM_VERSION, what = "version", value = get16(header + 4);
    } else if (get16(header + 6) != sequence) {
        code = QVT_E_FM_SEQUENCE, what = "sequence number", value = get16(header + 6);
    }
    if (code) {
        qvt_iodrv_close(m_driver, fd);
        refuse(code, name, what, value);
        return nullptr;
    }
    std::memcpy(record.header, header, sizeof header);
    record.fd = fd;
    record.touched = false;
    ++m_openCount;
    m_openOrder.push_back(n);
    return &record;
}

int FileManager::makeFullSize(int n)
{
    const FileRecord& record = m_files[static_cast<std::size_t>(n)];
    const std::int64_t size = qvt_iodrv_fsize(m_driver, record.fd);
    if (size < 0) {
        qvt_error_set(QVT_E_READ);
        return -1;
    }
    if (size >= fullSize())
        return 0;
    const std::uint8_t zero = 0;
    if (qvt_iodrv_write(m_driver, record.fd, fullSize() - 1, &zero, 1, 0) != 0)
        return -1;
    m_files[static_cast<std::size_t>(n)].touched = m_files[static_cast<std::size_t>(n)].touched || m_sync;
    return 0;
}

FileManager::FileRecord* FileManager::getOrCreateFile(int cls, int sequence)
{
    auto& classFiles = m_classFiles[static_cast<std::size_t>(cls)];
    if (sequence < 1 || sequence > QVT_FM_MAX_FILES) {
        qvt_error_set(QVT_E_FM_SEQUENCE);
        return nullptr;
    }
    if (classFiles >= sequence)
        return getFile(cls, sequence);
    while (classFiles < sequence) {
        if (classFiles > 0) {
            if (!getFile(cls, classFiles))
                return nullptr;
            const int last = m_classTable[static_cast<std::size_t>(cls)][static_cast<std::size_t>(classFiles - 1)];
            if (makeFullSize(last) != 0)
                return nullptr;
        }
        if (m_control.file_count >= m_control.max_files) {
            qvt_error_set(QVT_E_FM_TOO_MANY);
            return nullptr;
        }
        if (closeOldestIfFull() != 0)
            return nullptr;
        const int n = m_control.file_count;
        const std::string name = fileName(n);
        if (qvt_iodrv_is_file_exist(m_driver, name.c_str())) {
            refuse(QVT_E_FM_EXISTS, name, "file exists", n);
            return nullptr;
        }
        const qvt_fd fd = qvt_iodrv_create(m_driver, name.c_str());
        if (fd < 0)
            return nullptr;
        FileRecord& record = m_files[static_cast<std::size_t>(n)];
        encodeFileHeader(record.header, static_cast<std::uint16_t>(cls), static_cast<std::uint16_t>(classFiles + 1));
        if (qvt_iodrv_write(m_driver, fd, 0, record.header, QVT_FM_HEADER_SIZE, 0) != 0) {
            qvt_iodrv_close(m_driver, fd);
            record = FileRecord();
            return nullptr;
        }
        record.fd = fd;
        record.touched = m_sync;
        ++m_openCount;
        m_openOrder.push_back(n);
        m_classTable[static_cast<std::size_t>(cls)][static_cast<std::size_t>(classFiles)]
            = static_cast<std::int16_t>(n);
        ++classFiles;
        m_control.file_class[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(cls);
        ++m_control.file_count;
        if (writeTable() != 0) {
            // Back to what the drive's table says; the new file stays on the drive.
            const int code = qvt_error_code();
            --m_control.file_count;
            m_control.file_class[static_cast<std::size_t>(n)] = 0;
            --classFiles;
            m_classTable[static_cast<std::size_t>(cls)][static_cast<std::size_t>(classFiles)] = -1;
            closeFile(n);
            qvt_error_set(code);
            return nullptr;
        }
        if (classFiles == sequence)
            return &record;
        if (makeFullSize(n) != 0)
            return nullptr;
    }
    return nullptr;
}

int FileManager::preallocateLimits()
{
    for (int c = 0; c < QVT_FM_CLASSES; ++c) {
        const std::uint32_t limit = m_control.limits[static_cast<std::size_t>(c)];
        if (limit == 0)
            continue;
        const qvt_block_place place = qvt_fm_place(limit, m_control.blocks_per_file, m_control.block_size);
        FileRecord* file = getOrCreateFile(c, place.sequence);
        if (!file)
            return -1;
        const std::uint8_t zero = 0;
        if (qvt_iodrv_write(m_driver, file->fd, place.offset + m_control.block_size - 1, &zero, 1, 0) != 0)
            return -1;
    }
    return 0;
}

std::unique_ptr<FileManager> FileManager::create(const std::string& path, int driver)
{
    if (path.empty()) {
        qvt_error_set(QVT_E_FM_ARG);
        return nullptr;
    }
    if (path.size() >= QVT_FM_PATH_MAX) {
        qvt_error_set(QVT_E_FM_PATH_LENGTH);
        return nullptr;
    }
    std::unique_ptr<FileManager> fm(new (std::nothrow) FileManager(path, driver));
    if (!fm) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    qvt_fm_control& control = fm->m_control;
    const std::size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::strncpy(control.name, last.c_str(), sizeof control.name - 1);

    const int maxFiles = qvt_env_get(QVT_ENV_FILE_MAX_CREATE_COUNT);
    if (maxFiles < 8 || maxFiles > 16) {
        qvt_error_set(QVT_E_FM_CREATE_COUNT);
        return nullptr;
    }
    const int blockSize = qvt_env_get(QVT_ENV_BLK_SIZE);
    if (!validBlockSize(blockSize)) {
        qvt_error_set(QVT_E_FM_BLOCK_SIZE);
        return nullptr;
    }
    const int fileSize = qvt_env_get(QVT_ENV_FILE_MAX_SIZE);
    if (fileSize < 8 || fileSize > 2000) {
        qvt_error_set(QVT_E_FM_FILE_SIZE);
        return nullptr;
    }
    control.block_size = static_cast<std::uint16_t>(blockSize);
    control.max_files = static_cast<std::uint16_t>(maxFiles);
    control.blocks_per_file = qvt_fm_blocks_per_file(fileSize, blockSize);
    if (qvt_env_get(QVT_ENV_LIMIT_MODE)) {
        control.flags |= 1u;
        for (int c = 0; c < QVT_FM_CLASSES; ++c) {
            const int setting = qvt_env_get(kLimitSetting[c]);
            control.limits[static_cast<std::size_t>(c)]
                = setting > 0 ? std::min(qvt_fm_blocks_per_file(setting, blockSize), fm->capacity()) : 0;
        }
    }
    const int openLimit = qvt_env_get(QVT_ENV_FILE_MAX_OPEN_COUNT);
    if (openLimit < 8 || openLimit > 16) {
        qvt_error_set(QVT_E_FM_OPEN_COUNT);
        return nullptr;
    }
    fm->m_openLimit = openLimit;
    fm->m_sync = qvt_env_get(QVT_ENV_WRITE_MODE_SYNC) != 0;

    if (qvt_iodrv_mkdir(driver, path.c_str()) != 0)
        return nullptr;
    const std::string controlName = fm->fileName(0);
    if (qvt_iodrv_is_file_exist(driver, controlName.c_str())) {
        refuse(QVT_E_FM_EXISTS, controlName, "control file exists", 0);
        return nullptr;
    }
    const qvt_fd fd = qvt_iodrv_create(driver, controlName.c_str());
    if (fd < 0)
        return nullptr;
    FileRecord& record = fm->m_files[0];
    record.fd = fd;
    record.touched = fm->m_sync;
    fm->m_openCount = 1;
    encodeFileHeader(record.header, 0, 1);
    std::uint8_t bytes[QVT_FM_CONTROL_SIZE];
    control.encodeControl(bytes);
    control.file_count = 1;
    control.file_class[0] = 0;
    fm->rebuildClassTables();
    if (qvt_iodrv_write(driver, fd, 0, record.header, QVT_FM_HEADER_SIZE, 0) != 0
        || qvt_iodrv_write(driver, fd, QVT_FM_CONTROL_OFFSET, bytes, QVT_FM_CONTROL_SIZE, 0) != 0
        || fm->writeTable() != 0)
        return nullptr;
    const std::uint8_t zeros[QVT_FM_BH_SIZE] = {};
    for (int c = 0; c < QVT_FM_CLASSES; ++c)
        if (fm->writeHeader(c, zeros) != 0)
            return nullptr;
    if (fm->limitMode() && fm->preallocateLimits() != 0)
        return nullptr;
    if (fm->syncTouched() != 0)
        return nullptr;
    return fm;
}

int FileManager::readControl()
{
    FileRecord& record = m_files[0];
    std::uint8_t header[QVT_FM_HEADER_SIZE];
    const std::string name = fileName(0);
    if (qvt_iodrv_read(m_driver, record.fd, 0, header, QVT_FM_HEADER_SIZE) != 0)
        return refuse(qvt_error_code(), name, "control file cut off", 0);
    if (get16(header) != QVT_FM_MAGIC)
        return refuse(QVT_E_FM_MAGIC, name, "magic", get16(header));
    if (get16(header + 2) != 0)
        return refuse(QVT_E_FM_CLASS, name, "block class", get16(header + 2));
    if (get16(header + 4) != QVT_FM_VERSION)
        return refuse(QVT_E_FM_VERSION, name, "version", get16(header + 4));
    if (get16(header + 6) != 1)
        return refuse(QVT_E_FM_SEQUENCE, name, "sequence number", get16(header + 6));
    std::memcpy(record.header, header, sizeof header);
    std::uint8_t control[QVT_FM_CONTROL_SIZE];
    std::uint8_t table[QVT_FM_TABLE_SIZE];
    if (qvt_iodrv_read(m_driver, record.fd, QVT_FM_CONTROL_OFFSET, control, QVT_FM_CONTROL_SIZE) != 0
        || qvt_iodrv_read(m_driver, record.fd, QVT_FM_TABLE_OFFSET, table, QVT_FM_TABLE_SIZE) != 0)
        return refuse(qvt_error_code(), name, "control data cut off", 0);
    m_control.decodeControl(control);
    m_control.decodeTable(table);
    return checkControl();
}

// The control data agree with themselves before anything is computed from
// them: a hostile drive cannot make a division by zero, a file number
// outside the set or a class outside 0 to 5.
int FileManager::checkControl()
{
    const std::string name = fileName(0);
    const qvt_fm_control& c = m_control;
    if (!validBlockSize(c.block_size))
        return refuse(QVT_E_FM_BLOCK_SIZE, name, "block size", c.block_size);
    if (c.max_files < 8 || c.max_files > QVT_FM_MAX_FILES)
        return refuse(QVT_E_FM_CREATE_COUNT, name, "maximum file count", c.max_files);
    if (c.blocks_per_file < qvt_fm_blocks_per_file(8, c.block_size)
        || c.blocks_per_file > qvt_fm_blocks_per_file(2000, c.block_size))
        return refuse(QVT_E_FM_FILE_SIZE, name, "blocks per file", c.blocks_per_file);
    if (c.file_count < 1 || c.file_count > c.max_files)
        return refuse(QVT_E_FM_OUTSIDE, name, "file count", c.file_count);
    if (c.file_class[0] != 0)
        return refuse(QVT_E_FM_CLASS, name, "block class of the control file", c.file_class[0]);
    for (int n = 1; n < c.file_count; ++n)
        if (c.file_class[static_cast<std::size_t>(n)] >= QVT_FM_CLASSES)
            return refuse(QVT_E_FM_CLASS, name, "block class of a file", c.file_class[static_cast<std::size_t>(n)]);
    return 0;
}

std::unique_ptr<FileManager> FileManager::open(const std::string& path, int driver)
{
    if (path.empty()) {
        qvt_error_set(QVT_E_FM_ARG);
        return nullptr;
    }
    if (path.size() >= QVT_FM_PATH_MAX) {
        qvt_error_set(QVT_E_FM_PATH_LENGTH);
        return nullptr;
    }
    std::unique_ptr<FileManager> fm(new (std::nothrow) FileManager(path, driver));
    if (!fm) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    const int openLimit = qvt_env_get(QVT_ENV_FILE_MAX_OPEN_COUNT);
    if (openLimit < 8 || openLimit > 16) {
        qvt_error_set(QVT_E_FM_OPEN_COUNT);
        return nullptr;
    }
    fm->m_openLimit = openLimit;
    fm->m_sync = qvt_env_get(QVT_ENV_WRITE_MODE_SYNC) != 0;
    const std::string controlName = fm->fileName(0);
    const qvt_fd fd = qvt_iodrv_open(driver, controlName.c_str());
    if (fd < 0)
        return nullptr;
    fm->m_files[0].fd = fd;
    fm->m_openCount = 1;
    if (fm->readControl() != 0)
        return nullptr;
    fm->rebuildClassTables();
    const int last = std::min<int>(fm->m_control.file_count, fm->m_openLimit);
    for (int n = 1; n < last; ++n) {
        const int cls = fm->m_control.file_class[static_cast<std::size_t>(n)];
        int sequence = 0;
        for (int s = 0; s < QVT_FM_MAX_FILES; ++s)
            if (fm->m_classTable[static_cast<std::size_t>(cls)][static_cast<std::size_t>(s)] == n)
                sequence = s + 1;
        if (!fm->getFile(cls, sequence))
            return nullptr;
    }
    return fm;
}

int FileManager::writeBlock(int cls, std::uint32_t block, const std::uint8_t* bytes)
{
    if (cls < 0 || cls >= QVT_FM_CLASSES || block == 0 || !bytes) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    const qvt_block_place place = qvt_fm_place(block, m_control.blocks_per_file, m_control.block_size);
    FileRecord* file = getOrCreateFile(cls, place.sequence);
    if (!file)
        return -1;
    if (qvt_iodrv_write(m_driver, file->fd, place.offset, bytes, static_cast<std::int32_t>(m_control.block_size), 0)
        != 0)
        return -1;
    file->touched = file->touched || m_sync;
    return 0;
}

int FileManager::readBlock(int cls, std::uint32_t block, std::uint8_t* buffer)
{
    if (cls < 0 || cls >= QVT_FM_CLASSES || block == 0 || !buffer) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    const qvt_block_place place = qvt_fm_place(block, m_control.blocks_per_file, m_control.block_size);
    FileRecord* file = getFile(cls, place.sequence);
    if (!file)
        return -1;
    return qvt_iodrv_read(m_driver, file->fd, place.offset, buffer, static_cast<std::int32_t>(m_control.block_size));
}

int FileManager::writeHeader(int cls, const std::uint8_t* bytes12)
{
    if (cls < 0 || cls >= QVT_FM_CLASSES || !bytes12) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    if (qvt_iodrv_write(m_driver, m_files[0].fd, QVT_FM_BH_OFFSET + QVT_FM_BH_SIZE * cls, bytes12, QVT_FM_BH_SIZE, 0)
        != 0)
        return -1;
    m_files[0].touched = m_files[0].touched || m_sync;
    return 0;
}

int FileManager::readHeader(int cls, std::uint8_t* bytes12)
{
    if (cls < 0 || cls >= QVT_FM_CLASSES || !bytes12) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    return qvt_iodrv_read(m_driver, m_files[0].fd, QVT_FM_BH_OFFSET + QVT_FM_BH_SIZE * cls, bytes12, QVT_FM_BH_SIZE);
}

int FileManager::syncTouched()
{
    int result = 0;
    for (auto& record : m_files) {
        if (record.fd < 0 || !record.touched)
            continue;
        if (qvt_iodrv_sync(m_driver, record.fd) != 0)
            result = -1; // stays touched: a later sync tries again
        else
            record.touched = false;
    }
    return result;
}

void FileManager::infoPrint(bool detail) const
{
    std::printf("*** File manager information : '%s' ***\n\n", m_control.name);
    std::printf("[ File manager ]\n");
    std::printf(" block size          : %u\n", m_control.block_size);
    std::printf(" max file size       : %d MB (%u blocks)\n", static_cast<int>(fullSize() / 1048576),
        m_control.blocks_per_file);
    std::printf(" max file count      : %u\n", m_control.max_files);
    std::printf(" file count          : %u\n\n", m_control.file_count);
    std::printf("[ File type ]\n");
    for (int n = 0; n < m_control.file_count; ++n)
        std::printf(" %d.qvt : %s\n", n, kClassNames[m_control.file_class[static_cast<std::size_t>(n)] % 6]);
    if (detail) {
        std::printf("\n[Current (memory) ]\n");
        std::printf(" open limit : %d\n open count : %d\n path : \"%s\"\n sync mode : %d\n", m_openLimit, m_openCount,
            m_path.c_str(), m_sync ? 1 : 0);
        std::printf("\n[ Open file ]\n");
        for (int n = 0; n < QVT_FM_MAX_FILES; ++n) {
            const FileRecord& r = m_files[static_cast<std::size_t>(n)];
            if (r.fd < 0)
                continue;
            std::printf(" [%d] magic: 0x%x type: %s version: %u fno: %u\n", n, get16(r.header),
                kClassNames[get16(r.header + 2) % 6], get16(r.header + 4), get16(r.header + 6));
        }
        std::printf("\n[ Open mru list ]\n");
        for (auto it = m_openOrder.rbegin(); it != m_openOrder.rend(); ++it) {
            const FileRecord& r = m_files[static_cast<std::size_t>(*it)];
            std::printf(" [%d] type: %s fno: %u\n", *it, kClassNames[get16(r.header + 2) % 6], get16(r.header + 6));
        }
        std::printf("\n[Type count and sno idx]\n");
        for (int c = 0; c < QVT_FM_CLASSES; ++c) {
            std::printf(" %s : %d :", kClassNames[c], m_classFiles[static_cast<std::size_t>(c)]);
            for (int s = 0; s < QVT_FM_MAX_FILES; ++s)
                std::printf(" %d", m_classTable[static_cast<std::size_t>(c)][static_cast<std::size_t>(s)]);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

std::unique_ptr<FileManager> qvt_fm_create(const char* path, int driver)
{
    if (!path) {
        qvt_error_set(QVT_E_FM_ARG);
        return nullptr;
    }
    return FileManager::create(path, driver);
}

std::unique_ptr<FileManager> qvt_fm_open(const char* path, int driver)
{
    if (!path) {
        qvt_error_set(QVT_E_FM_ARG);
        return nullptr;
    }
    return FileManager::open(path, driver);
}

void qvt_fm_close(std::unique_ptr<FileManager> manager)
{
    manager.reset();
}

int qvt_fm_drop(const char* path, int driver)
{
    if (!path || !*path) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    std::uint16_t fileCount = 0;
    std::string folder;
    {
        std::unique_ptr<FileManager> fm = FileManager::open(path, driver);
        if (!fm)
            return -1;
        fileCount = fm->control().file_count;
        folder = fm->path();
    }
    for (int n = 0; n < fileCount; ++n) {
        const std::string name = folder + "/" + std::to_string(n) + ".qbe";
        if (qvt_iodrv_remove(driver, name.c_str()) != 0)
            return -1;
    }
    return qvt_iodrv_rmdir(driver, folder.c_str());
}

int qvt_fm_write_block(FileManager* manager, int cls, std::uint32_t block, const std::uint8_t* bytes)
{
    if (!manager) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    return manager->writeBlock(cls, block, bytes);
}

int qvt_fm_read_block(FileManager* manager, int cls, std::uint32_t block, std::uint8_t* buffer)
{
    if (!manager) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    return manager->readBlock(cls, block, buffer);
}

int qvt_fm_write_bh(FileManager* manager, int cls, const std::uint8_t* bytes12)
{
    if (!manager) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    return manager->writeHeader(cls, bytes12);
}

int qvt_fm_read_bh(FileManager* manager, int cls, std::uint8_t* bytes12)
{
    if (!manager) {
        qvt_error_set(QVT_E_FM_ARG);
        return -1;
    }
    return manager->readHeader(cls, bytes12);
}

void qvt_fm_info_print(const FileManager* manager, bool detail)
{
    if (manager)
        manager->infoPrint(detail);
}

} // namespace qbe
