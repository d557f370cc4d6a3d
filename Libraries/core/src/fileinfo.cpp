#include "ulvo/file.h"

namespace
{

std::string::size_type lastSlash(const std::string& path)
{
    return path.rfind('/');
}

} // namespace

ulvoFileInfo::ulvoFileInfo(const ulvo::refptr<ulvoFile>& file)
    : m_file(file)
{
}

std::string ulvoFileInfo::fileName() const
{
    const ulvo::refptr<ulvoFile> file = m_file.lock();
    if (!file)
        return {};
    const std::string& path = file->fileName();
    const auto slash = lastSlash(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ulvoFileInfo::filePath() const
{
    const ulvo::refptr<ulvoFile> file = m_file.lock();
    if (!file)
        return {};
    const std::string& path = file->fileName();
    const auto slash = lastSlash(path);
    return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string ulvoFileInfo::fileExtension(bool firstDot) const
{
    const std::string name = fileName();
    const auto dot = firstDot ? name.find('.') : name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}
