#pragma once
// Steps a prepared statement through its rows and hands every column of
// every row to a typed callback, with an optional function that runs after
// every N rows (to hand over what was collected so far).

#include "librarian/errorcode.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace librarian
{

class StatementInterface;

// One callback per column kind, plain or with an is-NULL flag; the variant's
// index is the kind's tag (0 int … 13 bytes with flag).
using ColumnProcessingFunction = std::variant<std::function<EErrorCode(int)>, std::function<EErrorCode(int, bool)>,
    std::function<EErrorCode(long long)>, std::function<EErrorCode(long long, bool)>,
    std::function<EErrorCode(const std::string&)>, std::function<EErrorCode(const std::string&, bool)>,
    std::function<EErrorCode(double)>, std::function<EErrorCode(double, bool)>, std::function<EErrorCode(float)>,
    std::function<EErrorCode(float, bool)>, std::function<EErrorCode(bool)>, std::function<EErrorCode(bool, bool)>,
    std::function<EErrorCode(const std::vector<unsigned char>&)>,
    std::function<EErrorCode(const std::vector<unsigned char>&, bool)>>;

class ResultGatherer
{
public:
    // The statement is prepared and bound already.
    explicit ResultGatherer(const std::shared_ptr<StatementInterface>& statement);
    virtual ~ResultGatherer() = default;

    // The first function serves column 0, the next column 1, and so on.
    void addFunctionForColumnProcessing(const ColumnProcessingFunction& function);
    void setIntermediateFunction(const std::function<EErrorCode()>& function, unsigned interval);

    // Runs the statement to its end: Ok at the end of the rows (or when a
    // column function answers NoMoreRows), else the first other code. A NULL
    // column served by a plain callback ends with NullValue.
    EErrorCode gather();
    EErrorCode gather(const std::vector<ColumnProcessingFunction>& functions);

private:
    EErrorCode processColumn(const ColumnProcessingFunction& function, int column);

    std::shared_ptr<StatementInterface> _statement;
    std::vector<ColumnProcessingFunction> _functions;
    std::function<EErrorCode()> _intermediateFunction;
    unsigned _interval = 0;
    bool _hasIntermediateFunction = false;
};

} // namespace librarian
