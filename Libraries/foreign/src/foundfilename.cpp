#include "foreign/foundfilename.h"

#include "librarian/tracks/track.h"

namespace foreign
{

librarian::EErrorCode takeFileName(librarian::Track& track, const std::string& path, bool notify)
{
    if (track.getAbsoluteFilePath() == path)
        return librarian::Ok;
    const std::string storedPath = track._path.getValue();
    const std::string storedName = track._filename.getValue();
    const bool pathChanged = track._path.hasChanged();
    const bool nameChanged = track._filename.hasChanged();
    const std::size_t slash = path.rfind('/');
    track._path.setValue(path);
    track._filename.setValue(slash == std::string::npos ? path : path.substr(slash + 1));
    const librarian::EErrorCode stored = track.saveOnly({ &track._path, &track._filename }, notify);
    if (stored != librarian::Ok) {
        track._path.setValue(storedPath);
        track._filename.setValue(storedName);
        track._path.setHasChanged(pathChanged);
        track._filename.setHasChanged(nameChanged);
    }
    return stored;
}

} // namespace foreign
