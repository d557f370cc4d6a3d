// Tracks that stand for tracks of other libraries: recognising a reference
// to the track itself, loading the referenced track and refreshing the
// references after a save.
#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/tracks/track.h"

#include <iostream>

namespace librarian
{

bool Track::isExternalReferenceRecursive(const Track& track)
{
    if (!track._isExternalTrack.getValue() || track._idTrackInExternalDatabase.isNull()
        || track._idTrackInExternalDatabase.getValue() != track._id.getValue())
        return false;
    const std::shared_ptr<Database> database = track._database.lock();
    const std::shared_ptr<DatabaseConnectionInterface> connection
        = database ? database->getDatabaseConnectionMetaData() : nullptr;
    return connection && connection->getUuid() == track._uuidOfExternalDatabase.getValue();
}

void Track::clearExternalReference()
{
    _isExternalTrack.setValue(false);
    _uuidOfExternalDatabase.setNull();
    _idTrackInExternalDatabase.setNull();
}

void Track::fixRecursiveExternalReferences()
{
    if (isExternalReferenceRecursive(*this))
        clearExternalReference();
}

void Track::fixRecursiveExternalReferences(Iterator first, Iterator last)
{
    for (; first != last; ++first)
        (*first)->fixRecursiveExternalReferences();
}

void Track::finalizeTrack(Track& track, const std::shared_ptr<Database>& database)
{
    track._universalId = database->convertIdToUniversalId(track._id.getValue());
    track._database = database;
    track.fixRecursiveExternalReferences();
}

std::shared_ptr<Track> Track::getReferencedTrack(const LibraryDirectory& libraries) const
{
    if (!_isExternalTrack.getValue())
        return {};
    const std::shared_ptr<Database> database
        = libraries.getDatabaseByMetaDataDatabaseUuid(_uuidOfExternalDatabase.getValue());
    if (!database)
        return {};
    auto track = std::make_shared<Track>();
    const std::shared_ptr<DatabaseConnectionInterface> connection = database->getDatabaseConnectionMetaData();
    if (!connection || findById(_idTrackInExternalDatabase.getValue(), *connection, *track) != Ok)
        return {};
    track->_universalId = database->convertIdToUniversalId(track->_id.getValue());
    track->fixRecursiveExternalReferences();
    return track;
}

void Track::updateReferencedTracks(const std::shared_ptr<Database>& database)
{
    if (!database || _isExternalTrack.getValue())
        return;
    const std::shared_ptr<RecordContext> context = database->getRecordContext();
    if (!context)
        return;
    std::vector<long long> universalIds;
    if (context->findAllTracksReferencingTrackAndReturnListOfUniversalIds(*this, universalIds) != Ok)
        return;
    for (const long long universalId : universalIds)
        if (const std::shared_ptr<Database> holder = context->getDatabaseForTrackUniversalId(universalId)) {
            const EErrorCode updated = context->copyOrUpdateTrackReferenceToDatabase(holder, *this);
            if (updated != Ok)
                std::cerr << "A reference to track " << getAbsoluteFilePath() << " in " << holder->getPathToDatabase()
                          << " was not updated. ErrorCode: " << updated << std::endl;
        }
}

} // namespace librarian
