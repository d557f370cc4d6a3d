#include "ulvo/lexicalpath.h"

namespace ulvoUtils
{

namespace path
{

namespace
{

template <typename View> bool lexicallyNormal(View path)
{
    const auto size = static_cast<std::size_t>(path.size());
    if (size == 0)
        return false;
    std::size_t start = 0;
    // A leading '/' (an absolute path) is the one empty element allowed.
    if (path[0] == '/')
        start = 1;
    for (;;) {
        std::size_t end = start;
        while (end < size && path[end] != '/')
            ++end;
        const std::size_t length = end - start;
        if (length == 0)
            return false;
        if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.')))
            return false;
        if (end == size)
            return true;
        start = end + 1;
    }
}

} // namespace

bool isLexicallyNormal(std::string_view path)
{
    return lexicallyNormal(path);
}

bool isLexicallyNormal(QStringView path)
{
    return lexicallyNormal(path);
}

} // namespace path

} // namespace ulvoUtils
