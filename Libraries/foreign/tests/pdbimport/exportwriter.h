#pragma once
// Writes Rekordbox drive exports byte by byte for the tests, from the
// layout of the files: the database ("export.pdb": a header page, then
// table pages chained from page 2T+1) and the big-endian analysis files
// (".DAT"/".EXT" with their cue sections). Kept apart from the reader's code.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <map>
#include <vector>

namespace exportwriter
{

constexpr int kPage = 4096;

// Lengthens with zeros (QByteArray::resize leaves new bytes undefined).
inline void grow(QByteArray& bytes, int size)
{
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
}

inline void putU8(QByteArray& bytes, int at, std::uint8_t value)
{
    grow(bytes, at + 1);
    bytes[at] = static_cast<char>(value);
}
inline void putU16(QByteArray& bytes, int at, std::uint16_t value)
{
    grow(bytes, at + 2);
    qToLittleEndian(value, bytes.data() + at);
}
inline void putU32(QByteArray& bytes, int at, std::uint32_t value)
{
    grow(bytes, at + 4);
    qToLittleEndian(value, bytes.data() + at);
}

// A short 8-bit string: kind (length + 1) * 2 + 1, then the bytes.
inline QByteArray shortString(const QByteArray& text)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(((text.size() + 1) << 1) | 1));
    bytes.append(text);
    return bytes;
}
// A long string: kind 0x40 (8-bit) or 0x90 (UTF-16 little-endian), total length, a pad byte, the text.
inline QByteArray longString(const QString& text, bool utf16)
{
    QByteArray payload;
    if (utf16) {
        for (const QChar unit : text) {
            payload.append(static_cast<char>(unit.unicode() & 0xFF));
            payload.append(static_cast<char>(unit.unicode() >> 8));
        }
    } else {
        payload = text.toUtf8();
    }
    QByteArray bytes(4, '\0');
    bytes[0] = static_cast<char>(utf16 ? 0x90 : 0x40);
    qToLittleEndian(static_cast<std::uint16_t>(payload.size() + 4), bytes.data() + 1);
    return bytes + payload;
}
// The form a real export uses: short for short ASCII, else long.
inline QByteArray string(const QString& text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii && text.size() < 126)
        return shortString(text.toLatin1());
    return longString(text, !ascii);
}

struct Track {
    std::uint32_t id = 0;
    std::uint32_t sampleRate = 44100;
    std::uint32_t composerId = 0;
    std::uint32_t artistId = 0;
    std::uint32_t albumId = 0;
    std::uint32_t genreId = 0;
    std::uint32_t labelId = 0;
    std::uint32_t artworkId = 0;
    std::uint32_t keyId = 0;
    std::uint32_t tempo = 0;
    std::uint16_t year = 0;
    std::int16_t duration = 0;
    std::int8_t rating = 0;
    QString title;
    QString comment;
    QString filePath;
    QString fileName;
    QString analyzePath;
};

// A track row: the fixed 0x5E bytes, 21 string offsets, then the strings.
inline QByteArray trackRow(const Track& track)
{
    QByteArray row(0x5E + 2 * 21, '\0');
    putU32(row, 0x08, track.sampleRate);
    putU32(row, 0x0C, track.composerId);
    putU32(row, 0x1C, track.artworkId);
    putU32(row, 0x20, track.keyId);
    putU32(row, 0x28, track.labelId);
    putU32(row, 0x38, track.tempo);
    putU32(row, 0x3C, track.genreId);
    putU32(row, 0x40, track.albumId);
    putU32(row, 0x44, track.artistId);
    putU32(row, 0x48, track.id);
    putU16(row, 0x50, track.year);
    putU16(row, 0x54, static_cast<std::uint16_t>(track.duration));
    putU8(row, 0x59, static_cast<std::uint8_t>(track.rating));
    std::map<int, QString> texts { { 14, track.analyzePath }, { 16, track.comment }, { 17, track.title },
        { 19, track.fileName }, { 20, track.filePath } };
    const int empty = row.size();
    row.append(shortString({}));
    for (int slot = 0; slot < 21; ++slot) {
        const auto text = texts.find(slot);
        if (text == texts.end() || text->second.isEmpty()) {
            putU16(row, 0x5E + 2 * slot, static_cast<std::uint16_t>(empty));
            continue;
        }
        putU16(row, 0x5E + 2 * slot, static_cast<std::uint16_t>(row.size()));
        row.append(string(text->second));
    }
    return row;
}

// Genres, labels and artwork: id at 0, the string at 4.
inline QByteArray idStringRow(std::uint32_t id, const QString& text)
{
    QByteArray row(4, '\0');
    putU32(row, 0, id);
    return row + string(text);
}
inline QByteArray artistRow(std::uint32_t id, const QString& name)
{
    QByteArray row(10, '\0');
    putU32(row, 4, id);
    return row + string(name);
}
inline QByteArray albumRow(std::uint32_t id, const QString& name)
{
    QByteArray row(22, '\0');
    putU32(row, 12, id);
    return row + string(name);
}
inline QByteArray keyRow(std::uint32_t id, const QString& name)
{
    QByteArray row(8, '\0');
    putU32(row, 0, id);
    putU32(row, 4, id);
    return row + string(name);
}
inline QByteArray playlistRow(
    std::uint32_t id, std::uint32_t parentId, std::uint32_t sortOrder, bool folder, const QString& name)
{
    QByteArray row(20, '\0');
    putU32(row, 0, parentId);
    putU32(row, 8, sortOrder);
    putU32(row, 12, id);
    putU32(row, 16, folder ? 1 : 0);
    return row + string(name);
}
inline QByteArray playlistItemRow(std::uint32_t entryIndex, std::uint32_t trackId, std::uint32_t playlistId)
{
    QByteArray row(12, '\0');
    putU32(row, 0, entryIndex);
    putU32(row, 4, trackId);
    putU32(row, 8, playlistId);
    return row;
}

// A database: each table a chain of pages that starts with an empty page at
// 2T+1 and goes on with its data pages, appended after the first pages. A
// data page's rows lie after its header and, where they do not fit before
// its row table, in the blocks that follow it (row offsets reach 65535).
class Database
{
public:
    // Rows of one data page of the table.
    void addPage(int type, std::vector<QByteArray> rows) { m_tables[type].push_back(std::move(rows)); }

    QByteArray build(std::uint32_t counter) const
    {
        constexpr int kFirstPages = 2 * 13 + 2;
        QByteArray file(kFirstPages * kPage, '\0');
        putU32(file, 0, 0);
        putU32(file, 4, kPage);
        putU32(file, 20, counter);
        for (int type = 0; type <= 13; ++type) {
            const int first = 2 * type + 1;
            writeHeader(file, first, type, 0, 0, 0, kPage - 40);
        }
        for (const auto& [type, pages] : m_tables) {
            int previous = 2 * type + 1;
            for (const std::vector<QByteArray>& rows : pages) {
                const int page = file.size() / kPage;
                setNext(file, previous, page);
                appendDataPage(file, page, type, rows);
                previous = page;
            }
        }
        return file;
    }

    static void writeHeader(QByteArray& file, int page, int type, int next, int rowCount, int usedSize, int freeSize)
    {
        const int start = page * kPage;
        putU32(file, start + 4, static_cast<std::uint32_t>(page));
        putU32(file, start + 8, static_cast<std::uint32_t>(type));
        putU32(file, start + 12, static_cast<std::uint32_t>(next));
        putU8(file, start + 24, static_cast<std::uint8_t>(rowCount));
        putU16(file, start + 28, static_cast<std::uint16_t>(freeSize));
        putU16(file, start + 30, static_cast<std::uint16_t>(usedSize));
    }
    static void setNext(QByteArray& file, int page, int next)
    {
        putU32(file, page * kPage + 12, static_cast<std::uint32_t>(next));
    }

private:
    static void appendDataPage(QByteArray& file, int page, int type, const std::vector<QByteArray>& rows)
    {
        const int groups = (static_cast<int>(rows.size()) + 15) / 16;
        const int table = 36 * groups;
        const int start = page * kPage;
        QByteArray heap;
        std::vector<int> offsets;
        int position = 40;
        for (const QByteArray& row : rows) {
            if (position < kPage && position + row.size() > kPage - table)
                position = kPage;
            offsets.push_back(position - 40);
            grow(heap, position - 40);
            heap.append(row);
            position += row.size();
        }
        const int blocks = std::max(1, (position + kPage - 1) / kPage);
        grow(file, start + blocks * kPage);
        file.replace(start + 40, heap.size(), heap);
        const int used = std::min(static_cast<int>(heap.size()), kPage - 40 - table);
        writeHeader(
            file, page, type, 0, std::min<int>(static_cast<int>(rows.size()), 255), used, kPage - 40 - table - used);
        for (int g = 0; g < groups; ++g) {
            const int groupEnd = start + kPage - 36 * g;
            std::uint16_t flags = 0;
            for (int r = 0; r < 16 && g * 16 + r < static_cast<int>(rows.size()); ++r) {
                flags = static_cast<std::uint16_t>(flags | (1u << r));
                putU16(file, groupEnd - 6 - 2 * r, static_cast<std::uint16_t>(offsets[g * 16 + r]));
            }
            putU16(file, groupEnd - 4, flags);
        }
    }

    std::map<int, std::vector<std::vector<QByteArray>>> m_tables;
};

// ---- Analysis files (big-endian) ----------------------------------------

inline void putBe32(QByteArray& bytes, int at, std::uint32_t value)
{
    grow(bytes, at + 4);
    qToBigEndian(value, bytes.data() + at);
}

struct Cue {
    std::uint32_t hotCue = 0;
    bool loop = false;
    std::uint32_t position = 0;
    std::uint32_t loopEnd = 0;
    int colorId = 0;
    QString comment;
    // Alpha, red, green, blue of an extended entry.
    std::uint32_t argb = 0;
    // Writes this byte as the comment's length (the comment itself not written) when not -1.
    int rawCommentLength = -1;
};

inline QByteArray section(const char* tag, int headerLength, const QByteArray& body)
{
    QByteArray bytes(12, '\0');
    bytes.replace(0, 4, tag, 4);
    putBe32(bytes, 4, static_cast<std::uint32_t>(headerLength));
    putBe32(bytes, 8, static_cast<std::uint32_t>(12 + body.size()));
    return bytes + body;
}

inline QByteArray basicCueList(const std::vector<Cue>& cues)
{
    QByteArray entries;
    for (const Cue& cue : cues) {
        QByteArray body(0x38 - 12, '\0');
        putBe32(body, 0, cue.hotCue);
        body[28 - 12] = static_cast<char>(cue.loop ? 2 : 1);
        putBe32(body, 32 - 12, cue.position);
        putBe32(body, 36 - 12, cue.loop ? cue.loopEnd : 0xFFFFFFFF);
        entries += section("PCPT", 28, body);
    }
    QByteArray head(12, '\0');
    putBe32(head, 4, static_cast<std::uint32_t>(cues.size()));
    QByteArray list = section("PCOB", 24, head);
    putBe32(list, 8, static_cast<std::uint32_t>(list.size() + entries.size()));
    return list + entries;
}

inline QByteArray extendedCueList(const std::vector<Cue>& cues)
{
    QByteArray entries;
    for (const Cue& cue : cues) {
        QByteArray body(44 - 12, '\0');
        putBe32(body, 0, cue.hotCue);
        body[16 - 12] = static_cast<char>(cue.loop ? 2 : 1);
        putBe32(body, 20 - 12, cue.position);
        putBe32(body, 24 - 12, cue.loop ? cue.loopEnd : 0xFFFFFFFF);
        body[28 - 12] = static_cast<char>(cue.colorId);
        QByteArray comment;
        for (const QChar unit : cue.comment) {
            comment.append(static_cast<char>(unit.unicode() >> 8));
            comment.append(static_cast<char>(unit.unicode() & 0xFF));
        }
        if (!cue.comment.isEmpty())
            comment.append(2, '\0');
        body[43 - 12] = static_cast<char>(cue.rawCommentLength >= 0 ? cue.rawCommentLength : comment.size());
        if (cue.rawCommentLength < 0)
            body += comment;
        QByteArray colour(4, '\0');
        putBe32(colour, 0, cue.argb);
        body += colour;
        body += QByteArray(4, '\0');
        entries += section("PCP2", 16, body);
    }
    QByteArray head(8, '\0');
    putBe32(head, 4, static_cast<std::uint32_t>(cues.size()));
    QByteArray list = section("PCO2", 20, head);
    putBe32(list, 8, static_cast<std::uint32_t>(list.size() + entries.size()));
    return list + entries;
}

// A file: its tag, the offset of the first section (28), the sections.
inline QByteArray analysisFile(const QByteArray& sections)
{
    QByteArray bytes(28, '\0');
    bytes.replace(0, 4, "PMAI", 4);
    putBe32(bytes, 4, 28);
    putBe32(bytes, 8, static_cast<std::uint32_t>(28 + sections.size()));
    return bytes + sections;
}

} // namespace exportwriter
