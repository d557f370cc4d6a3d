#include "librarian/valuebase.h"

#include "librarian/casefolding.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/statementinterface.h"
#include "librarian/value.h"

#include <mutex>

namespace librarian
{

ValueBase::ValueBase(const std::string& tableName, const std::string& columnName, bool withIndex, bool unique)
    : _tableName(tableName)
    , _columnName(columnName)
    , _withIndex(withIndex)
    , _unique(unique)
{
}

const ValueBase::KeyPairs& ValueBase::getKeysOfForeignKey() const
{
    static const KeyPairs empty;
    return empty;
}

EErrorCode ValueBase::retrieveMaximumValue(DatabaseConnectionInterface& connection, ColumnValue& result) const
{
    // Cached per table and column: a table may have several generated keys.
    const std::string key = _tableName + "." + _columnName;
    std::shared_ptr<StatementInterface> statement
        = connection.getStatementFor(key, DatabaseConnectionInterface::StatementMaximumValue);
    if (!statement) {
        const std::string open = connection.getStringForColumnNameQuotingOpening();
        const std::string close = connection.getStringForColumnNameQuotingClosing();
        const std::string query = "SELECT MAX(" + open + _columnName + close + ") FROM " + open + _tableName + close;
        const EErrorCode prepared = connection.prepareStatement(query, statement);
        if (prepared != Ok)
            return prepared;
        connection.setStatementFor(key, DatabaseConnectionInterface::StatementMaximumValue, statement);
    }
    std::lock_guard<StatementInterface> lock(*statement);
    const EErrorCode stepped = statement->executeForNextResult();
    if (stepped != Ok)
        return stepped;
    ColumnValue read;
    const EErrorCode readResult = statement->getResult(getValueType(), 0, read);
    if (readResult != Ok)
        return readResult;
    result = isBlank(read) ? ColumnValue(0LL) : read;
    return Ok;
}

bool ValueBase::isValueBaseClassMeetingCriteria(const std::vector<std::string>& searchTexts, bool ignoreCase) const
{
    if (searchTexts.empty())
        return true;
    const std::string formatted = valueToString(getValueType(), getValueAsVariant());
    for (const std::string& search : searchTexts) {
        if (ignoreCase ? casefolding::contains(formatted, search) : formatted.find(search) != std::string::npos)
            return true;
    }
    return false;
}

namespace detail
{
std::string foreignKeyActions(ForeignKeyAction onDelete, ForeignKeyAction onUpdate)
{
    auto word = [](ForeignKeyAction action) -> const char* {
        switch (action) {
        case Restrict:
            return "RESTRICT";
        case SetNull:
            return "SET NULL";
        case SetDefault:
            return "SET DEFAULT";
        case Cascade:
            return "CASCADE";
        case NoAction:
            break;
        }
        return "";
    };
    std::string text;
    if (onDelete != NoAction)
        text += std::string(" ON DELETE ") + word(onDelete);
    if (onUpdate != NoAction)
        text += std::string(" ON UPDATE ") + word(onUpdate);
    return text;
}
} // namespace detail

} // namespace librarian
