#pragma once
// One library's tracks in memory, for the track search, column filters,
// distinct values and totals without SQL: per track the texts the search
// compares (folded as it folds them, casefolding.h), and the values the
// orderings, filters and sums read, in flat arrays.
//
// Design notes:
// - A snapshot is read from the library once and never changes; an update
//   makes a new snapshot from the old one (its kept rows copied in blocks)
//   and the re-read rows, so readers keep theirs while it is built.
// - Every text is what SQL makes with the expressions the search itself
//   uses (numbers, the length as minutes:seconds, rounded tempo, dates in
//   the shown format), so both compare the same texts. Rows are read in
//   place from SQLite's statements; lengths, dates and times are made here
//   where SQLite's making is plain (see the .cpp), by SQL otherwise.
// - The searched texts of a track lie in one arena, each as a column byte,
//   the text and a zero byte: a word is found with one scan over the arena,
//   and a hit is kept when it lies inside one text of a column the word may
//   match. Texts are cut at their first zero byte, as LIKE reads them.
// - What the snapshot cannot answer exactly (an ordering by a date, a list
//   position or a flag, a filter on another column, values that are not of
//   their column's kind) is refused with Unsupported, and the caller asks SQL.

#include "librarian/columnvalue.h"
#include "librarian/errorcode.h"
#include "librarian/facade/filtervalues.h"
#include "librarian/tracks/trackcolumn.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace librarian
{

class Database;
class DatabaseConnectionInterface;
class DisplaySettings;
class ValueBase;
class TrackSearchIndexTable;

class TrackSearchIndex
{
public:
    // The display settings the texts were made with.
    struct Settings {
        unsigned long tempoDecimals = 0;
        std::string dateFormat;
        std::string timeFormat;
        bool operator==(const Settings& other) const
        {
            return tempoDecimals == other.tempoDecimals && dateFormat == other.dateFormat
                && timeFormat == other.timeFormat;
        }
        bool operator!=(const Settings& other) const { return !(*this == other); }
    };
    static Settings settingsOf(const DisplaySettings* settings);

    // The refusal of a query the snapshot cannot answer exactly.
    static constexpr EErrorCode Unsupported = UnsupportedValueType;

    // Reads every track of the library. `cancelled` is looked at now and
    // then: Interrupted when it became true.
    static EErrorCode build(DatabaseConnectionInterface& connection, Database& database, const Settings& settings,
        const std::atomic<bool>* cancelled, std::shared_ptr<const TrackSearchIndex>& out);
    // This snapshot with the rows of `changed` read again (added when new),
    // and those of `removed` (and changed rows that are gone) left out.
    EErrorCode withRows(DatabaseConnectionInterface& connection, Database& database,
        const std::vector<long long>& changed, const std::vector<long long>& removed,
        std::shared_ptr<const TrackSearchIndex>& out) const;

    TrackSearchIndex();
    ~TrackSearchIndex();
    TrackSearchIndex(const TrackSearchIndex&) = delete;
    TrackSearchIndex& operator=(const TrackSearchIndex&) = delete;

    const Settings& settings() const { return _settings; }
    std::size_t size() const { return _rowIds.size(); }
    long long rowId(std::uint32_t position) const { return _rowIds[position]; }
    long long universalId(std::uint32_t position) const { return _universalIds[position]; }
    // The position of a universal id; false when it is not a track here.
    bool positionOf(long long universalId, std::uint32_t& position) const;
    // The universal ids of its tracks lie in [first, end) (none: first == end).
    long long firstUniversalId() const { return _firstUniversal; }
    long long endUniversalId() const { return _firstUniversal + static_cast<long long>(_positionOfUniversal.size()); }
    // The position of a track row; false when it is not a track here.
    bool positionOfRow(long long rowId, std::uint32_t& position) const;
    // Whether texts sort, filter and give distinct values here (no text was
    // too long for the snapshot).
    bool textsExact() const { return _textsExact; }
    // Bytes held by the arrays.
    std::size_t memoryBytes() const;
    // How many ordering and distinct-value tables were made so far (each is
    // a full pass over a text column).
    std::size_t tablesMade() const;

    // --- Queries (positions ascend, as the row ids do) ---------------------

    struct Query {
        std::vector<std::string> words;
        // The search columns left out (as the librarian names them).
        const std::vector<ValueBase*>* excluded = nullptr;
        // The key notation shown, when one is chosen.
        bool withKeyNotation = false;
        int keyNotation = 0;
        bool keepExternal = false;
        // Only these positions when set (ascending).
        const std::vector<std::uint32_t>* within = nullptr;
        const FilterValues* filters = nullptr;
        // Rounded as the filter compares them, per filter column.
        const std::map<ETrackColumn, std::vector<double>>* roundedTempi = nullptr;
    };
    // The positions of the tracks that hold every word in a searched column
    // and pass the filters. NoSearchCondition when words were given and no
    // column could hold any of them.
    EErrorCode search(const Query& query, std::vector<std::uint32_t>& positions) const;

    // An ordering column as the snapshot sorts it.
    struct SortColumn {
        int slot = -1;
        bool descending = false;
    };
    // Unsupported for a column the snapshot does not sort by.
    static EErrorCode sortColumnOf(const ValueBase& column, int& slot);
    // Leaves out the positions the ordering's joins leave out (no row of a
    // sorted attribute) and sorts the others by the columns (ties keep the
    // position order).
    void order(std::vector<std::uint32_t>& positions, const std::vector<SortColumn>& columns) const;
    // The same, asking `interrupted` now and then while it sorts: false,
    // with the positions in no particular order, once it said so.
    [[nodiscard]] bool order(std::vector<std::uint32_t>& positions, const std::vector<SortColumn>& columns,
        const std::function<bool()>& interrupted) const;
    // Compares two tracks (of this and another snapshot) by the columns.
    int compare(std::uint32_t position, const TrackSearchIndex& other, std::uint32_t otherPosition,
        const std::vector<SortColumn>& columns) const;

    // One column's values over the positions with their sort keys, as the
    // distinct-values query reads them. Unsupported for other columns.
    struct Value {
        ColumnValue value;
        ColumnValue sortKey;
    };
    EErrorCode values(ETrackColumn column, const std::vector<std::uint32_t>& positions, std::vector<Value>& out) const;
    // Sums of file bytes and length over the positions: blank parts when no
    // track has a value. Unsupported when a stored value is no integer.
    EErrorCode sums(const std::vector<std::uint32_t>& positions, ColumnValue& fileBytes, ColumnValue& length) const;

    // The number of search columns (for tests).
    static std::size_t searchColumnCount();

private:
    class Builder;

    // Search texts: arena, and per position its range.
    std::string _arena;
    std::vector<std::uint32_t> _trackStart;
    // How often each byte occurs in the arena: a word is looked for by its
    // rarest byte.
    std::vector<std::uint32_t> _byteCounts;

    std::vector<long long> _rowIds;
    std::vector<long long> _universalIds;
    std::vector<std::uint8_t> _external;
    // Universal id - _firstUniversal -> position + 1 (0: none).
    long long _firstUniversal = 0;
    std::vector<std::uint32_t> _positionOfUniversal;

    // Stored sort and filter values, one column each (see the .cpp).
    struct TextColumn {
        std::string arena;
        // Per position: offset into arena, or kAbsent / kNull.
        std::vector<std::uint32_t> start;
        // Longer texts make the snapshot leave orderings, filters and
        // distinct values of texts to SQL.
        std::vector<std::uint16_t> length;
    };
    struct NumberColumn {
        // The integer, or a real's bits.
        std::vector<long long> integer;
        // 0 absent (no attribute row), 1 NULL, 2 integer, 3 real.
        std::vector<std::uint8_t> kind;
        double real(std::size_t position) const
        {
            double value = 0;
            static_assert(sizeof value == sizeof(long long));
            std::memcpy(&value, &integer[position], sizeof value);
            return value;
        }
    };
    std::vector<TextColumn> _texts;
    std::vector<NumberColumn> _numbers;
    // Values of a kind the snapshot does not compare exactly were seen.
    bool _numbersExact = true;
    bool _textsExact = true;

    Settings _settings;

    // Tables made from a text column when first needed: each position's
    // rank (for orderings) or the number of its distinct text (for
    // values). Entries are 16 bits while the value count allows; together
    // the tables of a snapshot hold at most kTableBytesPerTrack bytes a
    // track, the least recently used dropped first (a caller keeps its own
    // reference while it reads one).
    static constexpr std::size_t kTableBytesPerTrack = 8;
    using Table = TrackSearchIndexTable;
    enum class TableKind { Ranks, Distinct };
    struct CachedTable {
        TableKind kind = TableKind::Ranks;
        int slot = -1;
        std::uint64_t lastUse = 0;
        std::shared_ptr<const Table> table;
    };
    mutable std::mutex _tableMutex;
    mutable std::vector<CachedTable> _tables;
    mutable std::uint64_t _tableUses = 0;
    mutable std::size_t _tablesMade = 0;
    std::shared_ptr<const Table> table(TableKind kind, int slot) const;
    Table makeRanks(int slot) const;
    Table makeDistinct(int slot) const;
};

} // namespace librarian
