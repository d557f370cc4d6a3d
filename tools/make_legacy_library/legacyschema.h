#pragma once
// The layouts of library pairs of older schema versions, as literal SQL.

#include <string>
#include <vector>

namespace legacy
{

std::vector<std::string> metaDataStatements1_14_0();
std::vector<std::string> performanceDataStatements1_14_0();

} // namespace legacy
