#pragma once

#include <QStringView>

#include <string>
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

// The '/'-separated path as std::filesystem's lexically_normal() gives it.
// A normal path, or an absolute one whose elements are names and ".." (a
// relative path joined to its base folder), is done without taking it apart.
std::string lexicallyNormalised(std::string_view path);

// Whether the '/'-separated `path` ends in the element `name`: is it, or
// ends in '/' and it. An empty name is no element.
bool endsInElement(std::string_view path, std::string_view name);

} // namespace path

} // namespace ulvoUtils
