#include "librarian/tracks/tracksearchhelper.h"

#include "librarian/casefolding.h"
#include "librarian/casefoldingsql.h"
#include "librarian/database/recordcontext.h"
#include "librarian/databaseconnectionsqlite.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/track.h"

#include "ulvo/key.h"

#include <algorithm>

namespace librarian
{

namespace
{

bool excludedPlain(const ValueBase& column, const std::vector<ValueBase*>& excluded)
{
    return std::any_of(excluded.begin(), excluded.end(), [&](const ValueBase* other) {
        return other && other->getTableName() == column.getTableName()
            && other->getColumnName() == column.getColumnName();
    });
}

bool excludedReference(const ValueBase& column, const std::vector<ValueBase*>& excluded)
{
    return std::any_of(excluded.begin(), excluded.end(), [&](const ValueBase* other) {
        return other && other->isReference() && other->getReferenceTableName() == column.getReferenceTableName()
            && other->getReferenceColumnName() == column.getReferenceColumnName()
            && other->getCategoryAsVariant() == column.getCategoryAsVariant();
    });
}

// The category of a column as a number: 0 when it is not an int, -1 when
// it is blank.
int categoryNumber(const ValueBase& column)
{
    const ColumnValue category = column.getCategoryAsVariant();
    if (const int* number = std::get_if<int>(&category))
        return *number;
    return isBlank(category) ? -1 : 0;
}

// The comparison of `expression` and its values: the word, then its escape
// character.
void appendMatch(std::string& text, const std::string& expression, std::vector<ColumnValue>& values, bool exact,
    const TrackSearchHelper::Word& word)
{
    text += TrackSearchHelper::matchCondition(expression, exact, exact ? '\0' : word.escapeCharacter);
    values.emplace_back(word.text);
    if (!exact && word.escapeCharacter)
        values.emplace_back(std::string(1, word.escapeCharacter));
}

// The key notation shown to the user; false when none is chosen, in which
// case no key name can match.
bool keyNotation(const DisplaySettings* settings, Key::Format& out)
{
    const std::function<int()> mode = settings ? settings->getFunctionToGetKeyDisplayMode() : nullptr;
    if (!mode)
        return false;
    out = static_cast<Key::Format>(mode());
    return true;
}

} // namespace

const std::string TrackSearchHelper::kNumberCharacters = "0123456789+-.eE ";

bool TrackSearchHelper::canTextContain(const std::string& allowed, const std::string& word)
{
    std::u32string folded;
    for (const char* position = allowed.data(); position < allowed.data() + allowed.size();)
        folded += casefolding::next(position, allowed.data() + allowed.size());
    for (const char* position = word.data(); position < word.data() + word.size();)
        if (folded.find(casefolding::next(position, word.data() + word.size())) == std::u32string::npos)
            return false;
    return true;
}

std::string TrackSearchHelper::dateCharacters(const std::string& format)
{
    std::string allowed = "0123456789:-./ ";
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            allowed += format[i];
            continue;
        }
        if (++i >= format.size())
            break;
        if (format[i] == 'p' || format[i] == 'P')
            allowed += "AMPamp";
        else if (format[i] == '%')
            allowed += '%';
    }
    return allowed;
}

std::string TrackSearchHelper::InbetweenInserter::outputIfNeeded(const std::string& separator, bool written)
{
    const bool before = _written;
    _written = written;
    return before ? separator : std::string();
}

std::string TrackSearchHelper::addWildcards(const std::string& text, const std::string& wildcard)
{
    return text.empty() ? text : wildcard + text + wildcard;
}

std::string TrackSearchHelper::matchCondition(const std::string& expression, bool exact, char escapeCharacter)
{
    if (exact)
        return expression + " = ?";
    return caseFoldedLike(expression, "?", escapeCharacter ? "?" : "");
}

TrackSearchHelper::ReferencedColumns TrackSearchHelper::organiseReferencedColumnsToSearch(
    const Track& track, const std::vector<ValueBase*>& excluded)
{
    ReferencedColumns groups;
    for (const ValueBase* column : track.columns()) {
        if (!column->isReference() || !column->isSearchable() || excludedReference(*column, excluded))
            continue;
        groups[{ column->getReferenceTableName(), column->getReferenceColumnName() }].push_back(column);
    }
    return groups;
}

std::vector<const ValueBase*> TrackSearchHelper::findNonReferencedColumnsToSearch(
    const Track& track, const std::vector<ValueBase*>& excluded)
{
    std::vector<const ValueBase*> columns;
    for (const ValueBase* column : track.columns())
        if (!column->isReference() && column->isSearchable() && !excludedPlain(*column, excluded))
            columns.push_back(column);
    return columns;
}

std::string TrackSearchHelper::formatSqlTimeColumn(const std::string& expression, const ValueBase& value,
    const DisplaySettings* settings, std::vector<ColumnValue>& values)
{
    if (!value.isDateReference() && !value.isTimeReference())
        return expression;
    if (value.isTimeReference())
        values.emplace_back(settings ? settings->getTimeAndDateFormatString()
                                     : DatabaseConnectionSqlite::kDefaultTimeAndDateFormatString);
    else
        values.emplace_back(
            settings ? settings->getDateFormatString() : DatabaseConnectionSqlite::kDefaultDateFormatString);
    return "strftime( ? , datetime(" + expression + ", 'unixepoch', 'localtime'))";
}

std::string TrackSearchHelper::searchSubquery(const SubquerySearchParameters& parameters)
{
    if (parameters.columns.empty() || !parameters.boundValues)
        return {};
    const bool exact = parameters.columns.front()->requiresExactMatch();
    const std::string& alias = parameters.alias;
    const std::string& word = parameters.exactValue.text;

    std::vector<int> plainCategories;
    std::string specials;
    std::vector<ColumnValue> specialValues;
    for (const ValueBase* column : parameters.columns) {
        const int category = categoryNumber(*column);
        const bool key = category == MetaDataIntegerKey && parameters.table == MetaDataInteger::kTableName;
        if (!key && !column->isDateReference() && !column->isTimeReference()) {
            if (!column->isNumerical() || canTextContain(kNumberCharacters, word))
                plainCategories.push_back(category);
            continue;
        }
        const std::string value = alias + "." + column->getReferenceColumnNameValue();
        std::string condition
            = "(" + alias + "." + column->getReferenceColumnNameCategory() + " = " + std::to_string(category) + " AND ";
        std::vector<ColumnValue> values;
        if (key) {
            Key::Format notation = Key::Standard;
            const std::vector<std::string> indices = keyNotation(parameters.displaySettings, notation)
                ? Key::getPossibleIndicesAsStrings(word, notation)
                : std::vector<std::string>();
            if (indices.empty())
                continue;
            condition += "(";
            for (std::size_t i = 0; i < indices.size(); ++i) {
                condition += (i ? " OR " : "") + value + " = ?";
                values.emplace_back(indices[i]);
            }
            condition += ")";
        } else {
            const std::string formatted = formatSqlTimeColumn(value, *column, parameters.displaySettings, values);
            if (!canTextContain(dateCharacters(std::get<std::string>(values.front())), word))
                continue;
            appendMatch(condition, formatted, values, false, parameters.patternValue);
        }
        condition += ")";
        specials += (specials.empty() ? "" : " OR ") + condition;
        specialValues.insert(specialValues.end(), values.begin(), values.end());
    }
    if (plainCategories.empty() && specials.empty())
        return {};

    const ValueBase& first = *parameters.columns.front();
    std::string text = " EXISTS (SELECT " + alias + "." + parameters.idColumn + " FROM " + parameters.tablePrefix
        + parameters.table + " " + alias + " WHERE " + parameters.correlation + " AND (";
    if (!plainCategories.empty()) {
        // "+" keeps SQLite from seeking the table's key once per category: the
        // few rows of the track are read once and filtered.
        text += "(+" + alias + "." + first.getReferenceColumnNameCategory() + " IN (";
        for (std::size_t i = 0; i < plainCategories.size(); ++i)
            text += (i ? ", " : "") + std::to_string(plainCategories[i]);
        text += ") AND ";
        appendMatch(text, alias + "." + first.getReferenceColumnNameValue(), *parameters.boundValues, exact,
            exact ? parameters.exactValue : parameters.patternValue);
        text += ")";
    }
    if (!specials.empty())
        text += (plainCategories.empty() ? "" : " OR ") + specials;
    parameters.boundValues->insert(parameters.boundValues->end(), specialValues.begin(), specialValues.end());
    return text + "))";
}

} // namespace librarian
