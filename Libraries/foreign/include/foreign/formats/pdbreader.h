#pragma once
// Reads the database a Rekordbox export leaves on a drive ("export.pdb"
// below the drive's PIONEER folder) and the per-track analysis files beside
// it, read only and random access: a table's index (the file positions of
// its rows) is built once, when it is first counted; rows are read on demand.
//
// The files come from a drive anyone may have written: every page, row,
// string and section is checked against the file before it is read, a page
// chain that comes back to a page already visited ends, the index is capped,
// and a damaged file gives what could be read and one warning, never a hang.
// A chain's page must be the page the chain named and of the chain's table,
// with a row table whose count and offsets hold together; a row ends where
// the next row of its page begins, and its fields and texts lie inside it.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pdbjuce
{
using String = QString;
using File = QString;
using FileInputStream = QIODevice;
} // namespace pdbjuce

struct PDBTrack {
    long long id = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t composerId = 0;
    std::uint32_t artistId = 0;
    std::uint32_t originalArtistId = 0;
    std::uint32_t remixerId = 0;
    std::uint32_t labelId = 0;
    std::uint32_t albumId = 0;
    std::uint32_t genreId = 0;
    std::uint32_t artworkId = 0;
    std::uint32_t keyId = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t bitrate = 0;
    std::uint32_t trackNumber = 0;
    // Beats per minute times 100.
    std::uint32_t tempo = 0;
    std::uint16_t year = 0;
    std::uint16_t sampleDepth = 0;
    std::int32_t rating = 0;
    // Seconds.
    std::int32_t duration = 0;
    std::uint32_t rawValue = 0;
    QString lyricist;
    QString message;
    QString publishFlag;
    QString autoloadHotCues;
    QString mixName;
    QString analyzePath;
    QString analyzeDate;
    QString dateAdded;
    QString releaseDate;
    QString title;
    QString comment;
    QString fileName;
    QString filePath;
};

struct PDBPlaylist {
    QString name;
    std::uint32_t parentId = 0;
    std::uint32_t sortOrder = 0;
    std::uint32_t id = 0;
    bool isFolder = false;
};

struct PDBPlaylistItem {
    std::uint32_t entryIndex = 0;
    std::uint32_t trackId = 0;
    std::uint32_t playlistId = 0;
};

// A row of a name table (artists, genres, albums, labels).
struct PDBNamed {
    std::uint32_t id = 0;
    QString name;
};
struct PDBArtist : PDBNamed {
};
struct PDBGenre : PDBNamed {
};
struct PDBAlbum : PDBNamed {
};
struct PDBLabel : PDBNamed {
};

struct PDBArtwork {
    std::uint32_t id = 0;
    // The image's path below the drive root.
    QString path;
};

struct PDBKey {
    std::uint32_t id = 0;
    std::uint32_t id2 = 0;
    QString name;
};

// A cue of a track's analysis files; positions in milliseconds.
struct PDBCue {
    struct Color {
        std::uint8_t alpha = 0;
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
        bool operator==(const Color& other) const
        {
            return alpha == other.alpha && red == other.red && green == other.green && blue == other.blue;
        }
    };

    // 1 for the first pad; 0 for a memory cue or loop.
    std::int32_t hotCue = 0;
    bool isLoop = false;
    bool isMemory = false;
    std::uint32_t position = 0;
    // 0 when not a loop.
    std::uint32_t loopEnd = 0;
    QString comment;
    Color color;
};

class PDBReader
{
public:
    enum PDBTypes {
        Tracks = 0,
        Genres = 1,
        Artists = 2,
        Albums = 3,
        Labels = 4,
        Keys = 5,
        Playlists = 7,
        PlaylistItems = 8,
        Artwork = 13,
    };

    static const QString PDB_DB_PATH;
    static const QString PDB_DB_PATH_HFS;
    // A count that reads a table to its end.
    static constexpr std::int32_t kToTheEnd = 2147483647;
    // Files larger than this are not opened (a real export is far smaller).
    static constexpr qint64 kMaxFileBytes = qint64(2) << 30;
    // The index holds at most this many rows over all tables.
    static constexpr std::size_t kMaxIndexedRows = 4'000'000;
    // An analysis file larger than this is not read.
    static constexpr qint64 kMaxAnalysisFileBytes = qint64(64) << 20;

    // `isFile`: `path` is the database itself; else a drive root below which
    // it is looked for.
    PDBReader(const pdbjuce::String& path, bool isFile);
    // A database already open (a memory file); `rootPath` stays empty.
    explicit PDBReader(std::unique_ptr<QIODevice> device);
    ~PDBReader();
    PDBReader(const PDBReader&) = delete;
    PDBReader& operator=(const PDBReader&) = delete;

    // Whether the root is a directory holding one of the two candidate files; opens nothing.
    static bool hasPioneerDB(const pdbjuce::String& root);

    void openDBFile(const pdbjuce::File& path);
    bool isValidDB() const { return m_validDB; }
    // The 32-bit number at offset 20 as a signed one; -1 when there is no readable file.
    std::int32_t getReadCounter();
    const QString& dbPath() const { return m_dbPath; }
    const QString& rootPath() const { return m_rootPath; }

    std::int32_t getNumItems(PDBTypes type);
    std::int32_t getNumTracks() { return getNumItems(Tracks); }
    std::int32_t getNumGenres() { return getNumItems(Genres); }
    std::int32_t getNumArtists() { return getNumItems(Artists); }
    std::int32_t getNumAlbums() { return getNumItems(Albums); }
    std::int32_t getNumLabels() { return getNumItems(Labels); }
    std::int32_t getNumKeys() { return getNumItems(Keys); }
    std::int32_t getNumPlaylists() { return getNumItems(Playlists); }
    std::int32_t getNumPlaylistItems() { return getNumItems(PlaylistItems); }
    std::int32_t getNumArtwork() { return getNumItems(Artwork); }

    // Append the rows first … first + count − 1 (kToTheEnd: to the end). The
    // name tables' readers empty `out` once the names of one call exceed
    // maxNamesLength characters.
    void readTracks(std::vector<PDBTrack>& out, std::int32_t first, std::int32_t count);
    void readGenres(std::vector<PDBGenre>& out, std::int32_t first, std::int32_t count);
    void readArtists(std::vector<PDBArtist>& out, std::int32_t first, std::int32_t count);
    void readAlbums(std::vector<PDBAlbum>& out, std::int32_t first, std::int32_t count);
    void readLabels(std::vector<PDBLabel>& out, std::int32_t first, std::int32_t count);
    void readKeys(std::vector<PDBKey>& out, std::int32_t first, std::int32_t count);
    void readPlaylists(std::vector<PDBPlaylist>& out, std::int32_t first, std::int32_t count);
    void readPlaylistItems(std::vector<PDBPlaylistItem>& out, std::int32_t first, std::int32_t count);
    void readArtwork(std::vector<PDBArtwork>& out, std::int32_t first, std::int32_t count);

    // One row at an index entry.
    PDBTrack readTrack(long long entry);
    PDBGenre readGenre(long long entry);
    PDBArtist readArtist(long long entry);
    PDBAlbum readAlbum(long long entry);
    PDBLabel readLabel(long long entry);
    PDBKey readKey(long long entry);
    PDBPlaylist readPlaylist(long long entry);
    PDBPlaylistItem readPlaylistItem(long long entry);
    PDBArtwork readArtwork(long long entry);

    // Clamps a range as the batched readers do: the end index in `count`; the row count.
    std::int32_t minMax(std::int32_t& first, std::int32_t& count, PDBTypes type);
    // Scans the chain of the type again (appending to the index).
    void readIndexes(PDBTypes type);
    // Indexes one page; the next page of its chain, or -1. A page whose own
    // index is not `page`, whose type is not `expectedType` (when not -1) or
    // whose row table does not hold together is damaged and ends the chain.
    std::int32_t readBlock(long long page, std::int32_t expectedType = -1);
    // The rows present on every page of the file that says it is a page of
    // the table (its own index right, its row table whole), chained or not:
    // the export's own count, beside the chain's getNumItems.
    std::int64_t rowsOfOwnPages(PDBTypes type);
    pdbjuce::String readString(long long position);
    // `byteCount` bytes at the stream's position as UTF-16 up to the first
    // zero unit; `swap`: big-endian text.
    static pdbjuce::String readStringUTF16(
        pdbjuce::FileInputStream& stream, long long position, int byteCount, bool swap);

    // The cues of one analysis file (rootPath + path); false when it is no
    // readable file or holds a section of length 0.
    bool readFile(const pdbjuce::String& path, std::vector<PDBCue>& basic, std::vector<PDBCue>& extended);
    // The merged cues of a track's ".DAT" and ".EXT" files; false when the ".DAT" file cannot be read.
    bool getCuePoints(std::vector<PDBCue>& out, const pdbjuce::String& analyzePath);
    // The cue sections of one analysis file already open; false as readFile.
    static bool readAnalysis(QIODevice& file, std::vector<PDBCue>& basic, std::vector<PDBCue>& extended);
    // The basic cues with their extended counterparts merged in.
    static void mergeCues(
        const std::vector<PDBCue>& basic, const std::vector<PDBCue>& extended, std::vector<PDBCue>& out);
    // Whether a path from the drive stays below its root: no ".." element and no NUL.
    static bool isConfinedPath(const QString& path);
    // The memory cue colour of an id (all zero outside 1 to 8).
    static PDBCue::Color memoryCueColor(int colorId);

    // Whether a damaged part was seen by any read so far (the rows read are
    // then not the whole export), and the first one seen.
    bool isDamaged() const { return m_warned; }
    const QString& damage() const { return m_damage; }

    static constexpr std::uint32_t readCounterOffset = 20;
    static constexpr std::uint32_t pageSize = 4096;
    static constexpr std::uint32_t rowDataOffset = 4;
    static constexpr std::uint32_t pageHeaderSize = 36;
    static constexpr std::int32_t maxNamesLength = 0x4000000;

private:
    class Bytes;
    struct PageHeader {
        std::int32_t index = 0;
        std::int32_t type = 0;
        std::int32_t next = 0;
        std::uint8_t rowCount = 0;
        std::uint16_t freeSize = 0;
        std::uint16_t usedSize = 0;
    };

    bool readHeader(long long page, PageHeader& header);
    // The offsets of the page's present rows; the fault when its row table
    // does not hold together, else null.
    const char* readRowTable(long long page, const PageHeader& header, std::vector<std::uint16_t>& offsets);
    // Whether the page's used size holds more than its present rows take
    // (rows hidden by lowering the row count and the present flags): the
    // fault, else null. Only a page whose rows all lie in its own block is
    // measured, by the layout of its table's rows.
    const char* checkUsedSize(
        long long page, const PageHeader& header, const std::vector<std::uint16_t>& offsets) const;
    // The bytes of the row of `type` at `row` (file position), or -1 when
    // it cannot be told.
    qint64 rowSize(int type, qint64 row) const;
    // The bytes of the string at `position`, or -1.
    qint64 stringSize(qint64 position) const;
    // Where each of the page's rows ends: at the next row of the page, or
    // the row table for a row in the page's own block.
    std::vector<long long> rowEnds(
        long long page, const PageHeader& header, const std::vector<std::uint16_t>& offsets) const;
    // Whether `length` bytes at `position` lie inside the row being read
    // (every row read through the batched readers has its end); damaged if not.
    bool rowHolds(qint64 position, qint64 length);

    template <typename Row, typename ReadOne>
    void readRows(
        std::vector<Row>& out, std::int32_t first, std::int32_t count, PDBTypes type, bool limitNames, ReadOne readOne);
    PDBNamed readNamed(long long entry, int idOffset, int nameOffset);
    bool fileExists() const;
    // A damaged part seen: one warning per reader.
    void damaged(const char* what);

    std::map<int, std::vector<long long>> m_rowIndex;
    // Beside each index entry, the file position its row must end by.
    std::map<int, std::vector<long long>> m_rowEnds;
    // The end of the row a batched reader is reading; -1 outside one.
    qint64 m_rowEnd = -1;
    std::size_t m_indexedRows = 0;
    QString m_dbPath;
    QString m_rootPath;
    std::unique_ptr<Bytes> m_dbFile;
    bool m_validDB = false;
    bool m_warned = false;
    QString m_damage;
};
