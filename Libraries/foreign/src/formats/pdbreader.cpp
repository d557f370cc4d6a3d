#include "foreign/formats/pdbreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <type_traits>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database_rekordbox)

const QString PDBReader::PDB_DB_PATH = QStringLiteral("/PIONEER/rekordbox/export.pdb");
const QString PDBReader::PDB_DB_PATH_HFS = QStringLiteral("./PIONEER/rekordbox/export.pdb");

// The open file with its size fixed at opening, read through a one-page
// cache; a read that does not lie wholly inside the file reads nothing.
class PDBReader::Bytes
{
public:
    explicit Bytes(std::unique_ptr<QIODevice> device)
        : m_device(std::move(device))
        , m_size(m_device && m_device->isOpen() ? m_device->size() : 0)
    {
    }

    bool isOpen() const { return m_device && m_device->isOpen(); }
    qint64 size() const { return m_size; }
    QIODevice& device() { return *m_device; }

    bool read(qint64 position, char* out, qint64 length)
    {
        if (position < 0 || length < 0 || length > m_size || position > m_size - length)
            return false;
        if (length == 0)
            return true;
        const qint64 page = position / pageSize;
        if ((position + length - 1) / pageSize == page) {
            if (page != m_cachedPage && !load(page))
                return false;
            const qint64 inPage = position - page * pageSize;
            if (inPage + length > m_cache.size())
                return false;
            std::memcpy(out, m_cache.constData() + inPage, static_cast<std::size_t>(length));
            return true;
        }
        return m_device->seek(position) && m_device->read(out, length) == length;
    }

    template <typename T> bool little(qint64 position, T& value)
    {
        std::array<char, sizeof(T)> bytes {};
        if (!read(position, bytes.data(), sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(bytes.data());
        return true;
    }

private:
    bool load(qint64 page)
    {
        m_cachedPage = -1;
        if (!m_device->seek(page * pageSize))
            return false;
        m_cache = m_device->read(std::min<qint64>(pageSize, m_size - page * pageSize));
        m_cachedPage = page;
        return true;
    }

    std::unique_ptr<QIODevice> m_device;
    const qint64 m_size;
    qint64 m_cachedPage = -1;
    QByteArray m_cache;
};

namespace
{

// The file of a name below a root: a name that begins with "/" joined directly.
QString candidate(const QString& root, const QString& name)
{
    const QString absolute = QDir(root).absolutePath();
    return name.startsWith(QLatin1Char('/')) ? absolute + name : absolute + QLatin1Char('/') + name;
}

std::unique_ptr<QIODevice> openReadOnly(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    // A file that does not open stays closed: the reader then reads nothing.
    static_cast<void>(file->open(QIODevice::ReadOnly));
    return file;
}

QString utf8UpToZero(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString utf16UpToZero(const char* data, int byteCount, bool bigEndian)
{
    QString text;
    text.reserve(byteCount / 2);
    for (int i = 0; i + 1 < byteCount; i += 2) {
        const auto* unit = reinterpret_cast<const uchar*>(data + i);
        const char16_t value = bigEndian ? static_cast<char16_t>((unit[0] << 8) | unit[1])
                                         : static_cast<char16_t>((unit[1] << 8) | unit[0]);
        if (value == 0)
            break;
        text.append(QChar(value));
    }
    return text;
}

} // namespace

PDBReader::PDBReader(const pdbjuce::String& path, bool isFile)
    : m_rootPath(path)
{
    if (isFile) {
        openDBFile(path);
        return;
    }
    if (!QFileInfo(path).isDir())
        return;
    for (const QString& name : { PDB_DB_PATH, PDB_DB_PATH_HFS }) {
        const QString file = candidate(path, name);
        if (QFileInfo(file).isFile()) {
            m_dbPath = file;
            openDBFile(m_dbPath);
            return;
        }
    }
}

PDBReader::PDBReader(std::unique_ptr<QIODevice> device)
    : m_dbFile(std::make_unique<Bytes>(std::move(device)))
{
    std::uint32_t first = 1;
    std::uint32_t size = 0;
    if (m_dbFile->isOpen() && m_dbFile->little(0, first) && first == 0 && m_dbFile->little(4, size) && size == pageSize)
        m_validDB = true;
}

PDBReader::~PDBReader() = default;

bool PDBReader::hasPioneerDB(const pdbjuce::String& root)
{
    if (!QFileInfo(root).isDir())
        return false;
    return QFileInfo(candidate(root, PDB_DB_PATH)).isFile() || QFileInfo(candidate(root, PDB_DB_PATH_HFS)).isFile();
}

void PDBReader::openDBFile(const pdbjuce::File& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    m_dbFile = std::make_unique<Bytes>(openReadOnly(path));
    m_rowIndex.clear();
    m_rowEnds.clear();
    m_indexedRows = 0;
    if (!m_dbFile->isOpen())
        return;
    if (m_dbFile->size() > kMaxFileBytes) {
        damaged("the file is too large");
        m_dbFile = std::make_unique<Bytes>(nullptr);
        return;
    }
    std::uint32_t first = 1;
    std::uint32_t size = 0;
    if (!m_dbFile->little(0, first) || first != 0)
        return;
    if (m_dbFile->little(4, size) && size == pageSize) {
        m_dbPath = path;
        m_validDB = true;
    }
}

bool PDBReader::fileExists() const
{
    if (!m_dbFile)
        return false;
    // A reader on an open device has no path to look at.
    if (m_dbPath.isEmpty() && m_rootPath.isEmpty())
        return true;
    return !m_dbPath.isEmpty() && QFileInfo(m_dbPath).isFile();
}

void PDBReader::damaged(const char* what)
{
    if (m_warned)
        return;
    m_warned = true;
    m_damage = QString::fromLatin1(what);
    qCWarning(log_vantor_database_rekordbox).noquote()
        << "The Rekordbox export" << (m_dbPath.isEmpty() ? m_rootPath : m_dbPath) << "is damaged:" << what;
}

std::int32_t PDBReader::getReadCounter()
{
    if (!fileExists() || !m_dbFile->isOpen())
        return -1;
    // Read from the file itself: the export may have been written again since it was opened.
    std::array<char, 4> bytes {};
    QIODevice& device = m_dbFile->device();
    if (!device.seek(readCounterOffset) || device.read(bytes.data(), 4) != 4)
        return -1;
    return static_cast<std::int32_t>(qFromLittleEndian<std::uint32_t>(bytes.data()));
}

std::int32_t PDBReader::getNumItems(PDBTypes type)
{
    if (!fileExists())
        return 0;
    if (m_rowIndex.find(type) == m_rowIndex.end() && m_dbFile->isOpen())
        readIndexes(type);
    return static_cast<std::int32_t>(m_rowIndex[type].size());
}

void PDBReader::readIndexes(PDBTypes type)
{
    if (!m_dbFile || !m_dbFile->isOpen())
        return;
    m_rowIndex[type];
    // A chain that comes back to a page of this scan ends there.
    std::set<long long> visited;
    long long page = 2LL * type + 1;
    while (page > 0 && visited.insert(page).second)
        page = readBlock(page, type);
    if (page > 0)
        damaged("a page chain runs in a circle");
}

bool PDBReader::readHeader(long long page, PageHeader& header)
{
    const qint64 start = page * pageSize;
    return m_dbFile->little(start + 4, header.index) && m_dbFile->little(start + 8, header.type)
        && m_dbFile->little(start + 12, header.next) && m_dbFile->little(start + 24, header.rowCount)
        && m_dbFile->little(start + 28, header.freeSize) && m_dbFile->little(start + 30, header.usedSize);
}

const char* PDBReader::readRowTable(long long page, const PageHeader& header, std::vector<std::uint16_t>& offsets)
{
    const long tableSize = long(pageSize) - (long(header.freeSize) + header.usedSize + pageHeaderSize + rowDataOffset);
    if (tableSize <= 0)
        return header.rowCount != 0 ? "a page counts rows but holds no row table" : nullptr;
    const long groups = static_cast<long>(std::ceil(static_cast<double>(tableSize) / 36.0));
    const qint64 start = page * pageSize;
    const qint64 end = start + pageSize;
    std::uint16_t flags = 0;
    for (long slot = 0; slot < 16 * groups; ++slot) {
        const long group = slot / 16;
        const long bit = slot % 16;
        const qint64 groupEnd = end - 36 * group;
        if (bit == 0 && !m_dbFile->little(groupEnd - 4, flags))
            return "a page's row table lies past the end of the file";
        if ((flags & (1u << bit)) == 0)
            continue;
        std::uint16_t offset = 0;
        if (!m_dbFile->little(groupEnd - 6 - 2 * bit, offset))
            return "a page's row table lies past the end of the file";
        offsets.push_back(offset);
    }
    // The count byte holds at most 255; a present row beyond it, or a count
    // the table has no room for, is a count that was changed.
    const std::size_t counted = header.rowCount;
    if ((counted < 255 && offsets.size() > counted) || counted > static_cast<std::size_t>(16 * groups))
        return "a page's row count does not fit its row table";
    std::vector<std::uint16_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return "two rows of a page begin at the same place";
    const qint64 table = end - 36 * groups;
    for (const std::uint16_t offset : offsets) {
        const qint64 row = start + pageHeaderSize + rowDataOffset + offset;
        // A row lies before the page's row table or in the blocks after the page.
        if ((row >= table && row < end) || row >= m_dbFile->size())
            return "a row lies outside its page's rows";
    }
    return nullptr;
}

std::int32_t PDBReader::readBlock(long long page, std::int32_t expectedType)
{
    if (!m_dbFile || page < 0)
        return -1;
    if (page > m_dbFile->size() / pageSize) {
        damaged("a page chain leads past the end of the file");
        return -1;
    }
    PageHeader header;
    if (!readHeader(page, header)) {
        damaged("a page is cut short");
        return -1;
    }
    // A page that is not the one its chain named (a block of zeros, a page
    // written elsewhere or moved) ends the chain: what follows is not its.
    if (header.index != page) {
        damaged("a page of a chain is not the page the chain named");
        return -1;
    }
    if (expectedType >= 0 && header.type != expectedType) {
        damaged("a page of a chain belongs to another table");
        return -1;
    }
    std::vector<std::uint16_t> offsets;
    if (const char* fault = readRowTable(page, header, offsets)) {
        damaged(fault);
        return -1;
    }
    if (const char* fault = checkUsedSize(page, header, offsets)) {
        damaged(fault);
        return -1;
    }
    std::vector<long long>& rows = m_rowIndex[header.type];
    std::vector<long long>& ends = m_rowEnds[header.type];
    const std::vector<long long> bounds = rowEnds(page, header, offsets);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (m_indexedRows >= kMaxIndexedRows) {
            damaged("more rows than the reader indexes");
            return -1;
        }
        rows.push_back(page * pageSize + pageHeaderSize + offsets[i]);
        ends.push_back(bounds[i]);
        ++m_indexedRows;
    }
    if (header.index == header.next || header.next == page)
        return -1;
    return header.next;
}

qint64 PDBReader::stringSize(qint64 position) const
{
    std::uint8_t kind = 0;
    if (!m_dbFile->little(position, kind))
        return -1;
    if (kind == 0x40 || kind == 0x90) {
        std::uint16_t total = 0;
        return m_dbFile->little(position + 1, total) ? std::max<qint64>(total, 4) : -1;
    }
    if (kind % 2 == 1)
        return std::max(kind >> 1, 1);
    std::uint8_t inner = 0;
    if (m_dbFile->little(position + 2, inner) && (inner == 0x40 || inner == 0x90)) {
        const qint64 size = stringSize(position + 2);
        return size < 0 ? -1 : 2 + size;
    }
    return 1;
}

qint64 PDBReader::rowSize(int type, qint64 row) const
{
    // The fixed part, and where the row's one string lies.
    const auto named = [&](qint64 fixed, qint64 name) {
        const qint64 text = stringSize(row + name);
        return text < 0 ? qint64(-1) : std::max(fixed, name + text);
    };
    switch (type) {
    case Tracks: {
        // The fixed part and 21 string offsets; every string lies after them.
        constexpr qint64 kFixed = 0x5E + 2 * 21;
        qint64 size = kFixed;
        for (int slot = 0; slot < 21; ++slot) {
            std::uint16_t offset = 0;
            if (!m_dbFile->little(row + 0x5E + 2 * slot, offset) || offset < kFixed)
                return -1;
            const qint64 text = stringSize(row + offset);
            if (text < 0)
                return -1;
            size = std::max(size, offset + text);
        }
        return size;
    }
    case Genres:
    case Labels:
    case Artwork:
        return named(4, 4);
    case Artists:
        return named(10, 10);
    case Albums:
        return named(22, 22);
    case Keys:
        return named(8, 8);
    case Playlists:
        return named(20, 20);
    case PlaylistItems:
        return 12;
    default:
        return -1;
    }
}

const char* PDBReader::checkUsedSize(
    long long page, const PageHeader& header, const std::vector<std::uint16_t>& offsets) const
{
    // What a row may leave unused after it (an alignment): less than the smallest row.
    constexpr qint64 kSlack = 7;
    if (offsets.empty())
        return nullptr;
    const qint64 start = page * pageSize + pageHeaderSize + rowDataOffset;
    const long tableSize = long(pageSize) - (long(header.freeSize) + header.usedSize + pageHeaderSize + rowDataOffset);
    const qint64 table
        = page * pageSize + pageSize - 36 * static_cast<long>(std::ceil(static_cast<double>(tableSize) / 36.0));
    std::vector<std::uint16_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    if (start + sorted.back() >= table)
        return nullptr;
    // Each row's bytes run up to the next row, and the last one's up to the
    // end of the used size, but for an alignment: more holds a row no flag shows.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const qint64 size = rowSize(header.type, start + sorted[i]);
        if (size < 0)
            return nullptr;
        const qint64 next = i + 1 < sorted.size() ? sorted[i + 1] : qint64(header.usedSize);
        if (next - sorted[i] > size + kSlack)
            return "a page's used size holds more than its rows";
    }
    return nullptr;
}

std::vector<long long> PDBReader::rowEnds(
    long long page, const PageHeader& header, const std::vector<std::uint16_t>& offsets) const
{
    const qint64 start = page * pageSize;
    const qint64 end = start + pageSize;
    const long tableSize = long(pageSize) - (long(header.freeSize) + header.usedSize + pageHeaderSize + rowDataOffset);
    const qint64 table = end - 36 * static_cast<long>(std::ceil(static_cast<double>(std::max(tableSize, 0L)) / 36.0));
    std::vector<std::uint16_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    std::vector<long long> ends;
    ends.reserve(offsets.size());
    for (const std::uint16_t offset : offsets) {
        const qint64 row = start + pageHeaderSize + rowDataOffset + offset;
        // A row ends where the next one begins, and one in the page's own
        // block before its row table.
        qint64 limit = row < table ? table : m_dbFile->size();
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), offset);
        if (next != sorted.end())
            limit = std::min<qint64>(limit, start + pageHeaderSize + rowDataOffset + *next);
        ends.push_back(limit);
    }
    return ends;
}

bool PDBReader::rowHolds(qint64 position, qint64 length)
{
    if (m_rowEnd < 0 || position + length <= m_rowEnd)
        return true;
    damaged("a row runs into the next one");
    return false;
}

std::int64_t PDBReader::rowsOfOwnPages(PDBTypes type)
{
    if (!m_dbFile || !m_dbFile->isOpen())
        return 0;
    std::int64_t total = 0;
    const long long pages = m_dbFile->size() / pageSize;
    for (long long page = 1; page < pages; ++page) {
        PageHeader header;
        if (!readHeader(page, header) || header.index != page || header.type != type || header.rowCount == 0)
            continue;
        std::vector<std::uint16_t> offsets;
        if (readRowTable(page, header, offsets) == nullptr)
            total += static_cast<std::int64_t>(offsets.size());
    }
    return total;
}

std::int32_t PDBReader::minMax(std::int32_t& first, std::int32_t& count, PDBTypes type)
{
    const std::int32_t n = getNumItems(type);
    first = std::clamp(first, 0, n);
    if (count == kToTheEnd)
        count = n;
    count = static_cast<std::int32_t>(std::min<long long>(static_cast<long long>(first) + std::max(count, 0), n));
    return n;
}

template <typename Row, typename ReadOne>
void PDBReader::readRows(
    std::vector<Row>& out, std::int32_t first, std::int32_t count, PDBTypes type, bool limitNames, ReadOne readOne)
{
    const std::int32_t n = minMax(first, count, type);
    if (n <= 0)
        return;
    const std::vector<long long>& rows = m_rowIndex[type];
    const std::vector<long long>& ends = m_rowEnds[type];
    long long names = 0;
    for (std::int32_t i = first; i < count; ++i) {
        m_rowEnd = ends[static_cast<std::size_t>(i)];
        out.push_back(readOne(rows[static_cast<std::size_t>(i)]));
        m_rowEnd = -1;
        if (!limitNames)
            continue;
        if constexpr (std::is_same_v<Row, PDBArtwork>)
            names += out.back().path.size();
        else if constexpr (std::is_base_of_v<PDBNamed, Row>)
            names += out.back().name.size();
        if (names > maxNamesLength) {
            out.clear();
            return;
        }
    }
}

void PDBReader::readTracks(std::vector<PDBTrack>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Tracks, false, [this](long long entry) { return readTrack(entry); });
}

void PDBReader::readGenres(std::vector<PDBGenre>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Genres, true, [this](long long entry) { return readGenre(entry); });
}

void PDBReader::readArtists(std::vector<PDBArtist>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Artists, true, [this](long long entry) { return readArtist(entry); });
}

void PDBReader::readAlbums(std::vector<PDBAlbum>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Albums, true, [this](long long entry) { return readAlbum(entry); });
}

void PDBReader::readLabels(std::vector<PDBLabel>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Labels, true, [this](long long entry) { return readLabel(entry); });
}

void PDBReader::readKeys(std::vector<PDBKey>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Keys, false, [this](long long entry) { return readKey(entry); });
}

void PDBReader::readPlaylists(std::vector<PDBPlaylist>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Playlists, false, [this](long long entry) { return readPlaylist(entry); });
}

void PDBReader::readPlaylistItems(std::vector<PDBPlaylistItem>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, PlaylistItems, false, [this](long long entry) { return readPlaylistItem(entry); });
}

void PDBReader::readArtwork(std::vector<PDBArtwork>& out, std::int32_t first, std::int32_t count)
{
    readRows(out, first, count, Artwork, true, [this](long long entry) { return readArtwork(entry); });
}

PDBTrack PDBReader::readTrack(long long entry)
{
    PDBTrack track;
    if (!m_dbFile)
        return track;
    const qint64 row = entry + rowDataOffset;
    // The fixed part is read whole; a row cut short by the file's end gives an empty record.
    std::array<char, 0x5E + 2 * 21> fixed {};
    if (!m_dbFile->read(row, fixed.data(), fixed.size())) {
        damaged("a track row is cut short");
        return track;
    }
    if (!rowHolds(row, fixed.size()))
        return track;
    const auto u32 = [&fixed](int at) { return qFromLittleEndian<std::uint32_t>(fixed.data() + at); };
    const auto u16 = [&fixed](int at) { return qFromLittleEndian<std::uint16_t>(fixed.data() + at); };
    track.sampleRate = u32(0x08);
    track.composerId = u32(0x0C);
    track.fileSize = u32(0x10);
    track.rawValue = u32(0x14);
    track.artworkId = u32(0x1C);
    track.keyId = u32(0x20);
    track.originalArtistId = u32(0x24);
    track.labelId = u32(0x28);
    track.remixerId = u32(0x2C);
    track.bitrate = u32(0x30);
    track.trackNumber = u32(0x34);
    track.tempo = u32(0x38);
    track.genreId = u32(0x3C);
    track.albumId = u32(0x40);
    track.artistId = u32(0x44);
    track.id = u32(0x48);
    track.year = u16(0x50);
    track.sampleDepth = u16(0x52);
    track.duration = static_cast<std::int16_t>(u16(0x54));
    track.rating = static_cast<std::int8_t>(fixed[0x59]);
    // Every slot names a text after the fixed part, the slots this reader
    // does not use too: a row read from a shifted place fails here.
    for (int slot = 0; slot < 21; ++slot) {
        const auto offset = static_cast<std::int16_t>(u16(0x5E + 2 * slot));
        if (offset < static_cast<int>(fixed.size()) || !rowHolds(row + offset, 1)) {
            damaged("a track row's text lies outside the row");
            return PDBTrack();
        }
    }
    const auto text = [&](int slot) {
        const auto offset = static_cast<std::int16_t>(u16(0x5E + 2 * slot));
        return readString(row + offset);
    };
    track.lyricist = text(1);
    track.message = text(5);
    track.publishFlag = text(6);
    track.autoloadHotCues = text(7);
    track.dateAdded = text(10);
    track.releaseDate = text(11);
    track.mixName = text(12);
    track.analyzePath = text(14);
    track.analyzeDate = text(15);
    track.comment = text(16);
    track.title = text(17);
    track.fileName = text(19);
    track.filePath = text(20);
    return track;
}

PDBNamed PDBReader::readNamed(long long entry, int idOffset, int nameOffset)
{
    PDBNamed named;
    if (!m_dbFile)
        return named;
    const qint64 row = entry + rowDataOffset;
    if (!m_dbFile->little(row + idOffset, named.id)) {
        damaged("a row is cut short");
        return named;
    }
    if (!rowHolds(row, std::max(idOffset + 4, nameOffset + 1)))
        return {};
    named.name = readString(row + nameOffset);
    return named;
}

PDBGenre PDBReader::readGenre(long long entry)
{
    PDBGenre genre;
    static_cast<PDBNamed&>(genre) = readNamed(entry, 0, 4);
    return genre;
}

PDBArtist PDBReader::readArtist(long long entry)
{
    PDBArtist artist;
    static_cast<PDBNamed&>(artist) = readNamed(entry, 4, 10);
    return artist;
}

PDBAlbum PDBReader::readAlbum(long long entry)
{
    PDBAlbum album;
    static_cast<PDBNamed&>(album) = readNamed(entry, 12, 22);
    return album;
}

PDBLabel PDBReader::readLabel(long long entry)
{
    PDBLabel label;
    static_cast<PDBNamed&>(label) = readNamed(entry, 0, 4);
    return label;
}

PDBArtwork PDBReader::readArtwork(long long entry)
{
    const PDBNamed named = readNamed(entry, 0, 4);
    return { named.id, named.name };
}

PDBKey PDBReader::readKey(long long entry)
{
    PDBKey key;
    if (!m_dbFile)
        return key;
    const qint64 row = entry + rowDataOffset;
    if (!m_dbFile->little(row, key.id) || !m_dbFile->little(row + 4, key.id2)) {
        damaged("a key row is cut short");
        return key;
    }
    if (!rowHolds(row, 9))
        return {};
    key.name = readString(row + 8);
    return key;
}

PDBPlaylist PDBReader::readPlaylist(long long entry)
{
    PDBPlaylist playlist;
    if (!m_dbFile)
        return playlist;
    const qint64 row = entry + rowDataOffset;
    std::int32_t folder = 0;
    if (!m_dbFile->little(row, playlist.parentId) || !m_dbFile->little(row + 8, playlist.sortOrder)
        || !m_dbFile->little(row + 12, playlist.id) || !m_dbFile->little(row + 16, folder)) {
        damaged("a playlist row is cut short");
        return {};
    }
    if (!rowHolds(row, 21))
        return {};
    playlist.isFolder = folder > 0;
    playlist.name = readString(row + 20);
    return playlist;
}

PDBPlaylistItem PDBReader::readPlaylistItem(long long entry)
{
    PDBPlaylistItem item;
    if (!m_dbFile)
        return item;
    const qint64 row = entry + rowDataOffset;
    if (!m_dbFile->little(row, item.entryIndex) || !m_dbFile->little(row + 4, item.trackId)
        || !m_dbFile->little(row + 8, item.playlistId)) {
        damaged("a playlist entry is cut short");
        return {};
    }
    if (!rowHolds(row, 12))
        return {};
    return item;
}

pdbjuce::String PDBReader::readString(long long position)
{
    if (!m_dbFile)
        return {};
    std::uint8_t kind = 0;
    if (!m_dbFile->little(position, kind)) {
        damaged("a string lies past the end of the file");
        return {};
    }
    if (kind == 0x40 || kind == 0x90) {
        std::uint16_t total = 0;
        if (!m_dbFile->little(position + 1, total)) {
            damaged("a string lies past the end of the file");
            return {};
        }
        const int length = int(total) - 4;
        if (length <= 0)
            return {};
        if (!rowHolds(position, total))
            return {};
        QByteArray bytes(length, Qt::Uninitialized);
        if (!m_dbFile->read(position + 4, bytes.data(), length)) {
            damaged("a string lies past the end of the file");
            return {};
        }
        return kind == 0x40 ? utf8UpToZero(bytes) : utf16UpToZero(bytes.constData(), length, false);
    }
    if (kind % 2 == 1) {
        const int length = (kind >> 1) - 1;
        if (!rowHolds(position, std::max(length, 0) + 1) || length <= 0)
            return {};
        QByteArray bytes(length, Qt::Uninitialized);
        if (!m_dbFile->read(position + 1, bytes.data(), length)) {
            damaged("a string lies past the end of the file");
            return {};
        }
        return utf8UpToZero(bytes);
    }
    std::uint8_t inner = 0;
    if (m_dbFile->little(position + 2, inner) && (inner == 0x40 || inner == 0x90))
        return readString(position + 2);
    return {};
}

pdbjuce::String PDBReader::readStringUTF16(pdbjuce::FileInputStream& stream, long long, int byteCount, bool swap)
{
    if (byteCount <= 0)
        return {};
    const QByteArray bytes = stream.read(byteCount);
    return utf16UpToZero(bytes.constData(), bytes.size(), swap);
}

// ---- Analysis files ------------------------------------------------------

PDBCue::Color PDBReader::memoryCueColor(int colorId)
{
    static const std::array<PDBCue::Color, 9> kColors { {
        { 0x00, 0x00, 0x00, 0x00 },
        { 0x01, 0xF8, 0x70, 0xF8 },
        { 0x01, 0xF8, 0x00, 0x00 },
        { 0x01, 0xF8, 0xA0, 0x30 },
        { 0x01, 0xF8, 0xE3, 0x30 },
        { 0x01, 0x00, 0xE0, 0x00 },
        { 0x01, 0x00, 0xC0, 0xF8 },
        { 0x01, 0x00, 0x50, 0xF8 },
        { 0x01, 0x98, 0x08, 0xF8 },
    } };
    if (colorId < 0 || colorId > 8)
        return {};
    return kColors[static_cast<std::size_t>(colorId)];
}

namespace
{

// Big-endian reads inside an analysis file held in memory.
class Sections
{
public:
    explicit Sections(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }
    qint64 size() const { return m_bytes.size(); }
    bool has(qint64 position, qint64 length) const
    {
        return position >= 0 && length >= 0 && length <= size() && position <= size() - length;
    }
    std::uint32_t u32(qint64 position) const
    {
        return has(position, 4) ? qFromBigEndian<std::uint32_t>(m_bytes.constData() + position) : 0;
    }
    std::uint8_t u8(qint64 position) const
    {
        return has(position, 1) ? static_cast<std::uint8_t>(m_bytes[static_cast<int>(position)]) : 0;
    }
    bool tagIs(qint64 position, const char* tag) const
    {
        return has(position, 4) && std::memcmp(m_bytes.constData() + position, tag, 4) == 0;
    }
    const char* at(qint64 position) const { return m_bytes.constData() + position; }

private:
    const QByteArray& m_bytes;
};

PDBCue basicCue(const Sections& file, qint64 section)
{
    PDBCue cue;
    cue.hotCue = static_cast<std::int32_t>(file.u32(section + 12));
    cue.isLoop = file.u8(section + 28) == 2;
    cue.position = file.u32(section + 32);
    if (cue.isLoop)
        cue.loopEnd = file.u32(section + 36);
    cue.isMemory = cue.hotCue == 0;
    return cue;
}

// `end` is the section's end as the file bounds it.
PDBCue extendedCue(const Sections& file, qint64 section, qint64 end)
{
    PDBCue cue;
    cue.hotCue = static_cast<std::int32_t>(file.u32(section + 12));
    cue.isLoop = file.u8(section + 16) == 2;
    cue.position = file.u32(section + 20);
    const std::uint32_t loopEnd = file.u32(section + 24);
    if (cue.isLoop)
        cue.loopEnd = loopEnd;
    const int colorId = file.u8(section + 28);
    const auto commentLength = static_cast<std::int8_t>(file.u8(section + 43));
    qint64 colour = section + 44;
    if (commentLength > 0) {
        // The comment stays inside its section.
        const qint64 available = std::max<qint64>(0, end - colour);
        const int length = static_cast<int>(std::min<qint64>(commentLength, available));
        if (file.has(colour, length))
            cue.comment = utf16UpToZero(file.at(colour), length, true);
        colour += commentLength;
    }
    if (colour + 4 <= end && file.has(colour, 4))
        cue.color = { file.u8(colour), file.u8(colour + 1), file.u8(colour + 2), file.u8(colour + 3) };
    cue.isMemory = cue.hotCue == 0;
    if (cue.isMemory)
        cue.color = PDBReader::memoryCueColor(colorId);
    return cue;
}

} // namespace

bool PDBReader::readAnalysis(QIODevice& device, std::vector<PDBCue>& basic, std::vector<PDBCue>& extended)
{
    if (device.size() > kMaxAnalysisFileBytes)
        return false;
    const QByteArray bytes = device.readAll();
    const Sections file(bytes);
    qint64 offset = file.u32(4);
    bool sane = true;
    while (offset < file.size()) {
        if (!file.has(offset, 12))
            break;
        const auto length = static_cast<std::int32_t>(file.u32(offset + 8));
        if (length == 0)
            return false;
        // Shorter than its own header, past the file's end or going back: the walk ends.
        if (length < 12 || !file.has(offset, length)) {
            sane = false;
            break;
        }
        const qint64 end = offset + length;
        qint64 next = end;
        if (file.tagIs(offset, "PCOB")) {
            if (static_cast<std::int32_t>(file.u32(offset + 16)) > 0)
                next = offset + 24;
        } else if (file.tagIs(offset, "PCPT")) {
            basic.push_back(basicCue(file, offset));
        } else if (file.tagIs(offset, "PCO2")) {
            if (file.tagIs(offset + 20, "PCP2"))
                next = offset + 20;
        } else if (file.tagIs(offset, "PCP2")) {
            extended.push_back(extendedCue(file, offset, end));
        }
        if (next <= offset) {
            sane = false;
            break;
        }
        offset = next;
    }
    if (!sane)
        qCWarning(log_vantor_database_rekordbox) << "An analysis file holds a damaged section; its walk ends there";
    return true;
}

bool PDBReader::isConfinedPath(const QString& path)
{
    if (path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return !parts.contains(QStringLiteral(".."));
}

bool PDBReader::readFile(const pdbjuce::String& path, std::vector<PDBCue>& basic, std::vector<PDBCue>& extended)
{
    if (!isConfinedPath(path))
        return false;
    const QString file = m_rootPath + path;
    if (!QFileInfo(file).isFile())
        return false;
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly))
        return false;
    return readAnalysis(device, basic, extended);
}

void PDBReader::mergeCues(
    const std::vector<PDBCue>& basic, const std::vector<PDBCue>& extended, std::vector<PDBCue>& out)
{
    bool matched = false;
    for (const PDBCue& cue : basic) {
        const auto found = std::find_if(extended.begin(), extended.end(), [&cue](const PDBCue& candidate) {
            if (cue.isMemory)
                return candidate.isMemory && candidate.position == cue.position && candidate.loopEnd == cue.loopEnd;
            return !candidate.isMemory && candidate.hotCue == cue.hotCue;
        });
        if (found != extended.end()) {
            out.push_back(*found);
            matched = true;
        } else if (!matched) {
            out.push_back(cue);
        }
    }
}

bool PDBReader::getCuePoints(std::vector<PDBCue>& out, const pdbjuce::String& analyzePath)
{
    std::vector<PDBCue> basic;
    std::vector<PDBCue> extended;
    if (!readFile(analyzePath, basic, extended))
        return false;
    QString extendedPath = analyzePath;
    extendedPath.replace(QStringLiteral(".DAT"), QStringLiteral(".EXT"));
    static_cast<void>(readFile(extendedPath, basic, extended));
    mergeCues(basic, extended, out);
    return true;
}
