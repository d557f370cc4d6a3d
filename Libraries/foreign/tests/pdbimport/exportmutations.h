#pragma once
// Damage done to a written export the way drives do it: a block of zeros
// where a page was, pages swapped, copied or moved (within a table and
// across tables), row counts and row offsets changed. Each mutation names
// its case; the reader must find every one damaged. The same files are the
// fuzz target's seeds ("damaged-<case>.pdb").

#include "exportwriter.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace exportmutations
{

namespace ew = exportwriter;

inline std::uint32_t u32At(const QByteArray& file, int at)
{
    return qFromLittleEndian<std::uint32_t>(file.constData() + at);
}

// The data pages of a table's chain, in chain order (the first, empty page left out).
inline std::vector<int> chain(const QByteArray& file, int type)
{
    std::vector<int> pages;
    int page = static_cast<int>(u32At(file, (2 * type + 1) * ew::kPage + 12));
    while (page > 0 && page * ew::kPage < file.size() && pages.size() < 1000) {
        pages.push_back(page);
        page = static_cast<int>(u32At(file, page * ew::kPage + 12));
    }
    return pages;
}

inline void zeroPage(QByteArray& file, int page)
{
    file.replace(page * ew::kPage, ew::kPage, QByteArray(ew::kPage, '\0'));
}

inline void swapPages(QByteArray& file, int a, int b)
{
    const QByteArray first = file.mid(a * ew::kPage, ew::kPage);
    file.replace(a * ew::kPage, ew::kPage, file.mid(b * ew::kPage, ew::kPage));
    file.replace(b * ew::kPage, ew::kPage, first);
}

// The offset field of row slot `slot` (group 0) of a page.
inline int slotAt(int page, int slot)
{
    return page * ew::kPage + ew::kPage - 6 - 2 * slot;
}

// Hides rows `from` to `to` (slots, inclusive) of a page: their present
// flags cleared and the row count lowered with them, so that the row table
// holds together and only the used size still counts their bytes.
inline void hideRows(QByteArray& file, int page, int from, int to)
{
    const int start = page * ew::kPage;
    for (int slot = from; slot <= to; ++slot) {
        const int flags = start + ew::kPage - 36 * (slot / 16) - 4;
        ew::putU16(file, flags,
            static_cast<std::uint16_t>(
                qFromLittleEndian<std::uint16_t>(file.constData() + flags) & ~(1u << (slot % 16))));
    }
    ew::putU8(
        file, start + 24, static_cast<std::uint8_t>(static_cast<std::uint8_t>(file[start + 24]) - (to - from + 1)));
}

struct Mutation {
    const char* name;
    void (*apply)(QByteArray& file);
};

// An export of three track pages of 20 rows, playlists over two pages and
// their entries, on which every mutation below finds its pages.
inline QByteArray sample(std::uint32_t counter)
{
    ew::Database database;
    for (int page = 0; page < 3; ++page) {
        std::vector<QByteArray> rows;
        for (int i = 1; i <= 20; ++i) {
            const auto id = static_cast<std::uint32_t>(page * 20 + i);
            ew::Track track;
            track.id = id;
            track.title = QStringLiteral("Title %1").arg(id);
            track.filePath = QStringLiteral("/Contents/M/%1.wav").arg(id);
            track.fileName = QStringLiteral("%1.wav").arg(id);
            track.artistId = 1;
            rows.push_back(ew::trackRow(track));
        }
        database.addPage(0, rows);
    }
    database.addPage(2, { ew::artistRow(1, "Artist") });
    for (int page = 0; page < 2; ++page) {
        std::vector<QByteArray> rows;
        for (int i = 1; i <= 3; ++i) {
            const auto id = static_cast<std::uint32_t>(page * 3 + i);
            rows.push_back(ew::playlistRow(id, 0, id, false, QStringLiteral("List %1").arg(id)));
        }
        database.addPage(7, rows);
    }
    std::vector<QByteArray> entries;
    for (std::uint32_t i = 1; i <= 30; ++i)
        entries.push_back(ew::playlistItemRow(i, i, 1 + i % 6));
    database.addPage(8, entries);
    return database.build(counter);
}

inline const std::vector<Mutation>& mutations()
{
    static const std::vector<Mutation> all {
        { "zeroed-middle-track-page", [](QByteArray& f) { zeroPage(f, chain(f, 0)[1]); } },
        { "zeroed-last-track-page", [](QByteArray& f) { zeroPage(f, chain(f, 0)[2]); } },
        { "zeroed-first-track-page", [](QByteArray& f) { zeroPage(f, 1); } },
        { "swapped-track-pages",
            [](QByteArray& f) {
                const std::vector<int> pages = chain(f, 0);
                swapPages(f, pages[0], pages[1]);
            } },
        { "track-page-swapped-with-a-playlist-page",
            [](QByteArray& f) { swapPages(f, chain(f, 0)[1], chain(f, 7)[0]); } },
        { "track-page-swapped-with-the-entries-page",
            [](QByteArray& f) { swapPages(f, chain(f, 0)[2], chain(f, 8)[0]); } },
        { "duplicated-track-page",
            [](QByteArray& f) {
                const std::vector<int> pages = chain(f, 0);
                f.replace(pages[2] * ew::kPage, ew::kPage, f.mid(pages[0] * ew::kPage, ew::kPage));
            } },
        { "duplicated-playlist-page",
            [](QByteArray& f) {
                const std::vector<int> pages = chain(f, 7);
                f.replace(pages[1] * ew::kPage, ew::kPage, f.mid(pages[0] * ew::kPage, ew::kPage));
            } },
        { "reordered-track-pages",
            [](QByteArray& f) {
                // The blocks moved round, the chain as it was.
                const std::vector<int> pages = chain(f, 0);
                swapPages(f, pages[0], pages[1]);
                swapPages(f, pages[1], pages[2]);
            } },
        { "row-count-zero", [](QByteArray& f) { ew::putU8(f, chain(f, 0)[1] * ew::kPage + 24, 0); } },
        { "row-count-lower", [](QByteArray& f) { ew::putU8(f, chain(f, 0)[1] * ew::kPage + 24, 5); } },
        { "row-count-higher", [](QByteArray& f) { ew::putU8(f, chain(f, 0)[0] * ew::kPage + 24, 200); } },
        { "entries-row-count-zero", [](QByteArray& f) { ew::putU8(f, chain(f, 8)[0] * ew::kPage + 24, 0); } },
        { "row-offset-into-the-row-table",
            [](QByteArray& f) { ew::putU16(f, slotAt(chain(f, 0)[1], 3), ew::kPage - 60); } },
        { "row-offset-repeated",
            [](QByteArray& f) {
                const int page = chain(f, 0)[1];
                ew::putU16(f, slotAt(page, 4), qFromLittleEndian<std::uint16_t>(f.constData() + slotAt(page, 3)));
            } },
        { "row-offset-shifted-forward",
            [](QByteArray& f) {
                const int at = slotAt(chain(f, 0)[0], 6);
                ew::putU16(f, at, static_cast<std::uint16_t>(qFromLittleEndian<std::uint16_t>(f.constData() + at) + 8));
            } },
        { "row-offset-shifted-back",
            [](QByteArray& f) {
                const int at = slotAt(chain(f, 0)[2], 9);
                ew::putU16(f, at, static_cast<std::uint16_t>(qFromLittleEndian<std::uint16_t>(f.constData() + at) - 2));
            } },
        { "entry-offset-shifted",
            [](QByteArray& f) {
                const int at = slotAt(chain(f, 8)[0], 2);
                ew::putU16(f, at, static_cast<std::uint16_t>(qFromLittleEndian<std::uint16_t>(f.constData() + at) + 4));
            } },
        { "row-offset-past-the-file", [](QByteArray& f) { ew::putU16(f, slotAt(chain(f, 0)[2], 0), 0xFFF0); } },
        { "chain-cut-at-the-first-track-page",
            [](QByteArray& f) { ew::putU32(f, chain(f, 0)[0] * ew::kPage + 12, 0); } },
        { "last-track-rows-hidden", [](QByteArray& f) { hideRows(f, chain(f, 0)[1], 15, 19); } },
        { "middle-track-row-hidden", [](QByteArray& f) { hideRows(f, chain(f, 0)[0], 7, 7); } },
        { "last-entries-hidden", [](QByteArray& f) { hideRows(f, chain(f, 8)[0], 25, 29); } },
        { "last-playlist-hidden", [](QByteArray& f) { hideRows(f, chain(f, 7)[1], 2, 2); } },
    };
    return all;
}

} // namespace exportmutations
