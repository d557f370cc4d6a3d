#include "librarian/tracks/tracksearchindex.h"

#include "librarian/casefolding.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchhelper.h"

#include "ulvo/key.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace librarian
{

namespace
{

constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
constexpr std::uint32_t kNull = 0xFFFFFFFE;
constexpr std::uint8_t kNumberAbsent = 0;
constexpr std::uint8_t kNumberNull = 1;
constexpr std::uint8_t kNumberInteger = 2;
constexpr std::uint8_t kNumberReal = 3;

// Rows named in one statement when only some are read.
constexpr std::size_t kRowsPerStatement = 500;
// Longer words are left to SQL (its pattern length limit).
constexpr std::size_t kLongestWord = 1000;

enum class Source { Own, MetaDataText, MetaDataInteger };

int categoryOf(const ValueBase& column)
{
    const ColumnValue category = column.getCategoryAsVariant();
    if (const int* number = std::get_if<int>(&category))
        return *number;
    return -1;
}

Source sourceOf(const ValueBase& column)
{
    if (!column.isReference())
        return Source::Own;
    return column.getReferenceTableName() == MetaDataInteger::kTableName ? Source::MetaDataInteger
                                                                         : Source::MetaDataText;
}

// A searched column: how its text is made and which words it can hold.
struct SearchColumn {
    const ValueBase* column = nullptr;
    Source source = Source::Own;
    int category = -1;
    // The characters its texts are made of; empty for any.
    enum class Characters { Any, Number, Length, Date, Time } characters = Characters::Any;
    bool key = false;
    // Own columns: the SQL expression of its text.
    std::string expression;
    // Stored number slot (MetaDataInteger categories compared exactly).
    int number = -1;
};

struct StoredText {
    const ValueBase* column = nullptr;
    Source source = Source::Own;
    int category = -1;
};

struct StoredNumber {
    const ValueBase* column = nullptr;
    Source source = Source::Own;
    int category = -1;
    // Own columns: the SQL expression.
    std::string expression;
};

// The columns of the template track, once.
class Catalogue
{
public:
    static const Catalogue& get()
    {
        static const Catalogue catalogue;
        return catalogue;
    }

    Track track;
    std::vector<SearchColumn> search;
    std::vector<StoredText> texts;
    std::vector<StoredNumber> numbers;
    // Number slots of a few own values.
    int fileBytes = -1;
    int length = -1;
    int tempoSort = -1;
    int tempoRounded = -1;

    // Columns are the same column when they name the same table column
    // (and category): the caller's track is not the template.
    static bool same(const ValueBase* a, const ValueBase* b)
    {
        if (a == b)
            return true;
        if (!a || !b || a->isReference() != b->isReference())
            return false;
        if (!a->isReference())
            return a->getTableName() == b->getTableName() && a->getColumnName() == b->getColumnName();
        return a->getReferenceTableName() == b->getReferenceTableName()
            && a->getReferenceColumnNameValue() == b->getReferenceColumnNameValue()
            && a->getCategoryAsVariant() == b->getCategoryAsVariant();
    }
    int searchSlotOf(const ValueBase* column) const
    {
        for (std::size_t i = 0; i < search.size(); ++i)
            if (same(search[i].column, column))
                return static_cast<int>(i);
        return -1;
    }
    int textSlotOf(const ValueBase* column) const
    {
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (same(texts[i].column, column))
                return static_cast<int>(i);
        return -1;
    }
    int numberSlotOf(const ValueBase* column, Source source) const
    {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (same(numbers[i].column, column) && numbers[i].source == source)
                return static_cast<int>(i);
        return -1;
    }

private:
    Catalogue()
    {
        for (const ValueBase* column : track.columns()) {
            const Source source = sourceOf(*column);
            // Searchable columns only (and the sums' file size): orderings
            // by others are left to SQL.
            const bool kept = column->isSearchable() || column->getColumnName() == Track::kColumnNameFileBytes
                || column->getColumnName() == Track::kColumnNameId;
            if (!kept)
                continue;
            if (source == Source::MetaDataText && column->getValueType() == Text)
                texts.push_back({ column, source, categoryOf(*column) });
            if (source == Source::MetaDataInteger && !column->isDateReference() && !column->isTimeReference()
                && (column->getValueType() == Integer || column->getValueType() == Integer64))
                numbers.push_back({ column, source, categoryOf(*column), {} });
            if (source == Source::Own && column->getColumnName() == Track::kColumnNameFilename)
                texts.push_back({ column, source, -1 });
            if (source == Source::Own && column->isNumerical() && column->getValueType() != Double
                && column->getValueType() != Float)
                numbers.push_back({ column, source, -1, "t." + column->getColumnName() });
        }
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i].source != Source::Own)
                continue;
            if (numbers[i].column->getColumnName() == Track::kColumnNameFileBytes)
                fileBytes = static_cast<int>(i);
            if (numbers[i].column->getColumnName() == Track::kColumnNameLength)
                length = static_cast<int>(i);
        }
        const ValueBase* tempo = track.retrieveValueBaseForColumn(TrackColumnBpmAnalyzed);
        tempoSort = static_cast<int>(numbers.size());
        numbers.push_back({ tempo, Source::Own, -1,
            "COALESCE(t." + Track::kColumnNameBpmAnalyzed + ",t." + Track::kColumnNameBpm + ")" });
        tempoRounded = static_cast<int>(numbers.size());
        // The expression depends on the decimals: made when reading.
        numbers.push_back({ tempo, Source::Own, -1, "round" });

        for (const ValueBase* column : TrackSearchHelper::findNonReferencedColumnsToSearch(track, {})) {
            SearchColumn searched;
            searched.column = column;
            searched.source = Source::Own;
            const std::string& name = column->getColumnName();
            const bool isLength = name == Track::kColumnNameLength;
            if (column->isNumerical())
                searched.characters = isLength ? SearchColumn::Characters::Length : SearchColumn::Characters::Number;
            if (name == Track::kColumnNameBpmAnalyzed)
                searched.expression = "round";
            else if (isLength)
                searched.expression = "strftime('%M:%S', CAST(MAX(1,t." + name + ")/86400.0 AS DATATIME))";
            else
                searched.expression = "t." + name;
            search.push_back(searched);
        }
        for (const auto& [table, columns] : TrackSearchHelper::organiseReferencedColumnsToSearch(track, {})) {
            for (const ValueBase* column : columns) {
                SearchColumn searched;
                searched.column = column;
                searched.source = sourceOf(*column);
                searched.category = categoryOf(*column);
                searched.key = searched.source == Source::MetaDataInteger && searched.category == MetaDataIntegerKey;
                if (column->isDateReference())
                    searched.characters = SearchColumn::Characters::Date;
                else if (column->isTimeReference())
                    searched.characters = SearchColumn::Characters::Time;
                else if (column->isNumerical())
                    searched.characters = SearchColumn::Characters::Number;
                if (searched.source == Source::MetaDataInteger)
                    searched.number = numberSlotOf(column, Source::MetaDataInteger);
                // Another table would need its own reading.
                if (table.first != MetaData::kTableName && table.first != MetaDataInteger::kTableName)
                    continue;
                search.push_back(searched);
            }
        }
    }
};

std::string roundedTempoExpression(unsigned long decimals)
{
    return "round( t." + Track::kColumnNameBpmAnalyzed + " , " + std::to_string(decimals) + " )";
}

std::string searchTempoExpression(unsigned long decimals)
{
    const std::string expression = "t." + Track::kColumnNameBpmAnalyzed;
    return decimals == 0 ? "cast(round(" + expression + ", 0) AS int)"
                         : "round(" + expression + ", " + std::to_string(decimals) + ")";
}

std::string idList(const std::vector<long long>& ids, std::size_t first, std::size_t last)
{
    std::string text;
    for (std::size_t i = first; i < last; ++i)
        text += (i == first ? "" : ", ") + std::to_string(ids[i]);
    return text;
}

// Texts of one column while a snapshot is read: an arena and per row its
// range.
struct TextArray {
    std::string arena;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> length;

    void resize(std::size_t rows)
    {
        start.assign(rows, kAbsent);
        length.assign(rows, 0);
    }
    void set(std::size_t row, const ColumnValue& value)
    {
        if (const std::string* text = std::get_if<std::string>(&value)) {
            start[row] = static_cast<std::uint32_t>(arena.size());
            length[row] = static_cast<std::uint32_t>(text->size());
            arena += *text;
        } else {
            start[row] = kNull;
        }
    }
    std::optional<std::string_view> get(std::size_t row) const
    {
        if (start[row] >= kNull)
            return std::nullopt;
        return std::string_view(arena).substr(start[row], length[row]);
    }
};

char upperAscii(char byte)
{
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// SQLite's UPPER (ASCII letters only), compared bytewise.
int compareUpper(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(upperAscii(a[i]));
        const auto y = static_cast<unsigned char>(upperAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& byte : out)
        byte = upperAscii(byte);
    return out;
}

// A word as SQLite's numeric affinity reads it (the search compares an
// integer column with the typed word): an integer, a real, or neither.
struct Numeric {
    enum { None, Integer, Real } kind = None;
    long long integer = 0;
    double real = 0;
};

Numeric numericAffinity(const std::string& word)
{
    Numeric result;
    std::size_t begin = 0;
    std::size_t end = word.size();
    while (begin < end && word[begin] == ' ')
        ++begin;
    while (end > begin && word[end - 1] == ' ')
        --end;
    const std::string text = word.substr(begin, end - begin);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        ++i;
        ++digits;
    }
    bool integral = true;
    if (i < text.size() && text[i] == '.') {
        integral = false;
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return result;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return result;
    }
    if (i != text.size())
        return result;
    if (integral) {
        errno = 0;
        char* stop = nullptr;
        const long long value = std::strtoll(text.c_str(), &stop, 10);
        if (errno == 0 && stop == text.c_str() + text.size()) {
            result.kind = Numeric::Integer;
            result.integer = value;
            return result;
        }
    }
    result.kind = Numeric::Real;
    result.real = std::strtod(text.c_str(), nullptr);
    return result;
}

bool equalsNumeric(long long value, const Numeric& wanted)
{
    if (wanted.kind == Numeric::Integer)
        return value == wanted.integer;
    if (wanted.kind == Numeric::Real)
        return static_cast<long double>(value) == static_cast<long double>(wanted.real);
    return false;
}

bool wellFormed(std::string_view text)
{
    const char* position = text.data();
    const char* const end = position + text.size();
    while (position < end) {
        const char32_t character = casefolding::decode(position, end);
        if (character >= 0xDC80 && character <= 0xDCFF)
            return false;
    }
    return true;
}

std::u32string characters(std::string_view text)
{
    std::u32string out;
    const char* position = text.data();
    const char* const end = position + text.size();
    while (position < end)
        out += casefolding::decode(position, end);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

class TrackSearchIndex::Builder
{
public:
    Builder(DatabaseConnectionInterface& connection, Database& database, const Settings& settings,
        const std::atomic<bool>* cancelled)
        : _connection(connection)
        , _database(database)
        , _settings(settings)
        , _cancelled(cancelled)
        , _catalogue(Catalogue::get())
    {
    }

    // Reads the rows (all when `ids` is null).
    EErrorCode read(const std::vector<long long>* ids)
    {
        if (!ids)
            return readPart(nullptr);
        for (std::size_t first = 0; first < ids->size(); first += kRowsPerStatement) {
            const std::string list = idList(*ids, first, std::min(ids->size(), first + kRowsPerStatement));
            if (const EErrorCode result = readPart(&list); result != Ok)
                return result;
        }
        return Ok;
    }

    // Appends the rows read to `out` after the kept rows of `old`.
    void finish(const TrackSearchIndex* old, const std::vector<long long>& dropped, TrackSearchIndex& out)
    {
        const Catalogue& catalogue = _catalogue;
        out._settings = _settings;
        out._texts.assign(catalogue.texts.size(), {});
        out._numbers.assign(catalogue.numbers.size(), {});
        out._numbersExact = _numbersExact && (!old || old->_numbersExact);
        out._textsExact = !old || old->_textsExact;

        // Rows: kept old ones and new ones, by row id.
        struct Row {
            long long id;
            const TrackSearchIndex* from;
            std::size_t position;
        };
        std::vector<Row> rows;
        std::vector<long long> replaced(_rowIds);
        replaced.insert(replaced.end(), dropped.begin(), dropped.end());
        std::sort(replaced.begin(), replaced.end());
        if (old)
            for (std::size_t i = 0; i < old->_rowIds.size(); ++i)
                if (!std::binary_search(replaced.begin(), replaced.end(), old->_rowIds[i]))
                    rows.push_back({ old->_rowIds[i], old, i });
        for (std::size_t i = 0; i < _rowIds.size(); ++i)
            rows.push_back({ _rowIds[i], nullptr, i });
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });

        const std::size_t count = rows.size();
        out._rowIds.reserve(count);
        out._universalIds.reserve(count);
        out._external.reserve(count);
        out._trackStart.reserve(count + 1);
        for (auto& text : out._texts) {
            text.start.reserve(count);
            text.length.reserve(count);
        }
        for (auto& number : out._numbers) {
            number.kind.reserve(count);
            number.integer.reserve(count);
        }
        for (const Row& row : rows) {
            out._rowIds.push_back(row.id);
            out._trackStart.push_back(static_cast<std::uint32_t>(out._arena.size()));
            if (row.from) {
                const TrackSearchIndex& from = *row.from;
                out._universalIds.push_back(from._universalIds[row.position]);
                out._external.push_back(from._external[row.position]);
                out._arena.append(from._arena, from._trackStart[row.position],
                    from._trackStart[row.position + 1] - from._trackStart[row.position]);
                for (std::size_t c = 0; c < out._texts.size(); ++c)
                    appendText(out._texts[c], from._texts[c], row.position);
                for (std::size_t c = 0; c < out._numbers.size(); ++c)
                    appendNumber(out._numbers[c], from._numbers[c], row.position);
                continue;
            }
            out._universalIds.push_back(_database.convertIdToUniversalId(row.id));
            out._external.push_back(_external[row.position]);
            for (std::size_t slot = 0; slot < _search.size(); ++slot) {
                const std::optional<std::string_view> text = _search[slot].get(row.position);
                if (!text)
                    continue;
                out._arena += static_cast<char>(slot + 1);
                out._arena += casefolding::fold(*text);
                out._arena += '\0';
            }
            for (std::size_t c = 0; c < out._texts.size(); ++c) {
                TextColumn& text = out._texts[c];
                const std::uint32_t start = _texts[c].start[row.position];
                if (start >= kNull) {
                    text.start.push_back(start);
                    text.length.push_back(0);
                } else {
                    const std::uint32_t length = _texts[c].length[row.position];
                    if (length > 0xFFFF)
                        out._textsExact = false;
                    text.start.push_back(static_cast<std::uint32_t>(text.arena.size()));
                    text.length.push_back(static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF)));
                    text.arena.append(_texts[c].arena, start, std::min<std::uint32_t>(length, 0xFFFF));
                }
            }
            for (std::size_t c = 0; c < out._numbers.size(); ++c)
                appendNumber(out._numbers[c], _numbers[c], row.position);
        }
        out._trackStart.push_back(static_cast<std::uint32_t>(out._arena.size()));
        out._arena.shrink_to_fit();
        out._byteCounts.assign(256, 0);
        for (const char byte : out._arena)
            ++out._byteCounts[static_cast<unsigned char>(byte)];
        for (auto& text : out._texts)
            text.arena.shrink_to_fit();

        if (!out._universalIds.empty()) {
            const auto [low, high] = std::minmax_element(out._universalIds.begin(), out._universalIds.end());
            out._firstUniversal = *low;
            out._positionOfUniversal.assign(static_cast<std::size_t>(*high - *low + 1), 0);
            for (std::size_t i = 0; i < out._universalIds.size(); ++i)
                if (out._universalIds[i] >= 0)
                    out._positionOfUniversal[static_cast<std::size_t>(out._universalIds[i] - *low)]
                        = static_cast<std::uint32_t>(i + 1);
        }
    }

private:
    static void appendText(TextColumn& to, const TextColumn& from, std::size_t position)
    {
        const std::uint32_t start = from.start[position];
        if (start >= kNull) {
            to.start.push_back(start);
            to.length.push_back(0);
            return;
        }
        to.start.push_back(static_cast<std::uint32_t>(to.arena.size()));
        to.length.push_back(from.length[position]);
        to.arena.append(from.arena, start, from.length[position]);
    }
    static void appendNumber(NumberColumn& to, const NumberColumn& from, std::size_t position)
    {
        to.kind.push_back(from.kind[position]);
        to.integer.push_back(from.integer[position]);
    }

    bool cancelled() const { return _cancelled && *_cancelled; }

    EErrorCode prepare(const std::string& sql, std::shared_ptr<StatementInterface>& statement)
    {
        const EErrorCode result = _connection.prepareStatement(sql, statement);
        return result == Ok && !statement ? NoStatement : result;
    }

    std::size_t addRow(long long id)
    {
        _rowIds.push_back(id);
        _external.push_back(0);
        for (auto& text : _search) {
            text.start.push_back(kAbsent);
            text.length.push_back(0);
        }
        for (auto& text : _texts) {
            text.start.push_back(kAbsent);
            text.length.push_back(0);
        }
        for (auto& number : _numbers) {
            number.kind.push_back(kNumberAbsent);
            number.integer.push_back(0);
        }
        return _rowIds.size() - 1;
    }

    void setNumber(std::size_t slot, std::size_t row, StatementInterface& statement, int column)
    {
        ColumnValue integer;
        ColumnValue real;
        ColumnValue text;
        if (statement.getResult(Integer64, column, integer) != Ok || statement.getResult(Double, column, real) != Ok
            || statement.getResult(Text, column, text) != Ok) {
            _numbersExact = false;
            return;
        }
        NumberColumn& number = _numbers[slot];
        if (isBlank(integer)) {
            number.kind[row] = kNumberNull;
            return;
        }
        const long long whole = std::get<long long>(integer);
        const double value = std::get<double>(real);
        number.integer[row] = whole;
        const std::string* written = std::get_if<std::string>(&text);
        if (written && *written == std::to_string(whole)) {
            number.kind[row] = kNumberInteger;
            return;
        }
        std::memcpy(&number.integer[row], &value, sizeof value);
        number.kind[row] = kNumberReal;
        // A real or a text in an integer column is not compared exactly here.
        const bool tempo = slot == static_cast<std::size_t>(_catalogue.tempoSort)
            || slot == static_cast<std::size_t>(_catalogue.tempoRounded);
        if (!tempo || !std::holds_alternative<double>(real))
            _numbersExact = _numbersExact && tempo;
    }

    std::size_t rowOf(long long id) const
    {
        const auto found
            = std::lower_bound(_rowIdsSorted.begin(), _rowIdsSorted.end(), std::make_pair(id, std::size_t(0)));
        if (found == _rowIdsSorted.end() || found->first != id)
            return static_cast<std::size_t>(-1);
        return found->second;
    }

    EErrorCode readPart(const std::string* ids)
    {
        const Catalogue& catalogue = _catalogue;
        if (_search.empty()) {
            _search.resize(catalogue.search.size());
            _texts.resize(catalogue.texts.size());
            _numbers.resize(catalogue.numbers.size());
        }
        const std::size_t firstRow = _rowIds.size();
        // Own columns.
        std::string sql = "SELECT t." + Track::kColumnNameId + ", t." + Track::kColumnNameIsExternalTrack;
        std::vector<std::size_t> ownSearch;
        for (std::size_t slot = 0; slot < catalogue.search.size(); ++slot) {
            const SearchColumn& column = catalogue.search[slot];
            if (column.source != Source::Own)
                continue;
            ownSearch.push_back(slot);
            sql += ", "
                + (column.expression == "round" ? searchTempoExpression(_settings.tempoDecimals) : column.expression);
        }
        std::vector<std::size_t> ownNumbers;
        for (std::size_t slot = 0; slot < catalogue.numbers.size(); ++slot) {
            const StoredNumber& column = catalogue.numbers[slot];
            if (column.source != Source::Own)
                continue;
            ownNumbers.push_back(slot);
            sql += ", "
                + (column.expression == "round" ? roundedTempoExpression(_settings.tempoDecimals) : column.expression);
        }
        std::vector<std::size_t> ownTexts;
        for (std::size_t slot = 0; slot < catalogue.texts.size(); ++slot) {
            if (catalogue.texts[slot].source != Source::Own)
                continue;
            ownTexts.push_back(slot);
            sql += ", t." + catalogue.texts[slot].column->getColumnName();
        }
        sql += " FROM " + Track::kTableName + " t";
        if (ids)
            sql += " WHERE t." + Track::kColumnNameId + " IN (" + *ids + ")";
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = prepare(sql, statement);
        if (result != Ok)
            return result;
        while ((result = statement->executeForNextResult()) == Ok) {
            if ((_rowIds.size() & 1023) == 0 && cancelled())
                return Interrupted;
            long long id = 0;
            ColumnValue external;
            result = statement->getResult(0, id);
            if (result == Ok)
                result = statement->getResult(Integer64, 1, external);
            if (result != Ok)
                return result;
            const std::size_t row = addRow(id);
            const long long* flag = std::get_if<long long>(&external);
            _external[row] = flag && *flag == 0 ? 0 : 1;
            int column = 2;
            for (const std::size_t slot : ownSearch) {
                ColumnValue value;
                if ((result = statement->getResult(Text, column++, value)) != Ok)
                    return result;
                _search[slot].set(row, value);
            }
            for (const std::size_t slot : ownNumbers)
                setNumber(slot, row, *statement, column++);
            for (const std::size_t slot : ownTexts) {
                ColumnValue value;
                if ((result = statement->getResult(Text, column++, value)) != Ok)
                    return result;
                _texts[slot].set(row, value);
            }
        }
        if (result != NoMoreRows)
            return result;

        _rowIdsSorted.clear();
        for (std::size_t row = 0; row < _rowIds.size(); ++row)
            _rowIdsSorted.emplace_back(_rowIds[row], row);
        std::sort(_rowIdsSorted.begin(), _rowIdsSorted.end());
        if (_rowIds.size() == firstRow)
            return Ok;
        if ((result = readAttributes(ids, true)) != Ok)
            return result;
        return readAttributes(ids, false);
    }

    // The rows of MetaData (texts) or MetaDataInteger.
    EErrorCode readAttributes(const std::string* ids, bool texts)
    {
        const Catalogue& catalogue = _catalogue;
        const Source source = texts ? Source::MetaDataText : Source::MetaDataInteger;
        std::set<int> categories;
        for (const SearchColumn& column : catalogue.search)
            if (column.source == source)
                categories.insert(column.category);
        for (const StoredText& column : catalogue.texts)
            if (column.source == source)
                categories.insert(column.category);
        for (const StoredNumber& column : catalogue.numbers)
            if (column.source == source)
                categories.insert(column.category);
        if (categories.empty())
            return Ok;
        const std::string& table = texts ? MetaData::kTableName : MetaDataInteger::kTableName;
        const std::string value = texts ? "m." + std::string("text") : "m." + MetaDataInteger::kColumnNameValue;
        std::string sql = "SELECT m.id, m.type, " + value;
        std::vector<ColumnValue> bound;
        if (!texts) {
            // Dates and times as the search shows them.
            std::string dates;
            std::string times;
            for (const SearchColumn& column : catalogue.search) {
                if (column.source != source)
                    continue;
                if (column.characters == SearchColumn::Characters::Date)
                    dates += (dates.empty() ? "" : ", ") + std::to_string(column.category);
                if (column.characters == SearchColumn::Characters::Time)
                    times += (times.empty() ? "" : ", ") + std::to_string(column.category);
            }
            sql += ", CASE";
            if (!dates.empty()) {
                sql += " WHEN m.type IN (" + dates + ") THEN strftime( ? , datetime(" + value
                    + ", 'unixepoch', 'localtime'))";
                bound.emplace_back(_settings.dateFormat);
            }
            if (!times.empty()) {
                sql += " WHEN m.type IN (" + times + ") THEN strftime( ? , datetime(" + value
                    + ", 'unixepoch', 'localtime'))";
                bound.emplace_back(_settings.timeFormat);
            }
            sql += " ELSE " + value + " END";
        }
        // "+": one pass over the table, not a seek per row through an index.
        sql += " FROM " + table + " m WHERE +m.type IN (";
        bool first = true;
        for (const int category : categories) {
            sql += (first ? "" : ", ") + std::to_string(category);
            first = false;
        }
        sql += ")";
        if (ids)
            sql += " AND m.id IN (" + *ids + ")";
        std::shared_ptr<StatementInterface> statement;
        EErrorCode result = prepare(sql, statement);
        if (result == Ok && !bound.empty())
            result = statement->bindValues(bound);
        if (result != Ok)
            return result;
        std::size_t read = 0;
        while ((result = statement->executeForNextResult()) == Ok) {
            if ((++read & 4095) == 0 && cancelled())
                return Interrupted;
            long long id = 0;
            int type = 0;
            if ((result = statement->getResult(0, id)) != Ok || (result = statement->getResult(1, type)) != Ok)
                return result;
            const std::size_t row = rowOf(id);
            if (row == static_cast<std::size_t>(-1))
                continue;
            ColumnValue text;
            if ((result = statement->getResult(Text, texts ? 2 : 3, text)) != Ok)
                return result;
            for (std::size_t slot = 0; slot < catalogue.search.size(); ++slot)
                if (catalogue.search[slot].source == source && catalogue.search[slot].category == type
                    && !catalogue.search[slot].key)
                    _search[slot].set(row, text);
            if (texts) {
                for (std::size_t slot = 0; slot < catalogue.texts.size(); ++slot)
                    if (catalogue.texts[slot].source == source && catalogue.texts[slot].category == type)
                        _texts[slot].set(row, text);
            } else {
                for (std::size_t slot = 0; slot < catalogue.numbers.size(); ++slot)
                    if (catalogue.numbers[slot].source == source && catalogue.numbers[slot].category == type)
                        setNumber(slot, row, *statement, 2);
            }
        }
        return result == NoMoreRows ? Ok : result;
    }

    DatabaseConnectionInterface& _connection;
    Database& _database;
    const Settings _settings;
    const std::atomic<bool>* _cancelled;
    const Catalogue& _catalogue;

    std::vector<long long> _rowIds;
    std::vector<std::pair<long long, std::size_t>> _rowIdsSorted;
    std::vector<std::uint8_t> _external;
    std::vector<TextArray> _search;
    std::vector<TextArray> _texts;
    std::vector<NumberColumn> _numbers;
    bool _numbersExact = true;
};

TrackSearchIndex::TrackSearchIndex() = default;
TrackSearchIndex::~TrackSearchIndex() = default;

TrackSearchIndex::Settings TrackSearchIndex::settingsOf(const DisplaySettings* settings)
{
    Settings out;
    out.tempoDecimals = settings ? settings->getNumberOfDecimalsToShowForBpmAnalyzed() : 0;
    out.dateFormat = settings ? settings->getDateFormatString() : DatabaseConnectionSqlite::kDefaultDateFormatString;
    out.timeFormat
        = settings ? settings->getTimeAndDateFormatString() : DatabaseConnectionSqlite::kDefaultTimeAndDateFormatString;
    return out;
}

std::size_t TrackSearchIndex::searchColumnCount()
{
    return Catalogue::get().search.size();
}

EErrorCode TrackSearchIndex::build(DatabaseConnectionInterface& connection, Database& database,
    const Settings& settings, const std::atomic<bool>* cancelled, std::shared_ptr<const TrackSearchIndex>& out)
{
    try {
        Builder builder(connection, database, settings, cancelled);
        if (const EErrorCode result = builder.read(nullptr); result != Ok)
            return result;
        auto index = std::make_shared<TrackSearchIndex>();
        builder.finish(nullptr, {}, *index);
        out = std::move(index);
        return Ok;
    } catch (const std::bad_alloc&) {
        return GenericFailure;
    }
}

EErrorCode TrackSearchIndex::withRows(DatabaseConnectionInterface& connection, Database& database,
    const std::vector<long long>& changed, const std::vector<long long>& removed,
    std::shared_ptr<const TrackSearchIndex>& out) const
{
    try {
        Builder builder(connection, database, _settings, nullptr);
        if (const EErrorCode result = builder.read(&changed); result != Ok)
            return result;
        auto index = std::make_shared<TrackSearchIndex>();
        std::vector<long long> dropped(removed);
        dropped.insert(dropped.end(), changed.begin(), changed.end());
        builder.finish(this, dropped, *index);
        out = std::move(index);
        return Ok;
    } catch (const std::bad_alloc&) {
        return GenericFailure;
    }
}

bool TrackSearchIndex::positionOf(long long universalId, std::uint32_t& position) const
{
    const long long offset = universalId - _firstUniversal;
    if (offset < 0 || static_cast<std::size_t>(offset) >= _positionOfUniversal.size())
        return false;
    const std::uint32_t found = _positionOfUniversal[static_cast<std::size_t>(offset)];
    if (found == 0)
        return false;
    position = found - 1;
    return true;
}

std::size_t TrackSearchIndex::memoryBytes() const
{
    std::size_t bytes = sizeof(*this) + _arena.capacity() + _trackStart.capacity() * sizeof(std::uint32_t)
        + _byteCounts.capacity() * sizeof(std::uint32_t) + _rowIds.capacity() * sizeof(long long)
        + _universalIds.capacity() * sizeof(long long) + _external.capacity()
        + _positionOfUniversal.capacity() * sizeof(std::uint32_t);
    for (const TextColumn& text : _texts)
        bytes += text.arena.capacity() + text.start.capacity() * sizeof(std::uint32_t)
            + text.length.capacity() * sizeof(std::uint16_t);
    for (const NumberColumn& number : _numbers)
        bytes += number.kind.capacity() + number.integer.capacity() * sizeof(long long);
    std::lock_guard<std::mutex> lock(_rankMutex);
    for (const auto& [slot, ranks] : _ranks)
        bytes += ranks.capacity() * sizeof(std::uint32_t);
    return bytes;
}

// ---------------------------------------------------------------------------
// Search

namespace
{

// One word as the columns compare it.
struct PreparedWord {
    std::string folded;
    std::u32string characters;
    bool bytewise = true;
    // Search slots it may match as text.
    std::vector<bool> like;
    // Search slots compared exactly with the word (integers).
    std::vector<int> exactNumbers;
    Numeric numeric;
    // Key numbers, when the key column is searched.
    std::vector<long long> keys;
    int keyNumber = -1;
    bool any = false;
};

} // namespace

EErrorCode TrackSearchIndex::search(const Query& query, std::vector<std::uint32_t>& positions) const
{
    const Catalogue& catalogue = Catalogue::get();
    positions.clear();
    const std::vector<ValueBase*> noneExcluded;
    const std::vector<ValueBase*>& excluded = query.excluded ? *query.excluded : noneExcluded;

    // Which columns are searched, and which groups compare exactly.
    std::vector<bool> searched(catalogue.search.size(), false);
    std::vector<bool> exact(catalogue.search.size(), false);
    const std::vector<const ValueBase*> plainColumns = query.words.empty()
        ? std::vector<const ValueBase*>()
        : TrackSearchHelper::findNonReferencedColumnsToSearch(catalogue.track, excluded);
    const TrackSearchHelper::ReferencedColumns referencedColumns = query.words.empty()
        ? TrackSearchHelper::ReferencedColumns()
        : TrackSearchHelper::organiseReferencedColumnsToSearch(catalogue.track, excluded);
    for (const ValueBase* column : plainColumns) {
        const int slot = catalogue.searchSlotOf(column);
        if (slot < 0)
            return Unsupported;
        searched[static_cast<std::size_t>(slot)] = true;
    }
    for (const auto& [table, columns] : referencedColumns) {
        const bool groupExact = columns.front()->requiresExactMatch();
        for (const ValueBase* column : columns) {
            const int slot = catalogue.searchSlotOf(column);
            if (slot < 0)
                return Unsupported;
            searched[static_cast<std::size_t>(slot)] = true;
            exact[static_cast<std::size_t>(slot)] = groupExact;
        }
    }

    std::vector<PreparedWord> words;
    for (const std::string& word : query.words) {
        if (word.size() > kLongestWord || word.find('\0') != std::string::npos)
            return Unsupported;
        PreparedWord prepared;
        prepared.folded = casefolding::fold(word);
        prepared.bytewise = !prepared.folded.empty() && wellFormed(prepared.folded);
        if (!prepared.bytewise)
            prepared.characters = characters(prepared.folded);
        prepared.like.assign(catalogue.search.size(), false);
        prepared.numeric = numericAffinity(word);
        const bool number = TrackSearchHelper::canTextContain(TrackSearchHelper::kNumberCharacters, word);
        for (std::size_t slot = 0; slot < catalogue.search.size(); ++slot) {
            if (!searched[slot])
                continue;
            const SearchColumn& column = catalogue.search[slot];
            if (column.key) {
                if (!query.withKeyNotation)
                    continue;
                for (const std::string& index :
                    Key::getPossibleIndicesAsStrings(word, static_cast<Key::Format>(query.keyNotation))) {
                    const Numeric key = numericAffinity(index);
                    if (key.kind != Numeric::Integer)
                        return Unsupported;
                    prepared.keys.push_back(key.integer);
                }
                if (!prepared.keys.empty()) {
                    prepared.keyNumber = column.number;
                    prepared.any = true;
                }
                continue;
            }
            bool allowed = true;
            switch (column.characters) {
            case SearchColumn::Characters::Any:
                break;
            case SearchColumn::Characters::Number:
                allowed = number;
                break;
            case SearchColumn::Characters::Length:
                allowed = TrackSearchHelper::canTextContain("0123456789:", word);
                break;
            case SearchColumn::Characters::Date:
                allowed
                    = TrackSearchHelper::canTextContain(TrackSearchHelper::dateCharacters(_settings.dateFormat), word);
                break;
            case SearchColumn::Characters::Time:
                allowed
                    = TrackSearchHelper::canTextContain(TrackSearchHelper::dateCharacters(_settings.timeFormat), word);
                break;
            }
            if (!allowed)
                continue;
            const bool dateOrTime = column.characters == SearchColumn::Characters::Date
                || column.characters == SearchColumn::Characters::Time;
            if (exact[slot] && !dateOrTime) {
                if (column.number < 0)
                    return Unsupported;
                prepared.exactNumbers.push_back(column.number);
            } else {
                prepared.like[slot] = true;
            }
            prepared.any = true;
        }
        if (prepared.any)
            words.push_back(std::move(prepared));
    }
    if (!query.words.empty() && words.empty())
        return NoSearchCondition;
    if (!_numbersExact && std::any_of(words.begin(), words.end(), [](const PreparedWord& word) {
            return !word.exactNumbers.empty() || word.keyNumber >= 0;
        }))
        return Unsupported;

    // The candidates: the given positions or all, without external tracks
    // unless kept, passing the filters.
    std::vector<std::uint32_t> candidates;
    if (query.within) {
        candidates = *query.within;
    } else {
        candidates.resize(size());
        std::iota(candidates.begin(), candidates.end(), 0u);
    }
    if (!query.keepExternal)
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                             [this](std::uint32_t position) { return _external[position] != 0; }),
            candidates.end());

    if (query.filters) {
        for (const auto& [trackColumn, allowed] : *query.filters) {
            if (allowed.empty())
                continue;
            const ValueBase* column = catalogue.track.retrieveValueBaseForColumn(trackColumn);
            bool withEmpty = false;
            std::vector<ColumnValue> values;
            for (const ColumnValue& value : allowed) {
                if (isBlank(value))
                    withEmpty = withEmpty || column->isNullable();
                else
                    values.push_back(value);
            }
            if (values.empty() && !withEmpty)
                return Unsupported;
            const bool reference = column->isReference();
            const int text = catalogue.textSlotOf(column);
            if (reference && text >= 0) {
                if (!_textsExact)
                    return Unsupported;
                std::set<std::string> texts;
                for (const ColumnValue& value : values) {
                    const std::string* string = std::get_if<std::string>(&value);
                    if (!string)
                        return Unsupported;
                    texts.insert(*string);
                }
                const TextColumn& stored = _texts[static_cast<std::size_t>(text)];
                candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                     [&](std::uint32_t position) {
                                         const std::uint32_t start = stored.start[position];
                                         if (start == kAbsent)
                                             return true;
                                         if (start == kNull)
                                             return !withEmpty;
                                         return texts.count(std::string(stored.arena, start, stored.length[position]))
                                             == 0;
                                     }),
                    candidates.end());
                continue;
            }
            const bool tempo = !reference && column->getColumnName() == Track::kColumnNameBpmAnalyzed;
            const int number = tempo
                ? catalogue.tempoRounded
                : catalogue.numberSlotOf(column, reference ? Source::MetaDataInteger : Source::Own);
            if (number < 0 || !_numbersExact)
                return Unsupported;
            std::vector<long double> wanted;
            if (tempo) {
                if (!query.roundedTempi)
                    return Unsupported;
                const auto rounded = query.roundedTempi->find(trackColumn);
                if (rounded == query.roundedTempi->end() || rounded->second.size() != values.size())
                    return Unsupported;
                for (const double value : rounded->second)
                    wanted.push_back(value);
            } else {
                for (const ColumnValue& value : values) {
                    if (const int* integer = std::get_if<int>(&value))
                        wanted.push_back(*integer);
                    else if (const long long* integer64 = std::get_if<long long>(&value))
                        wanted.push_back(static_cast<long double>(*integer64));
                    else
                        return Unsupported;
                }
            }
            const NumberColumn& stored = _numbers[static_cast<std::size_t>(number)];
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                 [&](std::uint32_t position) {
                                     const std::uint8_t kind = stored.kind[position];
                                     if (kind == kNumberAbsent)
                                         return true;
                                     if (kind == kNumberNull)
                                         return !withEmpty;
                                     const long double value = kind == kNumberInteger
                                         ? static_cast<long double>(stored.integer[position])
                                         : static_cast<long double>(stored.real(position));
                                     return std::find(wanted.begin(), wanted.end(), value) == wanted.end();
                                 }),
                candidates.end());
        }
    }

    const auto matchesInSegments = [&](std::uint32_t position, const PreparedWord& word) {
        const char* const begin = _arena.data() + _trackStart[position];
        const char* const end = _arena.data() + _trackStart[position + 1];
        for (const char* segment = begin; segment < end;) {
            const auto slot = static_cast<std::size_t>(static_cast<unsigned char>(*segment) - 1);
            const char* const text = segment + 1;
            const char* const stop
                = static_cast<const char*>(std::memchr(text, '\0', static_cast<std::size_t>(end - text)));
            const std::string_view value(text, static_cast<std::size_t>(stop - text));
            if (slot < word.like.size() && word.like[slot]) {
                if (word.folded.empty() ? value.empty()
                                        : characters(value).find(word.characters) != std::u32string::npos)
                    return true;
            }
            segment = stop + 1;
        }
        return false;
    };
    // A hit of the word's bytes at `hit` within the track's range counts
    // when it lies in a text of a column the word may match.
    const auto hitCounts = [&](std::uint32_t position, std::size_t hit, const PreparedWord& word) {
        std::size_t segment = hit;
        const std::size_t first = _trackStart[position];
        while (segment > first && _arena[segment - 1] != '\0')
            --segment;
        if (segment == hit)
            return false;
        const auto slot = static_cast<std::size_t>(static_cast<unsigned char>(_arena[segment]) - 1);
        return slot < word.like.size() && word.like[slot];
    };
    // The first place from `from` before `end` where the word's bytes lie,
    // found by its rarest byte; `end` when none.
    const auto find = [&](const PreparedWord& word, std::size_t from, std::size_t end) -> std::size_t {
        const std::string& bytes = word.folded;
        const std::size_t length = bytes.size();
        std::size_t rare = 0;
        for (std::size_t i = 1; i < length; ++i)
            if (_byteCounts[static_cast<unsigned char>(bytes[i])]
                < _byteCounts[static_cast<unsigned char>(bytes[rare])])
                rare = i;
        const char* const data = _arena.data();
        std::size_t at = from + rare;
        while (at + (length - rare) <= end) {
            const void* hit = std::memchr(data + at, bytes[rare], end - at - (length - rare) + 1);
            if (!hit)
                return end;
            const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
            const std::size_t start = found - rare;
            if (std::memcmp(data + start, bytes.data(), length) == 0)
                return start;
            at = found + 1;
        }
        return end;
    };
    const auto likeInTrack = [&](std::uint32_t position, const PreparedWord& word) {
        if (!word.bytewise)
            return matchesInSegments(position, word);
        const std::size_t end = _trackStart[position + 1];
        std::size_t from = _trackStart[position];
        while (from < end) {
            const std::size_t at = find(word, from, end);
            if (at == end)
                return false;
            if (hitCounts(position, at, word))
                return true;
            from = at + 1;
        }
        return false;
    };
    const auto otherwise = [&](std::uint32_t position, const PreparedWord& word) {
        for (const int number : word.exactNumbers) {
            const NumberColumn& stored = _numbers[static_cast<std::size_t>(number)];
            if (stored.kind[position] == kNumberInteger && equalsNumeric(stored.integer[position], word.numeric))
                return true;
        }
        if (word.keyNumber >= 0) {
            const NumberColumn& stored = _numbers[static_cast<std::size_t>(word.keyNumber)];
            if (stored.kind[position] == kNumberInteger
                && std::find(word.keys.begin(), word.keys.end(), stored.integer[position]) != word.keys.end())
                return true;
        }
        return false;
    };

    for (std::size_t w = 0; w < words.size(); ++w) {
        const PreparedWord& word = words[w];
        std::vector<std::uint32_t> kept;
        kept.reserve(candidates.size());
        if (w == 0 && word.bytewise && candidates.size() * 4 > size()) {
            // Most tracks are candidates: one scan over the arena.
            std::vector<bool> found(size(), false);
            std::size_t from = 0;
            const std::size_t end = _arena.size();
            while (from < end) {
                const std::size_t at = find(word, from, end);
                if (at == end)
                    break;
                const auto position = static_cast<std::uint32_t>(
                    std::upper_bound(_trackStart.begin(), _trackStart.end(), static_cast<std::uint32_t>(at))
                    - _trackStart.begin() - 1);
                if (hitCounts(position, at, word)) {
                    found[position] = true;
                    from = _trackStart[position + 1];
                } else {
                    from = at + 1;
                }
            }
            for (const std::uint32_t position : candidates)
                if (found[position] || otherwise(position, word))
                    kept.push_back(position);
        } else {
            for (const std::uint32_t position : candidates)
                if (likeInTrack(position, word) || otherwise(position, word))
                    kept.push_back(position);
        }
        candidates.swap(kept);
    }
    positions.swap(candidates);
    return Ok;
}

// ---------------------------------------------------------------------------
// Ordering

EErrorCode TrackSearchIndex::sortColumnOf(const ValueBase& column, int& slot)
{
    const Catalogue& catalogue = Catalogue::get();
    const int text = catalogue.textSlotOf(&column);
    if (text >= 0) {
        slot = text;
        return Ok;
    }
    if (!column.isReference() && column.getColumnName() == Track::kColumnNameBpmAnalyzed) {
        slot = static_cast<int>(catalogue.texts.size()) + catalogue.tempoSort;
        return Ok;
    }
    const int number = catalogue.numberSlotOf(&column, sourceOf(column));
    if (number < 0 || number == catalogue.tempoRounded || number == catalogue.tempoSort)
        return Unsupported;
    slot = static_cast<int>(catalogue.texts.size()) + number;
    return Ok;
}

const std::vector<std::uint32_t>& TrackSearchIndex::ranks(int slot) const
{
    std::lock_guard<std::mutex> lock(_rankMutex);
    auto found = _ranks.find(slot);
    if (found != _ranks.end())
        return found->second;
    const TextColumn& text = _texts[static_cast<std::size_t>(slot)];
    std::vector<std::uint32_t> order(size());
    std::iota(order.begin(), order.end(), 0u);
    std::vector<std::string> keys(size());
    for (std::size_t i = 0; i < size(); ++i)
        if (text.start[i] < kNull)
            keys[i] = upper(std::string_view(text.arena).substr(text.start[i], text.length[i]));
    // NULL (and absent) first, then the upper-case texts bytewise.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        const bool nullA = text.start[a] >= kNull;
        const bool nullB = text.start[b] >= kNull;
        if (nullA || nullB)
            return nullA && !nullB;
        return keys[a] < keys[b];
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<std::uint32_t> rank(size(), 0);
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++current;
        rank[order[i]] = current;
    }
    return _ranks.emplace(slot, std::move(rank)).first->second;
}

namespace
{

int compareNumbers(
    std::uint8_t kindA, long long integerA, double realA, std::uint8_t kindB, long long integerB, double realB)
{
    const bool nullA = kindA <= kNumberNull;
    const bool nullB = kindB <= kNumberNull;
    if (nullA || nullB)
        return nullA == nullB ? 0 : nullA ? -1 : 1;
    if (kindA == kNumberInteger && kindB == kNumberInteger)
        return integerA < integerB ? -1 : integerA > integerB ? 1 : 0;
    const long double a = kindA == kNumberInteger ? static_cast<long double>(integerA) : realA;
    const long double b = kindB == kNumberInteger ? static_cast<long double>(integerB) : realB;
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

void TrackSearchIndex::order(std::vector<std::uint32_t>& positions, const std::vector<SortColumn>& columns) const
{
    const Catalogue& catalogue = Catalogue::get();
    const int texts = static_cast<int>(catalogue.texts.size());
    // Attribute columns are joined: a track without the attribute row goes.
    for (const SortColumn& column : columns) {
        if (column.slot < texts) {
            if (catalogue.texts[static_cast<std::size_t>(column.slot)].source == Source::Own)
                continue;
            const TextColumn& text = _texts[static_cast<std::size_t>(column.slot)];
            positions.erase(std::remove_if(positions.begin(), positions.end(),
                                [&](std::uint32_t position) { return text.start[position] == kAbsent; }),
                positions.end());
        } else if (catalogue.numbers[static_cast<std::size_t>(column.slot - texts)].source != Source::Own) {
            const NumberColumn& number = _numbers[static_cast<std::size_t>(column.slot - texts)];
            positions.erase(std::remove_if(positions.begin(), positions.end(),
                                [&](std::uint32_t position) { return number.kind[position] == kNumberAbsent; }),
                positions.end());
        }
    }
    if (columns.empty())
        return;
    std::vector<const std::vector<std::uint32_t>*> rankOf(columns.size(), nullptr);
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (columns[k].slot < texts)
            rankOf[k] = &ranks(columns[k].slot);
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            int compared = 0;
            if (rankOf[k]) {
                const std::uint32_t x = (*rankOf[k])[a];
                const std::uint32_t y = (*rankOf[k])[b];
                compared = x < y ? -1 : x > y ? 1 : 0;
            } else {
                const NumberColumn& number = _numbers[static_cast<std::size_t>(columns[k].slot - texts)];
                compared = compareNumbers(number.kind[a], number.integer[a], number.real(a), number.kind[b],
                    number.integer[b], number.real(b));
            }
            if (compared != 0)
                return columns[k].descending ? compared > 0 : compared < 0;
        }
        return false;
    });
}

int TrackSearchIndex::compare(std::uint32_t position, const TrackSearchIndex& other, std::uint32_t otherPosition,
    const std::vector<SortColumn>& columns) const
{
    const int texts = static_cast<int>(Catalogue::get().texts.size());
    for (const SortColumn& column : columns) {
        int compared = 0;
        if (column.slot < texts) {
            const TextColumn& a = _texts[static_cast<std::size_t>(column.slot)];
            const TextColumn& b = other._texts[static_cast<std::size_t>(column.slot)];
            const bool nullA = a.start[position] >= kNull;
            const bool nullB = b.start[otherPosition] >= kNull;
            if (nullA || nullB)
                compared = nullA == nullB ? 0 : nullA ? -1 : 1;
            else
                compared = compareUpper(std::string_view(a.arena).substr(a.start[position], a.length[position]),
                    std::string_view(b.arena).substr(b.start[otherPosition], b.length[otherPosition]));
        } else {
            const NumberColumn& a = _numbers[static_cast<std::size_t>(column.slot - texts)];
            const NumberColumn& b = other._numbers[static_cast<std::size_t>(column.slot - texts)];
            compared = compareNumbers(a.kind[position], a.integer[position], a.real(position), b.kind[otherPosition],
                b.integer[otherPosition], b.real(otherPosition));
        }
        if (compared != 0)
            return column.descending ? -compared : compared;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Values and sums

EErrorCode TrackSearchIndex::values(
    ETrackColumn trackColumn, const std::vector<std::uint32_t>& positions, std::vector<Value>& out) const
{
    const Catalogue& catalogue = Catalogue::get();
    const ValueBase* column = catalogue.track.retrieveValueBaseForColumn(trackColumn);
    const int text = catalogue.textSlotOf(column);
    if (text >= 0 && column->isReference()) {
        if (!_textsExact)
            return Unsupported;
        const TextColumn& stored = _texts[static_cast<std::size_t>(text)];
        // Each value once (the caller merges the libraries' values).
        std::unordered_set<std::string_view> seen;
        bool null = false;
        for (const std::uint32_t position : positions) {
            const std::uint32_t start = stored.start[position];
            if (start == kAbsent)
                continue;
            if (start == kNull) {
                if (!null)
                    out.push_back({ std::monostate {}, std::monostate {} });
                null = true;
                continue;
            }
            const std::string_view value = std::string_view(stored.arena).substr(start, stored.length[position]);
            if (!seen.insert(value).second)
                continue;
            out.push_back({ std::string(value), upper(value) });
        }
        return Ok;
    }
    const bool tempo = !column->isReference() && column->getColumnName() == Track::kColumnNameBpmAnalyzed;
    if (!tempo && !column->isReference())
        return Unsupported;
    const int number = tempo ? catalogue.tempoRounded : catalogue.numberSlotOf(column, Source::MetaDataInteger);
    if (number < 0 || !_numbersExact)
        return Unsupported;
    const NumberColumn& stored = _numbers[static_cast<std::size_t>(number)];
    const ValueType type = column->getValueType();
    // Each value once: by kind and bits.
    std::unordered_set<long long> seen[4];
    for (const std::uint32_t position : positions) {
        const std::uint8_t kind = stored.kind[position];
        if (kind == kNumberAbsent || !seen[kind].insert(kind == kNumberNull ? 0 : stored.integer[position]).second)
            continue;
        if (kind == kNumberNull) {
            out.push_back({ std::monostate {}, std::monostate {} });
            continue;
        }
        if (tempo) {
            const double value
                = kind == kNumberReal ? stored.real(position) : static_cast<double>(stored.integer[position]);
            out.push_back({ value, value });
            continue;
        }
        const long long value = stored.integer[position];
        out.push_back({ type == Integer ? ColumnValue(static_cast<int>(value)) : ColumnValue(value), value });
    }
    return Ok;
}

EErrorCode TrackSearchIndex::sums(
    const std::vector<std::uint32_t>& positions, ColumnValue& fileBytes, ColumnValue& length) const
{
    const Catalogue& catalogue = Catalogue::get();
    if (!_numbersExact)
        return Unsupported;
    const auto sum = [&](int slot, ColumnValue& out) {
        const NumberColumn& stored = _numbers[static_cast<std::size_t>(slot)];
        long long total = 0;
        bool any = false;
        for (const std::uint32_t position : positions) {
            const std::uint8_t kind = stored.kind[position];
            if (kind == kNumberReal)
                return Unsupported;
            if (kind != kNumberInteger)
                continue;
            any = true;
            if (__builtin_add_overflow(total, stored.integer[position], &total))
                return StepFailed;
        }
        out = any ? ColumnValue(total) : ColumnValue(std::monostate {});
        return Ok;
    };
    const EErrorCode result = sum(catalogue.fileBytes, fileBytes);
    return result != Ok ? result : sum(catalogue.length, length);
}

} // namespace librarian
