#include "librarian/valuebase.h"

#include "librarian/casefolding.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/statementinterface.h"
#include "librarian/value.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace librarian
{

namespace detail
{

// A copy of two names with the count of the handles that hold it.
class SharedColumnNames : public ColumnNames
{
public:
    SharedColumnNames(const std::string& table, const std::string& column)
        : ColumnNames(&_tableText, &_columnText, true)
        , _tableText(table)
        , _columnText(column)
    {
    }

    mutable std::atomic<long> count { 1 };

private:
    const std::string _tableText;
    const std::string _columnText;
};

} // namespace detail

ColumnNamesHandle::ColumnNamesHandle(const std::string& table, const std::string& column)
    : _names(std::make_unique<detail::SharedColumnNames>(table, column).release())
{
}

void ColumnNamesHandle::acquireShared() const noexcept
{
    static_cast<const detail::SharedColumnNames*>(_names)->count.fetch_add(1, std::memory_order_relaxed);
}

void ColumnNamesHandle::releaseShared() noexcept
{
    const auto* shared = static_cast<const detail::SharedColumnNames*>(_names);
    if (shared->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::unique_ptr<const detail::SharedColumnNames>(shared).reset();
}

ValueBase::ValueBase(const std::string& tableName, const std::string& columnName, bool withIndex, bool unique)
    : _names(tableName, columnName)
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
    const std::string& tableName = getTableName();
    const std::string& columnName = getColumnName();
    const std::string key = tableName + "." + columnName;
    std::shared_ptr<StatementInterface> statement
        = connection.getStatementFor(key, DatabaseConnectionInterface::StatementMaximumValue);
    if (!statement) {
        const std::string open = connection.getStringForColumnNameQuotingOpening();
        const std::string close = connection.getStringForColumnNameQuotingClosing();
        const std::string query = "SELECT MAX(" + open + columnName + close + ") FROM " + open + tableName + close;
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
