#include "librarian/resultgatherer.h"

#include "librarian/statementinterface.h"

namespace librarian
{

namespace
{

template <typename T>
EErrorCode plain(StatementInterface& statement, int column, const std::function<EErrorCode(T)>& callback)
{
    std::decay_t<T> value {};
    const EErrorCode read = statement.getResult(column, value);
    if (read != Ok)
        return read;
    return callback(value);
}

template <typename T>
EErrorCode withNull(StatementInterface& statement, int column, const std::function<EErrorCode(T, bool)>& callback)
{
    std::decay_t<T> value {};
    const EErrorCode read = statement.getResult(column, value);
    if (read != Ok && read != NullValue)
        return read;
    if (read == NullValue)
        value = std::decay_t<T> {};
    return callback(value, read == NullValue);
}

template <typename R, typename... A>
EErrorCode call(StatementInterface& statement, int column, const std::function<R(A...)>& callback)
{
    if constexpr (sizeof...(A) == 1)
        return plain<A...>(statement, column, callback);
    else
        return withNull(statement, column, callback);
}

} // namespace

ResultGatherer::ResultGatherer(const std::shared_ptr<StatementInterface>& statement)
    : _statement(statement)
{
}

void ResultGatherer::addFunctionForColumnProcessing(const ColumnProcessingFunction& function)
{
    _functions.push_back(function);
}

void ResultGatherer::setIntermediateFunction(const std::function<EErrorCode()>& function, unsigned interval)
{
    _intermediateFunction = function;
    _interval = interval;
    _hasIntermediateFunction = true;
}

EErrorCode ResultGatherer::gather()
{
    return gather(_functions);
}

EErrorCode ResultGatherer::gather(const std::vector<ColumnProcessingFunction>& functions)
{
    if (!_statement)
        return NoStatement;
    unsigned rows = 0;
    EErrorCode result = Ok;
    for (;;) {
        if (_hasIntermediateFunction && rows >= _interval) {
            rows = 0;
            const EErrorCode intermediate = _intermediateFunction();
            if (intermediate != Ok)
                return intermediate;
        }
        result = _statement->executeForNextResult();
        if (result == Ok) {
            for (std::size_t column = 0; column < functions.size() && result == Ok; ++column)
                result = processColumn(functions[column], static_cast<int>(column));
        }
        ++rows;
        if (result != Ok)
            break;
    }
    return result == NoMoreRows ? Ok : result;
}

EErrorCode ResultGatherer::processColumn(const ColumnProcessingFunction& function, int column)
{
    if (function.valueless_by_exception())
        return UnknownColumnFunction;
    return std::visit([&](const auto& callback) { return call(*_statement, column, callback); }, function);
}

} // namespace librarian
