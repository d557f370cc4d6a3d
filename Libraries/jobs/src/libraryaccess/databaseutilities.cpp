#include "jobs/libraryaccess/databaseutilities.h"

#include "jobs/jobslogging.h"

#include "librarian/database.h"
#include "librarian/errorcode.h"
#include "librarian/tracks/track.h"

#include "network/nfs/nfspaths.h"

#include <QFileInfo>
#include <QString>

#include <string>

namespace DatabaseUtilities
{

LibrarianTrackPointer updateTrackAvailability(const LibrarianTrackPointer& track)
{
    if (!track)
        return track;
    const std::string path = track->getAbsoluteFilePath();
    const bool onPeer = track->_path.getValue().rfind(ulvoNfs::kDirectoryPrefix, 0) == 0;
    const bool available = onPeer || QFileInfo::exists(QString::fromStdString(path));
    auto& flag = track->_isFileAvailable;
    if (!flag.isNull() && flag.getValue() == available)
        return track;
    flag.setValue(available);
    if (!track->getDatabase().lock())
        return track;
    const librarian::EErrorCode saved = track->save(true);
    if (saved != librarian::Ok && saved != librarian::TrackNotValid)
        qCWarning(log_vantor_database) << "Failed to save track:" << path.c_str() << ", error code:" << saved;
    return track;
}

} // namespace DatabaseUtilities
