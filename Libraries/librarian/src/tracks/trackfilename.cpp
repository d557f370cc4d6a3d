#include "librarian/tracks/trackfilename.h"

#include "librarian/tracks/track.h"

namespace librarian
{

std::string_view fileNameOfAbsoluteFilePath(const Track& track)
{
    if (track._isExternalTrack.getValue())
        return {};
    const std::string_view stored = track._path.getValue();
    const std::size_t slash = stored.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    return name;
}

bool endsInElement(std::string_view path, std::string_view name)
{
    if (name.empty() || path.size() < name.size() || path.substr(path.size() - name.size()) != name)
        return false;
    return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

} // namespace librarian
