#include "ulvo/lexicalpath.h"

#include <filesystem>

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

// An absolute path of names and ".." elements whose last element is a name,
// each ".." taking the name before it away (one at the root is dropped);
// false for any other path, which is left to std::filesystem.
bool resolvedUpwardElements(std::string_view path, std::string& out)
{
    const std::size_t size = path.size();
    if (size < 2 || path[0] != '/')
        return false;
    out.clear();
    out.reserve(size);
    std::size_t start = 1;
    for (;;) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = size;
        const std::string_view element = path.substr(start, end - start);
        const bool last = end == size;
        if (element.empty() || element == ".")
            return false;
        if (element == "..") {
            if (last)
                return false;
            out.resize(out.empty() ? 0 : out.rfind('/'));
        } else {
            out += '/';
            out += element;
        }
        if (last)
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

std::string lexicallyNormalised(std::string_view path)
{
    if (lexicallyNormal(path))
        return std::string(path);
    std::string resolved;
    if (resolvedUpwardElements(path, resolved))
        return resolved;
    return std::filesystem::path(path).lexically_normal().string();
}

bool endsInElement(std::string_view path, std::string_view name)
{
    if (name.empty() || path.size() < name.size() || path.substr(path.size() - name.size()) != name)
        return false;
    return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

} // namespace path

} // namespace ulvoUtils
