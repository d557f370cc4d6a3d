// The track record itself: columns, copies, changed marks, derived values,
// the album-art hash and the text form.
#include "librarian/tracks/track.h"

#include "librarian/database.h"
#include "librarian/database/recordcontext.h"
#include "librarian/lists/listtracklist.h"
#include "librarian/tracks/copiedtrack.h"

#include "trackcopylistener.h"

#include "ulvo/formatting.h"

#include <QCryptographicHash>

#include <cstdio>

namespace librarian
{

const std::string Track::kTableName = "Track";
const std::string Track::kColumnNameId = "id";
const std::string Track::kColumnNamePlayOrder = "playOrder";
const std::string Track::kColumnNameLength = "length";
const std::string Track::kColumnNameLengthCalculated = "lengthCalculated";
const std::string Track::kColumnNameBpm = "bpm";
const std::string Track::kColumnNameYear = "year";
const std::string Track::kColumnNamePath = "path";
const std::string Track::kColumnNameFilename = "filename";
const std::string Track::kColumnNameBitrate = "bitrate";
const std::string Track::kColumnNameBpmAnalyzed = "bpmAnalyzed";
const std::string Track::kColumnNameTrackType = "trackType";
const std::string Track::kColumnNameTrackPlayed = "trackPlayed";
const std::string Track::kColumnNameIsExternalTrack = "isExternalTrack";
const std::string Track::kColumnNameUuidOfExternalDatabase = "uuidOfExternalDatabase";
const std::string Track::kColumnNameIdTrackInExternalDatabase = "idTrackInExternalDatabase";
const std::string Track::kColumnNameAlbumArtId = "idAlbumArt";
const std::string Track::kColumnNameDrive = "drive";
const std::string Track::kColumnNamePlayedIndicator = "playedIndicator";
const std::string Track::kColumnNamePdbImportKey = "pdbImportKey";
const std::string Track::kColumnNameFileBytes = "fileBytes";

const ReferenceNames Track::kListPositionReferenceNames = { &ListTrackList::kTableName,
    &ListTrackList::kColumnNameTrackId, &ListTrackList::kColumnNameListId, &ListTrackList::kColumnNameTrackNumber };
const ReferenceNames Track::kPackedReferenceNames = { &CopiedTrack::kTableName, &CopiedTrack::kColumnNameTrackId,
    &CopiedTrack::kColumnNameTrackId, &CopiedTrack::kColumnNameTrackId };

Track::Track()
    : _id(staticNames<&kTableName, &kColumnNameId>, true, true, true, false)
    , _playOrder(staticNames<&kTableName, &kColumnNamePlayOrder>)
    , _length(staticNames<&kTableName, &kColumnNameLength>)
    , _lengthCalculated(staticNames<&kTableName, &kColumnNameLengthCalculated>)
    , _bpm(staticNames<&kTableName, &kColumnNameBpm>)
    , _year(staticNames<&kTableName, &kColumnNameYear>)
    , _path(staticNames<&kTableName, &kColumnNamePath>, true, true)
    , _filename(staticNames<&kTableName, &kColumnNameFilename>, true)
    , _bitrate(staticNames<&kTableName, &kColumnNameBitrate>)
    , _bpmAnalyzed(staticNames<&kTableName, &kColumnNameBpmAnalyzed>)
    , _trackType(staticNames<&kTableName, &kColumnNameTrackType>)
    , _isExternalTrack(staticNames<&kTableName, &kColumnNameIsExternalTrack>, true)
    , _uuidOfExternalDatabase(staticNames<&kTableName, &kColumnNameUuidOfExternalDatabase>, true)
    , _idTrackInExternalDatabase(staticNames<&kTableName, &kColumnNameIdTrackInExternalDatabase>, true)
    , _idAlbumArt(staticNames<&kTableName, &kColumnNameAlbumArtId>,
          staticNames<&AlbumArt::kTableName, &AlbumArt::kColumnNameId>, Restrict, NoAction, true)
    , _fileBytes(staticNames<&kTableName, &kColumnNameFileBytes>)
    , _pdbImportKey(staticNames<&kTableName, &kColumnNamePdbImportKey>)
    , _drive(staticNames<&kTableName, &kColumnNameDrive>)
{
    _trackType.setValue(1);
    _idAlbumArt.setValue(AlbumArt::kInvalidAlbumArtId);
    _key.setValue(kInvalidKeyIndex);
    _rating.setValue(kDefaultRating);
    _isFileAvailable.setValue(true);
    _isMetadataRead.setValue(false);
    _zvx7000Compatibility.setValue(2);
    resetChangedStatusOfAllTrackMembers();
}

Track::Track(const Track& other)
    : Track()
{
    _universalId = other._universalId.load();
    _database = other._database;
    _valid = other._valid.load();
    _albumArt = other._albumArt;
    _albumArtHash = other._albumArtHash;
    assignTrackDataToTrack(other, *this, false);
}

Track::~Track()
{
    if (_listener)
        _listener->detach();
}

Track& Track::operator=(const Track& other)
{
    if (this != &other)
        assignTrackDataToTrack(other, *this, false);
    return *this;
}

std::vector<Track::ColumnAccessor> Track::initOffsets()
{
    return { &column<&Track::_id>, &column<&Track::_playOrder>, &column<&Track::_length>,
        &column<&Track::_lengthCalculated>, &column<&Track::_bpm>, &column<&Track::_year>, &column<&Track::_path>,
        &column<&Track::_filename>, &column<&Track::_bitrate>, &column<&Track::_bpmAnalyzed>,
        &column<&Track::_trackType>, &column<&Track::_isExternalTrack>, &column<&Track::_uuidOfExternalDatabase>,
        &column<&Track::_idTrackInExternalDatabase>, &column<&Track::_idAlbumArt>, &column<&Track::_fileBytes>,
        &column<&Track::_title>, &column<&Track::_artist>, &column<&Track::_album>, &column<&Track::_genre>,
        &column<&Track::_comment>, &column<&Track::_label>, &column<&Track::_composer>, &column<&Track::_remixer>,
        &column<&Track::_key>, &column<&Track::_rating>, &column<&Track::_albumArtUrl>,
        &column<&Track::_lengthDisplayText>, &column<&Track::_timeLastPlayed>, &column<&Track::_trackPlayed>,
        &column<&Track::_fileExtension>, &column<&Track::_isAnalyzed>, &column<&Track::_dateCreated>,
        &column<&Track::_dateImported>, &column<&Track::_isFileAvailable>,
        &column<&Track::_hasMetaDataOfPackedTrackChanged>, &column<&Track::_hasPerformanceDataOfPackedTrackChanged>,
        &column<&Track::_modifiedTime>, &column<&Track::_timeCategory9>, &column<&Track::_playedIndicator>,
        &column<&Track::_isMetadataRead>, &column<&Track::_pdbImportKey>, &column<&Track::_zvx7000Compatibility> };
}

void Track::assignValuesToThis(const Track& source, bool onlyUnchangedColumns)
{
    assignTrackDataToTrack(source, *this, onlyUnchangedColumns);
}

void Track::assignTrackDataToTrack(const Track& source, Track& destination, bool onlyUnchangedColumns)
{
    for (ColumnAccessor accessor : columnList()) {
        ValueBase& target = accessor(destination);
        if (onlyUnchangedColumns && target.hasChanged())
            continue;
        const ValueBase& from = accessor(const_cast<Track&>(source));
        target.copyValueFrom(from);
        // Dates and times carry the text they were last read as.
        if (target.isDateReference() || target.isTimeReference())
            target.copyTextFrom(from);
    }
    destination._drive.copyValueFrom(source._drive);
    destination._universalId = source._universalId.load();
    destination._database = source._database;
    if (&source != &destination)
        destination._albumArt = source._albumArt;
    destination._albumArtHash = source._albumArtHash;
    destination._playlistPosition.setValue(source._playlistPosition.getValue());
    destination._preparelistPosition.setValue(source._preparelistPosition.getValue());
    destination._isPacked.setValue(source._isPacked.getValue());
    destination._valid = source._valid.load();
}

std::shared_ptr<Track> Track::createCopyAndRegisterAsListener(const Track& track)
{
    auto copy = std::make_shared<Track>(track);
    if (const std::shared_ptr<Database> database = track._database.lock())
        if (const std::shared_ptr<TrackChangeNotifier> notifier = database->getRecordContext()) {
            copy->_listener = std::make_shared<TrackCopyListener>(copy);
            notifier->registerTrackChangeObserver(std::weak_ptr<TrackChangeObserverInterface>(copy->_listener));
        }
    return copy;
}

void Track::handOverToThread(QThread* owner)
{
    if (_listener)
        _listener->moveToThread(owner);
}

std::shared_ptr<Track> Track::copyTakingChanges()
{
    auto copy = std::make_shared<Track>(*this);
    const std::vector<ValueBase*> from = columns();
    const std::vector<ValueBase*> to = copy->columns();
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
        to[i]->setHasChanged(from[i]->hasChanged());
    copy->_drive.setHasChanged(_drive.hasChanged());
    resetChangedStatusOfAllTrackMembers();
    return copy;
}

void Track::resetChangedStatusOfAllTrackMembers()
{
    for (ColumnAccessor accessor : columnList())
        accessor(*this).resetHasChanged();
    _drive.resetHasChanged();
}

bool Track::hasChangedColumns() const
{
    for (ColumnAccessor accessor : columnList())
        if (accessor(const_cast<Track&>(*this)).hasChanged())
            return true;
    return false;
}

long long Track::getUniversalId() const
{
    return _valid.load() ? _universalId.load() : Database::kInvalidTrackId;
}

bool Track::isValid() const
{
    return _valid && !_database.expired();
}

int Track::getTrackType() const
{
    const int type = _trackType.getValue();
    return type < 4 ? type : 0;
}

int Track::getLengthCalculated() const
{
    const int length = _length.getValue();
    return length > 0 ? length : 1;
}

std::string Track::getLengthDisplayString() const
{
    return ulvoUtils::formatting::formatDurationAsStdString(getLengthCalculated());
}

std::string Track::calculateHashForAlbumArt(const Bytes& bytes)
{
    if (bytes.empty())
        return {};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())),
        QCryptographicHash::Sha1);
    std::string text;
    for (int word = 0; word < 5; ++word) {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(digest[word * 4 + i]);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02x", value);
        text += buffer;
    }
    return text;
}

bool Track::isImported() const
{
    const std::shared_ptr<Database> database = _database.lock();
    if (!database)
        return false;
    return _isExternalTrack.getValue() || database->getDatabaseType() == NormalDatabase;
}

const ValueBase* Track::retrieveValueBaseForColumn(ETrackColumn column) const
{
    return const_cast<Track&>(*this).retrieveValueBaseForColumn(column);
}

ValueBase* Track::retrieveValueBaseForColumn(ETrackColumn column)
{
    switch (column) {
    case TrackColumnTitle:
        return &_title;
    case TrackColumnArtist:
        return &_artist;
    case TrackColumnAlbum:
        return &_album;
    case TrackColumnLength:
        return &_length;
    case TrackColumnKey:
        return &_key;
    case TrackColumnRating:
        return &_rating;
    case TrackColumnComment:
        return &_comment;
    case TrackColumnBpm:
        return &_bpm;
    case TrackColumnBpmAnalyzed:
        return &_bpmAnalyzed;
    case TrackColumnIsAnalyzed:
        return &_isAnalyzed;
    case TrackColumnIsFileAvailable:
        return &_isFileAvailable;
    case TrackColumnPlayOrder:
        return &_playOrder;
    case TrackColumnGenre:
        return &_genre;
    case TrackColumnYear:
        return &_year;
    case TrackColumnLabel:
        return &_label;
    case TrackColumnComposer:
        return &_composer;
    case TrackColumnRemixer:
        return &_remixer;
    case TrackColumnFilename:
        return &_filename;
    case TrackColumnTimeLastPlayed:
        return &_timeLastPlayed;
    case TrackColumnDirectory:
        return &_directory;
    case TrackColumnTrackPlayed:
        return &_trackPlayed;
    case TrackColumnFileExtension:
        return &_fileExtension;
    case TrackColumnDateCreated:
        return &_dateCreated;
    case TrackColumnDateImported:
        return &_dateImported;
    case TrackColumnPlaylistPosition:
        return &_playlistPosition;
    case TrackColumnPreparelistPosition:
        return &_preparelistPosition;
    case TrackColumnIsPacked:
        return &_isPacked;
    case TrackColumnHasMetaDataOfPackedTrackChanged:
        return &_hasMetaDataOfPackedTrackChanged;
    case TrackColumnHasPerformanceDataOfPackedTrackChanged:
        return &_hasPerformanceDataOfPackedTrackChanged;
    case TrackColumnDrive:
        return &_drive;
    case TrackColumnZvx7000Compatibility:
        return &_zvx7000Compatibility;
    case TrackColumnFileBytes:
        return &_fileBytes;
    case TrackColumnId:
        break;
    }
    return &_id;
}

bool Track::isMeetingSearchCriteria(
    const std::pair<std::vector<std::string>, std::vector<ETrackColumn>>& criteria) const
{
    for (const ETrackColumn column : criteria.second)
        if (retrieveValueBaseForColumn(column)->isValueBaseClassMeetingCriteria(criteria.first, true))
            return true;
    return false;
}

std::ostream& operator<<(std::ostream& stream, const Track& track)
{
    stream << "content of track" << std::endl;
    stream << "****************" << std::endl;
    for (auto it = track.getValueIterator(); !it.atEnd(); ++it) {
        const ValueBase& value = *it;
        stream << "* ";
        if (value.isReference())
            stream << "reference (" << value.getReferenceTableName() << " - category "
                   << valueToString(Integer, value.getCategoryAsVariant()) << ")";
        else
            stream << value.getColumnName();
        stream << " = " << valueToString(value.getValueType(), value.getValueAsVariant()) << std::endl;
    }
    stream << "universal id:" << track.getUniversalId() << std::endl;
    const std::shared_ptr<Database> database = track.getDatabase().lock();
    stream << "database: " << (database ? database->getPathToDatabase() : std::string("none")) << std::endl;
    stream << "is valid: " << (track.isValid() ? 1 : 0) << std::endl;
    return stream;
}

} // namespace librarian
