#include "librarian/tracks/tracksearchindex.h"

#include "librarian/casefolding.h"
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/statementinterface.h"
#include "librarian/statementsqlite.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"
#include "librarian/tracks/tracksearchhelper.h"

#include "ulvo/key.h"

#include "bytesearch.h"
#include "trackselect.h"
#include "tracksearchindextable.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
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

// Ids (or runs of following ids) named in one statement when only some
// rows are read.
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
    return detail::roundedTempo("t." + Track::kColumnNameBpmAnalyzed, decimals);
}

// The condition that `column` is one of the ids (ascending, each once): runs
// of following ids as ranges, which SQLite reads in one pass each.
std::string idCondition(const std::string& column, const std::vector<long long>& ids)
{
    std::string ranges;
    std::string single;
    for (std::size_t first = 0; first < ids.size();) {
        std::size_t last = first;
        while (last + 1 < ids.size() && ids[last + 1] == ids[last] + 1)
            ++last;
        if (last - first >= 2) {
            ranges += (ranges.empty() ? "" : " OR ") + column + " BETWEEN " + std::to_string(ids[first]) + " AND "
                + std::to_string(ids[last]);
        } else {
            for (std::size_t i = first; i <= last; ++i)
                single += (single.empty() ? "" : ", ") + std::to_string(ids[i]);
        }
        first = last + 1;
    }
    if (!single.empty())
        ranges += (ranges.empty() ? "" : " OR ") + column + " IN (" + single + ")";
    return "(" + ranges + ")";
}

// Texts of one column while a snapshot is read: an arena and per row its
// range.
struct TextArray {
    std::string arena;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> length;

    void add()
    {
        start.push_back(kAbsent);
        length.push_back(0);
    }
    // NULL for nullopt.
    void set(std::size_t row, std::optional<std::string_view> text)
    {
        if (!text) {
            start[row] = kNull;
            return;
        }
        start[row] = static_cast<std::uint32_t>(arena.size());
        length[row] = static_cast<std::uint32_t>(text->size());
        arena += *text;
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

// The text as the search folds it, appended to `out` (ASCII texts, the most,
// without decoding).
void appendFolded(std::string_view text, std::string& out)
{
    bool ascii = true;
    for (const char byte : text)
        ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    if (!ascii) {
        out += casefolding::fold(text);
        return;
    }
    const std::size_t first = out.size();
    out.append(text);
    for (std::size_t i = first; i < out.size(); ++i)
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] - 'A' + 'a');
}

// A column of the current row as the statement's Text result reads it (cut
// at its first zero byte); nullopt for NULL.
std::optional<std::string_view> textOf(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text) : std::string_view();
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// A date or time shown as strftime(format, datetime(value, 'unixepoch',
// 'localtime')) shows it, made without SQL where that is plain: whole
// seconds from 1971 to 2037 (there SQLite takes the local time from the C
// library, as done here) and a format of %d %m %Y %H %M %S and %% only.
// Other values and formats are left to SQL.
class ShownTime
{
public:
    static constexpr long long kFirstPlain = 31536000 + 86400; // 1971-01-02
    static constexpr long long kLastPlain = 2145916800 - 86400 - 1; // 2037-12-30

    // The format is bound as SQL binds a text: up to its first zero byte.
    explicit ShownTime(const std::string& format)
        : _format(format.substr(0, format.find('\0')))
    {
        for (std::size_t i = 0; i < _format.size() && _plain; ++i) {
            if (_format[i] != '%')
                continue;
            if (i + 1 == _format.size() || std::strchr("dmYHMS%", _format[i + 1]) == nullptr)
                _plain = false;
            ++i;
        }
    }

    bool plainFormat() const { return _plain; }
    static bool plainValue(long long value) { return value >= kFirstPlain && value <= kLastPlain; }

    // Only for a plain format and value.
    void append(long long value, std::string& out) const
    {
        const auto seconds = static_cast<std::time_t>(value);
        std::tm local {};
        if (!localtime_r(&seconds, &local))
            return;
        // As SQLite does: the local fields made into a time again.
        const long long localSeconds = daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                           static_cast<unsigned>(local.tm_mday))
                * 86400
            + local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
        const long long days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
        const long long ofDay = localSeconds - days * 86400;
        long long year = 0;
        unsigned month = 0;
        unsigned day = 0;
        civilFromDays(days, year, month, day);
        const auto two = [&out](long long number) {
            out += static_cast<char>('0' + number / 10 % 10);
            out += static_cast<char>('0' + number % 10);
        };
        for (std::size_t i = 0; i < _format.size(); ++i) {
            if (_format[i] != '%') {
                out += _format[i];
                continue;
            }
            switch (_format[++i]) {
            case 'd':
                two(day);
                break;
            case 'm':
                two(month);
                break;
            case 'Y':
                two(year / 100);
                two(year % 100);
                break;
            case 'H':
                two(ofDay / 3600);
                break;
            case 'M':
                two(ofDay / 60 % 60);
                break;
            case 'S':
                two(ofDay % 60);
                break;
            default:
                out += '%';
                break;
            }
        }
    }

private:
    const std::string _format;
    bool _plain = true;
};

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
        , _dates(settings.dateFormat)
        , _times(settings.timeFormat)
    {
        const Catalogue& catalogue = _catalogue;
        _search.resize(catalogue.search.size());
        _texts.resize(catalogue.texts.size());
        _numbers.resize(catalogue.numbers.size());
        // What a row of an attribute table goes to, by its category.
        for (std::size_t slot = 0; slot < catalogue.search.size(); ++slot) {
            const SearchColumn& column = catalogue.search[slot];
            if (column.source == Source::Own)
                continue;
            Targets& targets = targetsOf(column.source, column.category);
            if (!column.key)
                targets.search.push_back(slot);
            if (column.characters == SearchColumn::Characters::Date)
                targets.shown = Targets::Shown::Date;
            if (column.characters == SearchColumn::Characters::Time)
                targets.shown = Targets::Shown::Time;
        }
        for (std::size_t slot = 0; slot < catalogue.texts.size(); ++slot)
            if (catalogue.texts[slot].source == Source::MetaDataText)
                targetsOf(Source::MetaDataText, catalogue.texts[slot].category).texts.push_back(slot);
        for (std::size_t slot = 0; slot < catalogue.numbers.size(); ++slot)
            if (catalogue.numbers[slot].source == Source::MetaDataInteger)
                targetsOf(Source::MetaDataInteger, catalogue.numbers[slot].category).numbers.push_back(slot);
    }

    // Reads the rows (all when `ids` is null).
    EErrorCode read(const std::vector<long long>* ids)
    {
        if (!ids)
            return readPart(nullptr);
        std::vector<long long> sorted(*ids);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        // A bounded statement per part: runs of following ids count as one.
        std::vector<long long> part;
        std::size_t terms = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            part.push_back(sorted[i]);
            if (i == 0 || sorted[i] != sorted[i - 1] + 1)
                ++terms;
            if (terms < kRowsPerStatement && i + 1 < sorted.size())
                continue;
            if (const EErrorCode result = readPart(&part); result != Ok)
                return result;
            part.clear();
            terms = 0;
        }
        return Ok;
    }

    // `out` made of the kept rows of `old` (copied in runs) and the rows
    // read, by row id.
    void finish(const TrackSearchIndex* old, const std::vector<long long>& dropped, TrackSearchIndex& out)
    {
        out._settings = _settings;
        out._texts.assign(_catalogue.texts.size(), {});
        out._numbers.assign(_catalogue.numbers.size(), {});
        out._numbersExact = _numbersExact.load() && (!old || old->_numbersExact);
        out._textsExact = !old || old->_textsExact;

        // The rows read, by row id (each once: the last reading counts).
        std::vector<std::size_t> fresh;
        fresh.reserve(_rowIds.size());
        for (std::size_t row = 0; row < _rowIds.size(); ++row)
            if (_present[row])
                fresh.push_back(row);
        std::stable_sort(
            fresh.begin(), fresh.end(), [this](std::size_t a, std::size_t b) { return _rowIds[a] < _rowIds[b]; });
        fresh.erase(std::unique(fresh.begin(), fresh.end(),
                        [this](std::size_t a, std::size_t b) { return _rowIds[a] == _rowIds[b]; }),
            fresh.end());
        std::vector<long long> replaced(_rowIds);
        replaced.insert(replaced.end(), dropped.begin(), dropped.end());
        std::sort(replaced.begin(), replaced.end());

        // The plan: runs of kept old positions, and rows read between them.
        struct Step {
            std::size_t first = 0;
            std::size_t last = 0; // old positions [first, last)
            std::size_t row = kNoRow; // or a row read
        };
        std::vector<Step> steps;
        std::size_t next = 0;
        const std::size_t oldCount = old ? old->size() : 0;
        std::size_t runStart = 0;
        const auto closeRun = [&](std::size_t at) {
            if (at > runStart)
                steps.push_back({ runStart, at, kNoRow });
        };
        // Both ascend: one walk over the replaced ids.
        auto nextReplaced = replaced.begin();
        for (std::size_t position = 0; position < oldCount; ++position) {
            const long long id = old->_rowIds[position];
            while (nextReplaced != replaced.end() && *nextReplaced < id)
                ++nextReplaced;
            const bool gone = nextReplaced != replaced.end() && *nextReplaced == id;
            const bool before = next < fresh.size() && _rowIds[fresh[next]] < id;
            if (!gone && !before)
                continue;
            closeRun(position);
            while (next < fresh.size() && _rowIds[fresh[next]] < id)
                steps.push_back({ 0, 0, fresh[next++] });
            runStart = gone ? position + 1 : position;
        }
        closeRun(oldCount);
        while (next < fresh.size())
            steps.push_back({ 0, 0, fresh[next++] });

        // Sizes known beforehand: the arrays are made at their size, not
        // grown to twice it.
        std::size_t count = 0;
        std::size_t searchBytes = 0;
        for (const Step& step : steps) {
            if (step.row != kNoRow) {
                ++count;
                for (const TextArray& text : _search)
                    searchBytes += text.start[step.row] < kNull ? text.length[step.row] + 2 : 0;
                continue;
            }
            count += step.last - step.first;
            searchBytes += old->_trackStart[step.last] - old->_trackStart[step.first];
        }
        // Folding may lengthen a text a little.
        out._arena.reserve(searchBytes + searchBytes / 64 + 64);
        out._rowIds.reserve(count);
        out._universalIds.reserve(count);
        out._external.reserve(count);
        out._trackStart.reserve(count + 1);
        for (auto& number : out._numbers) {
            number.kind.reserve(count);
            number.integer.reserve(count);
        }
        // Texts of kept rows stay where they are in their column's arena
        // (copied whole) unless it holds too much of replaced texts.
        std::vector<bool> compact(out._texts.size(), true);
        for (std::size_t c = 0; c < out._texts.size() && old; ++c) {
            const TextColumn& from = old->_texts[c];
            std::size_t live = 0;
            for (std::size_t position = 0; position < oldCount; ++position)
                live += from.start[position] < kNull ? from.length[position] : 0;
            compact[c] = from.arena.size() > 2 * live + 65536;
            if (!compact[c])
                out._texts[c].arena.reserve(from.arena.size() + from.arena.size() / 8);
            if (!compact[c])
                out._texts[c].arena = from.arena;
        }
        for (auto& text : out._texts) {
            text.start.reserve(count);
            text.length.reserve(count);
        }
        if (old)
            out._byteCounts = old->_byteCounts;
        else
            out._byteCounts.assign(256, 0);
        const auto countBytes = [&out](std::size_t first, std::size_t last, int sign) {
            for (std::size_t i = first; i < last; ++i)
                out._byteCounts[static_cast<unsigned char>(out._arena[i])] += static_cast<std::uint32_t>(sign);
        };
        // Replaced old rows no longer count.
        if (old) {
            const std::string& arena = old->_arena;
            std::size_t kept = 0;
            for (const Step& step : steps) {
                if (step.row != kNoRow)
                    continue;
                for (std::size_t i = old->_trackStart[kept]; i < old->_trackStart[step.first]; ++i)
                    --out._byteCounts[static_cast<unsigned char>(arena[i])];
                kept = step.last;
            }
            for (std::size_t i = old->_trackStart[kept]; i < old->_trackStart[oldCount]; ++i)
                --out._byteCounts[static_cast<unsigned char>(arena[i])];
        }

        for (const Step& step : steps) {
            if (step.row == kNoRow) {
                appendRun(*old, step.first, step.last, compact, out);
                continue;
            }
            const std::size_t row = step.row;
            out._rowIds.push_back(_rowIds[row]);
            out._trackStart.push_back(static_cast<std::uint32_t>(out._arena.size()));
            out._universalIds.push_back(_database.convertIdToUniversalId(_rowIds[row]));
            out._external.push_back(_external[row]);
            const std::size_t first = out._arena.size();
            for (std::size_t slot = 0; slot < _search.size(); ++slot) {
                const std::optional<std::string_view> text = _search[slot].get(row);
                if (!text)
                    continue;
                out._arena += static_cast<char>(slot + 1);
                appendFolded(*text, out._arena);
                out._arena += '\0';
            }
            countBytes(first, out._arena.size(), 1);
            for (std::size_t c = 0; c < out._texts.size(); ++c) {
                TextColumn& text = out._texts[c];
                const std::uint32_t start = _texts[c].start[row];
                if (start >= kNull) {
                    text.start.push_back(start);
                    text.length.push_back(0);
                    continue;
                }
                const std::uint32_t length = _texts[c].length[row];
                if (length > 0xFFFF)
                    out._textsExact = false;
                text.start.push_back(static_cast<std::uint32_t>(text.arena.size()));
                text.length.push_back(static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF)));
                text.arena.append(_texts[c].arena, start, std::min<std::uint32_t>(length, 0xFFFF));
            }
            for (std::size_t c = 0; c < out._numbers.size(); ++c) {
                out._numbers[c].kind.push_back(_numbers[c].kind[row]);
                out._numbers[c].integer.push_back(_numbers[c].integer[row]);
            }
        }
        out._trackStart.push_back(static_cast<std::uint32_t>(out._arena.size()));
        if (!old) {
            out._arena.shrink_to_fit();
            for (auto& text : out._texts)
                text.arena.shrink_to_fit();
        }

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
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    // The slots a row of an attribute table of one category fills.
    struct Targets {
        std::vector<std::size_t> search;
        std::vector<std::size_t> texts;
        std::vector<std::size_t> numbers;
        enum class Shown { Value, Date, Time } shown = Shown::Value;
    };
    Targets& targetsOf(Source source, int category)
    {
        return (source == Source::MetaDataText ? _textTargets : _integerTargets)[category];
    }

    // Old positions [first, last) appended to `out` whole.
    static void appendRun(const TrackSearchIndex& old, std::size_t first, std::size_t last,
        const std::vector<bool>& compact, TrackSearchIndex& out)
    {
        const auto append = [first, last](auto& to, const auto& from) {
            to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
                from.begin() + static_cast<std::ptrdiff_t>(last));
        };
        append(out._rowIds, old._rowIds);
        append(out._universalIds, old._universalIds);
        append(out._external, old._external);
        // Search texts: one block, its starts moved by the same amount.
        const std::uint32_t from = old._trackStart[first];
        const auto shift = static_cast<std::uint32_t>(out._arena.size()) - from;
        out._arena.append(old._arena, from, old._trackStart[last] - from);
        for (std::size_t position = first; position < last; ++position)
            out._trackStart.push_back(old._trackStart[position] + shift);
        for (std::size_t c = 0; c < out._numbers.size(); ++c) {
            append(out._numbers[c].kind, old._numbers[c].kind);
            append(out._numbers[c].integer, old._numbers[c].integer);
        }
        for (std::size_t c = 0; c < out._texts.size(); ++c) {
            TextColumn& to = out._texts[c];
            const TextColumn& text = old._texts[c];
            if (!compact[c]) {
                append(to.start, text.start);
                append(to.length, text.length);
                continue;
            }
            for (std::size_t position = first; position < last; ++position) {
                const std::uint32_t start = text.start[position];
                to.length.push_back(text.length[position]);
                if (start >= kNull) {
                    to.start.push_back(start);
                    continue;
                }
                to.start.push_back(static_cast<std::uint32_t>(to.arena.size()));
                to.arena.append(text.arena, start, text.length[position]);
            }
        }
    }

    bool cancelled() const { return _cancelled && *_cancelled; }

    // A statement of SQLite's own, its rows read without copies.
    static EErrorCode prepare(DatabaseConnectionInterface& connection, const std::string& sql,
        std::shared_ptr<StatementInterface>& statement, sqlite3_stmt*& handle)
    {
        EErrorCode result = connection.prepareStatement(sql, statement);
        if (result == Ok && !statement)
            result = NoStatement;
        if (result != Ok)
            return result;
        const auto* own = dynamic_cast<const StatementSqlite*>(statement.get());
        handle = own ? own->handle() : nullptr;
        return handle ? Ok : NoStatement;
    }

    std::size_t addRow(long long id, bool present)
    {
        _rowIds.push_back(id);
        _present.push_back(present ? 1 : 0);
        _external.push_back(0);
        for (auto& text : _search)
            text.add();
        for (auto& text : _texts)
            text.add();
        for (auto& number : _numbers) {
            number.kind.push_back(kNumberAbsent);
            number.integer.push_back(0);
        }
        return _rowIds.size() - 1;
    }

    // Read first of the column's values: its text is read afterwards.
    void setNumber(std::size_t slot, std::size_t row, sqlite3_stmt* statement, int column)
    {
        NumberColumn& number = _numbers[slot];
        const int type = sqlite3_column_type(statement, column);
        if (type == SQLITE_NULL) {
            number.kind[row] = kNumberNull;
            return;
        }
        const long long whole = sqlite3_column_int64(statement, column);
        const double value = sqlite3_column_double(statement, column);
        number.integer[row] = whole;
        if (type == SQLITE_INTEGER) {
            number.kind[row] = kNumberInteger;
            return;
        }
        if (type != SQLITE_FLOAT) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (text && text == std::to_string(whole)) {
                number.kind[row] = kNumberInteger;
                return;
            }
        }
        std::memcpy(&number.integer[row], &value, sizeof value);
        number.kind[row] = kNumberReal;
        // A real or a text in an integer column is not compared exactly here.
        const bool tempo = slot == static_cast<std::size_t>(_catalogue.tempoSort)
            || slot == static_cast<std::size_t>(_catalogue.tempoRounded);
        if (!tempo)
            _numbersExact.store(false, std::memory_order_relaxed);
    }

    std::size_t rowOf(long long id) const
    {
        if (!_rowOfId.empty()) {
            const long long offset = id - _firstId;
            if (offset < 0 || static_cast<std::size_t>(offset) >= _rowOfId.size())
                return kNoRow;
            const std::uint32_t row = _rowOfId[static_cast<std::size_t>(offset)];
            return row == 0 ? kNoRow : row - 1;
        }
        const auto found
            = std::lower_bound(_rowIdsSorted.begin(), _rowIdsSorted.end(), std::make_pair(id, std::size_t(0)));
        if (found == _rowIdsSorted.end() || found->first != id)
            return kNoRow;
        return found->second;
    }

    // Finds rows by id: directly when the ids are dense, else by search.
    void indexRows()
    {
        _rowOfId.clear();
        _rowIdsSorted.clear();
        if (_rowIds.empty())
            return;
        const auto [low, high] = std::minmax_element(_rowIds.begin(), _rowIds.end());
        const unsigned long long span = static_cast<unsigned long long>(*high) - static_cast<unsigned long long>(*low);
        if (span < 4 * static_cast<unsigned long long>(_rowIds.size()) + 1024 && _rowIds.size() < kNull) {
            _firstId = *low;
            _rowOfId.assign(static_cast<std::size_t>(span) + 1, 0);
            for (std::size_t row = 0; row < _rowIds.size(); ++row)
                _rowOfId[static_cast<std::size_t>(_rowIds[row] - _firstId)] = static_cast<std::uint32_t>(row + 1);
            return;
        }
        for (std::size_t row = 0; row < _rowIds.size(); ++row)
            _rowIdsSorted.emplace_back(_rowIds[row], row);
        std::sort(_rowIdsSorted.begin(), _rowIdsSorted.end());
    }

    // The track rows, then their attribute rows: for a whole library in two
    // passes at once, the texts over a connection of their own.
    // The ids of every track (any index holds them, so that the track rows
    // need not be stepped through for them), ascending.
    EErrorCode readIds(std::vector<long long>& ids)
    {
        std::shared_ptr<StatementInterface> statement;
        sqlite3_stmt* handle = nullptr;
        EErrorCode result = prepare(
            _connection, "SELECT t." + Track::kColumnNameId + " FROM " + Track::kTableName + " t", statement, handle);
        if (result != Ok)
            return result;
        while ((result = statement->executeForNextResult()) == Ok) {
            if ((ids.size() & 4095) == 0 && cancelled())
                return Interrupted;
            ids.push_back(sqlite3_column_int64(handle, 0));
        }
        if (result != NoMoreRows)
            return result;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return Ok;
    }

    // All rows (`ids` null) or those named.
    EErrorCode readPart(const std::vector<long long>* ids)
    {
        if (ids)
            return readRows(*ids, false);
        std::vector<long long> all;
        const EErrorCode result = readIds(all);
        return result == Ok ? readRows(all, true) : result;
    }

    // Rows by id (ascending, each once), of the whole library or only these:
    // a row is made for each id first, so that the track rows and both
    // attribute tables are read at once, each over a connection of its own
    // when there are enough rows to be worth it. Rows without a track row
    // (gone meanwhile) are left out when finished; rows added meanwhile are
    // not read, and the holder reads again after such a write.
    EErrorCode readRows(const std::vector<long long>& ids, bool whole)
    {
        for (const long long id : ids)
            addRow(id, false);
        indexRows();
        const std::vector<long long>* named = whole ? nullptr : &ids;
        if (ids.size() < kRowsWorthPasses)
            return readSequentially(named);
        EErrorCode results[2] = { Ok, Ok };
        bool apart[2] = { false, false };
        std::vector<std::thread> readers;
        try {
            for (int pass = 0; pass < 2; ++pass) {
                readers.emplace_back([&, pass] {
                    try {
                        const auto own = _database.getDatabaseConnectionMetaData();
                        if (!own || own.get() == &_connection)
                            return;
                        apart[pass] = true;
                        results[pass] = readAttributes(*own, named, pass == 0);
                    } catch (const std::bad_alloc&) {
                        results[pass] = GenericFailure;
                    }
                });
            }
        } catch (const std::system_error&) {
            // No thread to be had: the passes left run one after the other.
        }
        EErrorCode result = Ok;
        try {
            result = readOwn(named);
        } catch (const std::bad_alloc&) {
            result = GenericFailure;
        }
        for (std::thread& reader : readers)
            reader.join();
        for (int pass = 0; pass < 2 && result == Ok; ++pass)
            result = apart[pass] ? results[pass] : readAttributes(_connection, named, pass == 0);
        return result;
    }

    EErrorCode readSequentially(const std::vector<long long>* ids)
    {
        EErrorCode result = readOwn(ids);
        if (result == Ok)
            result = readAttributes(_connection, ids, true);
        return result == Ok ? readAttributes(_connection, ids, false) : result;
    }

    // Fewer rows are read in one pass after the other.
    static constexpr std::size_t kRowsWorthPasses = 64;

    // A track's length as the search shows it (strftime('%M:%S') of the
    // length in days, at least one second), for whole seconds up to this;
    // longer and other values are left to SQL.
    static constexpr long long kLongestPlainLength = 2000000;

    EErrorCode readOwn(const std::vector<long long>* ids)
    {
        const Catalogue& catalogue = _catalogue;
        std::string sql = "SELECT t." + Track::kColumnNameId + ", t." + Track::kColumnNameIsExternalTrack;
        std::vector<std::size_t> ownSearch;
        const std::string length = "t." + Track::kColumnNameLength;
        for (std::size_t slot = 0; slot < catalogue.search.size(); ++slot) {
            const SearchColumn& column = catalogue.search[slot];
            if (column.source != Source::Own)
                continue;
            ownSearch.push_back(slot);
            if (column.characters == SearchColumn::Characters::Length)
                sql += ", " + length + ", CASE WHEN typeof(" + length + ") = 'integer' AND " + length
                    + " <= " + std::to_string(kLongestPlainLength) + " THEN NULL ELSE " + column.expression + " END";
            else
                sql += ", "
                    + (column.expression == "round" ? searchTempoExpression(_settings.tempoDecimals)
                                                    : column.expression);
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
            sql += " WHERE " + idCondition("t." + Track::kColumnNameId, *ids);
        std::shared_ptr<StatementInterface> statement;
        sqlite3_stmt* handle = nullptr;
        EErrorCode result = prepare(_connection, sql, statement, handle);
        if (result != Ok)
            return result;
        char shownLength[6] = { 0, 0, ':', 0, 0, 0 };
        std::size_t read = 0;
        while ((result = statement->executeForNextResult()) == Ok) {
            if ((++read & 1023) == 0 && cancelled())
                return Interrupted;
            // The row was made for its id beforehand.
            const std::size_t row = rowOf(sqlite3_column_int64(handle, 0));
            if (row == kNoRow)
                continue;
            _present[row] = 1;
            _external[row]
                = sqlite3_column_type(handle, 1) != SQLITE_NULL && sqlite3_column_int64(handle, 1) == 0 ? 0 : 1;
            int column = 2;
            for (const std::size_t slot : ownSearch) {
                if (catalogue.search[slot].characters != SearchColumn::Characters::Length) {
                    _search[slot].set(row, textOf(handle, column++));
                    continue;
                }
                if (sqlite3_column_type(handle, column) == SQLITE_INTEGER
                    && sqlite3_column_int64(handle, column) <= kLongestPlainLength) {
                    const long long seconds = std::max<long long>(1, sqlite3_column_int64(handle, column));
                    const long long minutes = seconds / 60 % 60;
                    shownLength[0] = static_cast<char>('0' + minutes / 10);
                    shownLength[1] = static_cast<char>('0' + minutes % 10);
                    shownLength[3] = static_cast<char>('0' + seconds % 60 / 10);
                    shownLength[4] = static_cast<char>('0' + seconds % 10);
                    _search[slot].set(row, std::string_view(shownLength, 5));
                } else {
                    _search[slot].set(row, textOf(handle, column + 1));
                }
                column += 2;
            }
            for (const std::size_t slot : ownNumbers)
                setNumber(slot, row, handle, column++);
            for (const std::size_t slot : ownTexts)
                _texts[slot].set(row, textOf(handle, column++));
        }
        return result == NoMoreRows ? Ok : result;
    }

    // The rows of MetaData (texts) or MetaDataInteger, in one pass over the
    // table (rows of other categories are passed over here: a condition on
    // the category costs a look-up per row).
    EErrorCode readAttributes(DatabaseConnectionInterface& connection, const std::vector<long long>* ids, bool texts)
    {
        const std::map<int, Targets>& targets = texts ? _textTargets : _integerTargets;
        if (targets.empty())
            return Ok;
        const std::string& table = texts ? MetaData::kTableName : MetaDataInteger::kTableName;
        const std::string value = texts ? "m." + std::string("text") : "m." + MetaDataInteger::kColumnNameValue;
        std::string sql = "SELECT m.id, m.type, " + value;
        std::vector<ColumnValue> bound;
        if (!texts && (!_dates.plainFormat() || !_times.plainFormat())) {
            // Dates and times of a format not made here, as SQL shows them.
            std::string dates;
            std::string times;
            for (const auto& [category, target] : targets) {
                if (target.shown == Targets::Shown::Date && !_dates.plainFormat())
                    dates += (dates.empty() ? "" : ", ") + std::to_string(category);
                if (target.shown == Targets::Shown::Time && !_times.plainFormat())
                    times += (times.empty() ? "" : ", ") + std::to_string(category);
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
            sql += " ELSE NULL END";
        }
        sql += " FROM " + table + " m";
        if (ids)
            sql += " WHERE " + idCondition("m.id", *ids);
        std::shared_ptr<StatementInterface> statement;
        sqlite3_stmt* handle = nullptr;
        EErrorCode result = prepare(connection, sql, statement, handle);
        if (result == Ok && !bound.empty())
            result = statement->bindValues(bound);
        if (result != Ok)
            return result;
        std::size_t read = 0;
        std::string shown;
        // Dates and times SQL makes afterwards: row, targets, value.
        std::vector<std::tuple<std::size_t, const Targets*, ColumnValue>> later;
        while ((result = statement->executeForNextResult()) == Ok) {
            if ((++read & 4095) == 0 && cancelled())
                return Interrupted;
            const std::size_t row = rowOf(sqlite3_column_int64(handle, 0));
            if (row == kNoRow)
                continue;
            const auto found = targets.find(sqlite3_column_int(handle, 1));
            if (found == targets.end())
                continue;
            const Targets& target = found->second;
            for (const std::size_t slot : target.numbers)
                setNumber(slot, row, handle, 2);
            std::optional<std::string_view> text;
            if (target.shown == Targets::Shown::Value) {
                text = textOf(handle, 2);
            } else {
                const ShownTime& format = target.shown == Targets::Shown::Date ? _dates : _times;
                const int type = sqlite3_column_type(handle, 2);
                if (!format.plainFormat()) {
                    text = textOf(handle, 3);
                } else if (type == SQLITE_NULL) {
                    text = std::nullopt;
                } else if (type == SQLITE_INTEGER && ShownTime::plainValue(sqlite3_column_int64(handle, 2))) {
                    shown.clear();
                    format.append(sqlite3_column_int64(handle, 2), shown);
                    text = shown;
                } else {
                    // The stored value as it is, to be bound again.
                    ColumnValue stored = std::monostate {};
                    switch (type) {
                    case SQLITE_INTEGER:
                        stored = static_cast<long long>(sqlite3_column_int64(handle, 2));
                        break;
                    case SQLITE_FLOAT:
                        stored = sqlite3_column_double(handle, 2);
                        break;
                    case SQLITE_TEXT:
                        stored = std::string(textOf(handle, 2).value_or(std::string_view()));
                        break;
                    case SQLITE_BLOB:
                        if ((result = statement->getResult(Blob, 2, stored)) != Ok)
                            return result;
                        break;
                    default:
                        break;
                    }
                    later.emplace_back(row, &target, std::move(stored));
                    continue;
                }
            }
            for (const std::size_t slot : target.search)
                _search[slot].set(row, text);
            for (const std::size_t slot : target.texts)
                _texts[slot].set(row, text);
        }
        if (result != NoMoreRows)
            return result;
        return showLater(connection, later);
    }

    // Dates and times of values not made here, each as SQL shows it.
    EErrorCode showLater(DatabaseConnectionInterface& connection,
        const std::vector<std::tuple<std::size_t, const Targets*, ColumnValue>>& later)
    {
        std::shared_ptr<StatementInterface> statements[2];
        for (const auto& [row, target, stored] : later) {
            const bool date = target->shown == Targets::Shown::Date;
            std::shared_ptr<StatementInterface>& statement = statements[date ? 0 : 1];
            EErrorCode result = Ok;
            if (!statement) {
                result = connection.prepareStatement(
                    "SELECT strftime( ? , datetime( ? , 'unixepoch', 'localtime'))", statement);
                if (result == Ok && !statement)
                    result = NoStatement;
            } else {
                statement->reset();
            }
            if (result == Ok)
                result = statement->bindValues({ date ? _settings.dateFormat : _settings.timeFormat, stored });
            if (result == Ok)
                result = statement->executeForNextResult();
            ColumnValue text;
            if (result == Ok)
                result = statement->getResult(Text, 0, text);
            if (result != Ok)
                return result;
            const std::string* shown = std::get_if<std::string>(&text);
            const std::optional<std::string_view> value
                = shown ? std::optional<std::string_view>(*shown) : std::nullopt;
            for (const std::size_t slot : target->search)
                _search[slot].set(row, value);
            for (const std::size_t slot : target->texts)
                _texts[slot].set(row, value);
        }
        return Ok;
    }

    DatabaseConnectionInterface& _connection;
    Database& _database;
    const Settings _settings;
    const std::atomic<bool>* _cancelled;
    const Catalogue& _catalogue;
    const ShownTime _dates;
    const ShownTime _times;
    std::map<int, Targets> _textTargets;
    std::map<int, Targets> _integerTargets;

    std::vector<long long> _rowIds;
    std::vector<std::pair<long long, std::size_t>> _rowIdsSorted;
    long long _firstId = 0;
    std::vector<std::uint32_t> _rowOfId;
    std::vector<std::uint8_t> _external;
    std::vector<TextArray> _search;
    std::vector<TextArray> _texts;
    std::vector<NumberColumn> _numbers;
    // Written by the passes that run at once.
    std::atomic<bool> _numbersExact { true };
    // Per row: whether its track row was read (rows named by id are made
    // before their track row is looked for).
    std::vector<std::uint8_t> _present;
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
        // A reading stopped after its last row is not packed into an index.
        if (cancelled && *cancelled)
            return Interrupted;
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

bool TrackSearchIndex::positionOfRow(long long rowId, std::uint32_t& position) const
{
    // Positions ascend as the row ids do.
    const auto found = std::lower_bound(_rowIds.begin(), _rowIds.end(), rowId);
    if (found == _rowIds.end() || *found != rowId)
        return false;
    position = static_cast<std::uint32_t>(found - _rowIds.begin());
    return true;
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
    std::lock_guard<std::mutex> lock(_tableMutex);
    for (const CachedTable& cached : _tables)
        bytes += cached.table->bytes();
    return bytes;
}

std::size_t TrackSearchIndex::tablesMade() const
{
    std::lock_guard<std::mutex> lock(_tableMutex);
    return _tablesMade;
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
    // Its rarest byte in the arena, looked for first, and another byte
    // compared before the whole word.
    std::size_t rare = 0;
    std::size_t other = 0;
    ByteScan scan = ByteScan::RareByte;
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
    for (PreparedWord& word : words) {
        const std::string& bytes = word.folded;
        for (std::size_t i = 1; i < bytes.size(); ++i)
            if (_byteCounts[static_cast<unsigned char>(bytes[i])]
                < _byteCounts[static_cast<unsigned char>(bytes[word.rare])])
                word.rare = i;
        word.other = word.rare == 0 && !bytes.empty() ? bytes.size() - 1 : 0;
        if (!bytes.empty())
            word.scan = byteScanFor(_byteCounts[static_cast<unsigned char>(bytes[word.rare])], _arena.size());
    }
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
        return findBytes(_arena.data(), from, end, word.folded, word.rare, word.other, word.scan);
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
            // Hits ascend: the track of each is found by walking on from the
            // last one's (a few steps), not by a search over all.
            std::uint32_t track = 0;
            while (from < end) {
                const std::size_t at = find(word, from, end);
                if (at == end)
                    break;
                while (_trackStart[track + 1] <= at)
                    ++track;
                if (hitCounts(track, at, word)) {
                    found[track] = true;
                    from = _trackStart[track + 1];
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

std::shared_ptr<const TrackSearchIndex::Table> TrackSearchIndex::table(TableKind kind, int slot) const
{
    std::lock_guard<std::mutex> lock(_tableMutex);
    const std::uint64_t use = ++_tableUses;
    for (CachedTable& cached : _tables) {
        if (cached.kind == kind && cached.slot == slot) {
            cached.lastUse = use;
            return cached.table;
        }
    }
    auto made = std::make_shared<const Table>(kind == TableKind::Ranks ? makeRanks(slot) : makeDistinct(slot));
    ++_tablesMade;
    // The others within the budget, the least recently used dropped first;
    // never one a running reader holds (an ordering by several text columns
    // would otherwise drop the table its next call needs, and sort again).
    const std::size_t budget = kTableBytesPerTrack * size();
    std::size_t bytes = made->bytes();
    for (const CachedTable& cached : _tables)
        bytes += cached.table->bytes();
    while (bytes > budget) {
        auto oldest = _tables.end();
        for (auto cached = _tables.begin(); cached != _tables.end(); ++cached)
            if (cached->table.use_count() == 1 && (oldest == _tables.end() || cached->lastUse < oldest->lastUse))
                oldest = cached;
        if (oldest == _tables.end())
            break;
        bytes -= oldest->table->bytes();
        _tables.erase(oldest);
    }
    _tables.push_back({ kind, slot, use, made });
    return made;
}

TrackSearchIndex::Table TrackSearchIndex::makeRanks(int slot) const
{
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
    Table rank(size());
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++current;
        rank.set(order[i], current);
    }
    rank.count = order.empty() ? 0 : current + 1;
    rank.narrowToCount();
    return rank;
}

TrackSearchIndex::Table TrackSearchIndex::makeDistinct(int slot) const
{
    const TextColumn& text = _texts[static_cast<std::size_t>(slot)];
    Table distinct(size());
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    for (std::size_t position = 0; position < size(); ++position) {
        if (text.start[position] >= kNull)
            continue;
        const std::string_view value = std::string_view(text.arena).substr(text.start[position], text.length[position]);
        const auto [at, added] = numbers.emplace(value, distinct.count);
        if (added)
            ++distinct.count;
        distinct.set(position, at->second);
    }
    distinct.narrowToCount();
    return distinct;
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
    const bool ordered = order(positions, columns, {});
    (void)ordered;
}

bool TrackSearchIndex::order(std::vector<std::uint32_t>& positions, const std::vector<SortColumn>& columns,
    const std::function<bool()>& interrupted) const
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
        return true;
    const auto stop = [&] { return interrupted && interrupted(); };
    std::vector<std::shared_ptr<const Table>> rankOf(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (stop())
            return false;
        if (columns[k].slot < texts)
            rankOf[k] = table(TableKind::Ranks, columns[k].slot);
    }
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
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
    };
    // Sorted in runs, merged pairwise (both keep ties in position order, so
    // the result is the stable sort's), asking between them.
    constexpr std::size_t kRun = 8192;
    const std::size_t size = positions.size();
    for (std::size_t from = 0; from < size; from += kRun) {
        if (stop())
            return false;
        std::stable_sort(positions.begin() + static_cast<std::ptrdiff_t>(from),
            positions.begin() + static_cast<std::ptrdiff_t>(std::min(size, from + kRun)), before);
    }
    for (std::size_t width = kRun; width < size; width *= 2) {
        for (std::size_t from = 0; from + width < size; from += 2 * width) {
            if (stop())
                return false;
            const auto first = positions.begin() + static_cast<std::ptrdiff_t>(from);
            std::inplace_merge(first, first + static_cast<std::ptrdiff_t>(width),
                positions.begin() + static_cast<std::ptrdiff_t>(std::min(size, from + 2 * width)), before);
        }
    }
    return true;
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
        // Each value once (the caller merges the libraries' values), found
        // by its number.
        const std::shared_ptr<const Table> distinct = table(TableKind::Distinct, text);
        std::vector<std::uint8_t> seen(distinct->count, 0);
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
            const std::uint32_t number = (*distinct)[position];
            if (seen[number])
                continue;
            seen[number] = 1;
            const std::string_view value = std::string_view(stored.arena).substr(start, stored.length[position]);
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
