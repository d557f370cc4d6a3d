#pragma once

#include <QStringView>

#include <string_view>

namespace ulvoUtils
{

namespace path
{

// Whether lexical normalisation (QDir::cleanPath, lexically_normal) would
// leave the '/'-separated path as it is: not empty, no empty, "." or ".."
// element, no '/' at the end. Checking costs less than normalising.
bool isLexicallyNormal(std::string_view path);
bool isLexicallyNormal(QStringView path);

} // namespace path

} // namespace ulvoUtils
