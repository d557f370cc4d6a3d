#pragma once
// One track of a library: a row of "Track" (17 own columns) together with
// its attribute rows in "MetaData" and "MetaDataInteger" (26 category
// columns), its album art, whether it was packed, and its positions in lists.
// The record is saved, loaded, found, searched and removed through a
// connection of its library's meta-data file.
//
// Design notes:
// - A track row and its category rows are written all or nothing (a
//   savepoint inside whatever transaction the caller holds).
// - Batch writes update existing rows in place (upsert); they never replace
//   rows, which would delete their attribute, copied-track and list rows.
// - Paths are stored relative to the library folder (absolute in mirror and
//   temporary libraries) and found in both Unicode normal forms.
// - Values from outside (paths, words, formats, device paths) are bound;
//   column names in SQL come from the record's own column list.
// - A row that cannot be read completely is never handed out; the failure is
//   returned.
// - A registered copy (createCopyAndRegisterAsListener) belongs to one
//   thread, its owner: the thread that made it, until the owner hands it on
//   (handOverToThread). Only that thread reads or writes it. A change saved
//   on another thread reaches it as the saver's snapshot, queued to the
//   owner's event loop and applied there; a save the owner wants done
//   elsewhere takes a copy of its own (copyTakingChanges), never the
//   registered copy itself.
// - A live track of the library's cache (Database::getTrackByUniversalId) is
//   shared by whoever holds it, on any thread, and is not registered: no save
//   of another object rewrites it. Such a save makes the saved object the
//   live one or drops the stale one from the cache; only the removal and
//   move marks (universal id, validity) change under its holders, atomically.

#include "librarian/columnvalue.h"
#include "librarian/databaseinterruptor.h"
#include "librarian/mappingclass.h"
#include "librarian/tracks/albumart.h"
#include "librarian/tracks/metadata.h"
#include "librarian/tracks/trackchangeobserverinterface.h"
#include "librarian/tracks/trackcolumn.h"
#include "librarian/tracks/valuereferencewithcategory.h"
#include "librarian/value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class QThread;

namespace librarian
{

class Database;
class LibraryDirectory;
class MultipleDatabaseConnectionInterface;
class RecordContext;
class StatementInterface;
class TrackCollection;
class TrackCopyListener;

using MetaDataTextColumn = ValueReferenceWithCategory<long long, MetaDataType, std::string>;
using MetaDataFlagColumn = ValueReferenceWithCategory<long long, MetaDataType, bool>;
using MetaDataIntegerColumn = ValueReferenceWithCategory<long long, MetaDataIntegerType, int>;
using MetaDataInteger64Column = ValueReferenceWithCategory<long long, MetaDataIntegerType, long long>;
using MetaDataIntegerFlagColumn = ValueReferenceWithCategory<long long, MetaDataIntegerType, bool>;
using MetaDataDateColumn = ValueDateReferenceWithCategory<MetaDataIntegerType>;
using MetaDataTimeColumn = ValueTimeReferenceWithCategory<MetaDataIntegerType>;
// The track's number in a list (category: the list id).
using ListPositionColumn = ValueReferenceWithCategory<long long, long long, int>;
// Whether a copied-track row names the track.
using PackedColumn = ValueReferenceWithCategory<long long, long long, bool>;

class Track : public MappingClass<Track>,
              public TrackChangeObserverInterface,
              public std::enable_shared_from_this<Track>
{
public:
    using Pointers = std::vector<std::shared_ptr<Track>>;
    using Iterator = Pointers::iterator;
    using ConstIterator = Pointers::const_iterator;

    static const std::string kTableName;
    static const std::string kColumnNameId;
    static const std::string kColumnNamePlayOrder;
    static const std::string kColumnNameLength;
    static const std::string kColumnNameLengthCalculated;
    static const std::string kColumnNameBpm;
    static const std::string kColumnNameYear;
    static const std::string kColumnNamePath;
    static const std::string kColumnNameFilename;
    static const std::string kColumnNameBitrate;
    static const std::string kColumnNameBpmAnalyzed;
    static const std::string kColumnNameTrackType;
    static const std::string kColumnNameTrackPlayed;
    static const std::string kColumnNameIsExternalTrack;
    static const std::string kColumnNameUuidOfExternalDatabase;
    static const std::string kColumnNameIdTrackInExternalDatabase;
    static const std::string kColumnNameAlbumArtId;
    static const std::string kColumnNameDrive;
    static const std::string kColumnNamePlayedIndicator;
    static const std::string kColumnNamePdbImportKey;
    static const std::string kColumnNameFileBytes;
    static constexpr long long kNumberOfResultsToAppendToTrackCollectionAtOnce = 500;
    static constexpr int kInvalidKeyIndex = -1;
    static constexpr int kDefaultRating = 0;

    static std::vector<ColumnAccessor> initOffsets();

    Track();
    Track(const Track& other);
    Track& operator=(const Track& other);
    ~Track() override;

    // --- The record ---------------------------------------------------------

    void assignValuesToThis(const Track& source, bool onlyUnchangedColumns);
    static void assignTrackDataToTrack(const Track& source, Track& destination, bool onlyUnchangedColumns);
    // A copy that follows the saved state of the track (registered as
    // track-change observer at the track's Librarian, when there is one),
    // owned by the calling thread.
    static std::shared_ptr<Track> createCopyAndRegisterAsListener(const Track& track);
    // Makes `owner` the thread of this registered copy (called on its
    // current owner's thread; nothing for an unregistered track).
    void handOverToThread(QThread* owner);
    // A plain copy with this track's changed marks, which this track gives
    // up: what a save on another thread takes, so that the change is stored
    // from the copy while this track stays its owner's.
    std::shared_ptr<Track> copyTakingChanges();
    void resetChangedStatusOfAllTrackMembers();
    bool hasChangedColumns() const;

    long long getUniversalId() const;
    void setUniversalId(long long universalId) { _universalId = universalId; }
    std::weak_ptr<Database> getDatabase() const { return _database; }
    void setDatabase(const std::shared_ptr<Database>& database) { _database = database; }
    bool isValid() const;
    int getTrackType() const;
    int getLengthCalculated() const;
    std::string getLengthDisplayString() const;
    bool hasAlbumArt() const { return !_albumArt.empty(); }
    Bytes getAlbumArt() const { return _albumArt; }
    void setAlbumArt(const Bytes& bytes) { _albumArt = bytes; }
    std::string getAlbumArtHash() const { return _albumArtHash; }
    void setAlbumArtHash(const std::string& hash) { _albumArtHash = hash; }
    // SHA-1 of the bytes, its five words in lower-case hex of at least two
    // digits each (the stored form); empty for no bytes.
    static std::string calculateHashForAlbumArt(const Bytes& bytes);
    bool isImported() const;
    // True when one of the columns holds one of the words (ignoring case in
    // every alphabet).
    bool isMeetingSearchCriteria(const std::pair<std::vector<std::string>, std::vector<ETrackColumn>>& criteria) const;
    // The column value of an interface column number ("id" for 26 and for
    // numbers outside the table).
    ValueBase* retrieveValueBaseForColumn(ETrackColumn column);
    const ValueBase* retrieveValueBaseForColumn(ETrackColumn column) const;

    // --- Persistence --------------------------------------------------------

    // Inserts a new row (and its category rows) and tells the observers.
    EErrorCode save(DatabaseConnectionInterface& connection) override;
    EErrorCode save(bool notify, DatabaseConnectionInterface& connection);
    // Updates the stored row through the track's library.
    EErrorCode save();
    EErrorCode save(bool notify);
    EErrorCode update();
    EErrorCode update(bool notify);
    EErrorCode update(bool notify, DatabaseConnectionInterface& connection);
    EErrorCode updateWithAlbumartCheck(bool notify);
    // Gives the columns this track did not change the values its row holds
    // now: a save of it then stores its own changes over whatever another
    // save stored since it was read.
    EErrorCode takeStoredValuesOfUnchangedColumns();
    // Stores only the file-availability mark and announces only that: this
    // copy's other columns may be older than its row (read before an edit
    // saved since), and a whole save would announce them over the edit.
    EErrorCode saveAvailability(bool available);
    // Stores only these of its columns, the fields an operation set (changed
    // or not), and announces the track: this copy may be older than its row,
    // so its other columns first take the values stored now, as before a
    // save (takeStoredValuesOfUnchangedColumns), and neither the row nor the
    // announcement gets an older value back. Its own other changes stay
    // marked for its next save; a path written is checked and made relative
    // as a save does. The caller holds the lock its saves share.
    EErrorCode saveOnly(const std::vector<ValueBase*>& written, bool notify);
    // saveOnly of the columns this track has changed (its id aside): what a
    // job set on a record it read some time ago goes over the row as stored
    // now, and nothing else of the record is written. Ok and nothing stored
    // when it changed none.
    EErrorCode saveChangedColumns(bool notify);
    void notifyTrackChanged(DatabaseConnectionInterface& connection);

    // The id of the album-art row of the hash; the row is inserted when
    // missing (a failed insert gives -1 and Ok).
    static EErrorCode retrieveAlbumartIdAndAddAlbumArtIfMissing(
        DatabaseConnectionInterface& connection, const std::string& hash, const Bytes& bytes, long long& id);
    EErrorCode retrieveAlbumartIdAndAddAlbumArtIfMissing();

    void makePathRelativeToDatabasePath(Database& database);
    std::string getAbsoluteFilePath() const;
    std::string getAbsoluteFilePath(const Database& database) const;
    std::string getAbsoluteFilePath(const std::shared_ptr<Database>& database) const;
    // The last element of getAbsoluteFilePath(), read from the stored path
    // without building it (a cheap test of whether a path can be the
    // track's). Empty when not known so: an external track's file is its
    // referenced track's, and a stored path may end in '/', "." or "..". A
    // view into the track, valid while the track is unchanged.
    std::string_view fileNameOfAbsoluteFilePath() const;
    std::string getAbsoluteFileDirectory() const;
    std::string getAbsoluteFileDirectory(const Database& database) const;
    std::string getAbsoluteFileDirectory(const std::shared_ptr<Database>& database) const;
    void setLength(int seconds);
    void updateLengthDerivedMembers();

    // The absolute path of a file stored as `stored` in `database` (no
    // reference followed).
    static std::string absolutePathOfStoredPath(const Database& database, const std::string& stored);

    // What walkers of long track lists need of each file, read without the
    // whole records.
    struct FileState {
        long long id = -1; // the row id in its library
        std::string absolutePath; // the stored path made absolute
        int trackType = 0; // as getTrackType reads it
        bool available = false; // the availability flag
        bool external = false; // a reference to another library's track
    };
    static constexpr std::size_t kFileStatesPerStatement = 500;
    // Appends the states of those of the row ids that exist, in no
    // particular order; one statement per kFileStatesPerStatement ids (runs
    // of consecutive ids are asked for as ranges).
    // Without `withAvailability` the flag is not read (it stays false),
    // which makes the read much cheaper.
    static EErrorCode findFileStatesByIds(DatabaseConnectionInterface& connection, const Database& database,
        const std::vector<long long>& ids, bool withAvailability, std::vector<FileState>& out);

    static EErrorCode getHighestId(DatabaseConnectionInterface& connection, long long& id);
    static EErrorCode findById(long long id, DatabaseConnectionInterface& connection, Track& track);
    static EErrorCode findByIdWithoutSettingDatabase(
        long long id, DatabaseConnectionInterface& connection, Track& track);
    static EErrorCode findBy(const ValueBase& value, DatabaseConnectionInterface& connection, Track& track);
    static EErrorCode findBy(const ValueBase& value, DatabaseConnectionInterface& connection, Pointers& tracks);
    static std::vector<long long> getUniversalIds(ConstIterator first, ConstIterator last);
    // Makes the paths relative and links the album art; a path that leaves
    // the library's drive (of a new row, or written) is refused
    // (TrackNotOnDrive).
    static EErrorCode fixPathAndAlbumArt(
        DatabaseConnectionInterface& connection, Iterator first, Iterator last, bool newRows);
    // Inserts the tracks in multi-row statements (at most 800 values each),
    // all or nothing; tracks whose id is set and stored are updated in place.
    static EErrorCode insertMultiplePtr(DatabaseConnectionInterface& connection, Iterator first, Iterator last);
    static EErrorCode insertMultiplePtrWithoutAlbumArtCheck(
        DatabaseConnectionInterface& connection, Iterator first, Iterator last);
    static EErrorCode updateMultiplePtr(DatabaseConnectionInterface& connection, Pointers& tracks);
    // updateMultiplePtr of tracks of `database` read some time ago, over
    // their rows as stored now: in one write transaction (the caller's when
    // it holds one), the own columns the tracks did not change first take
    // their rows' values (the batch writes every own column, and only the
    // changed attributes), so that what another save stored since stays. A
    // track whose row is gone keeps its values. A refused batch keeps the
    // tracks' changed marks. The caller holds the lock its saves share (or
    // runs inside its own write transaction, where no other save comes in).
    static EErrorCode updateMultiplePtrOverStoredRows(Database& database, Pointers& tracks);
    static EErrorCode updateMultiplePtrNoTransaction(
        DatabaseConnectionInterface& connection, const std::vector<const ValueBase*>& keyColumns, Pointers& tracks);
    // Deletes the rows (their attribute, copied-track and list rows go with
    // them) and then the album art no track uses any more.
    static EErrorCode remove(DatabaseConnectionInterface& connection, const std::vector<long long>& ids);
    // Deletes the tracks whose stored path lies below the folder (exact
    // prefix, letter case kept), and those below another spelling of the
    // folder under which no folder exists (a library written on a system
    // that spells names otherwise); an empty folder is refused (InvalidValue).
    static EErrorCode removeAllStartingWithPath(const std::string& folder, DatabaseConnectionInterface& connection);
    static EErrorCode isEmpty(DatabaseConnectionInterface& connection, bool& empty);
    static EErrorCode setBpmAnalyzedIfEmpty(DatabaseConnectionInterface& connection);
    void copyMetaDataFromTrack(const Track& source);
    void clearMetaData();
    EErrorCode wasTrackFileCopied(bool& copied) const;

    // The track's row is gone (any thread: the mark is atomic).
    void markRemoved() { _valid = false; }

    void notifyTrackChanged(long long universalId, bool flag) override;
    void notifyTrackChanged(const Track& track, bool flag) override;
    void notifyTrackUniversalIdChanged(long long oldId, long long newId) override;
    void notifyTracksRemoved(const std::vector<long long>& universalIds) override;
    void notifyTrackMovedToLibrarian(long long universalId, long long newUniversalId) override;

    // --- References to tracks of other libraries ----------------------------

    // Whether the track's reference names the track itself.
    static bool isExternalReferenceRecursive(const Track& track);
    void clearExternalReference();
    void fixRecursiveExternalReferences();
    static void fixRecursiveExternalReferences(Iterator first, Iterator last);
    static void finalizeTrack(Track& track, const std::shared_ptr<Database>& database);
    // A new record of the track the reference stands for, read from its
    // library; empty for a track that is no reference or when it is not found.
    std::shared_ptr<Track> getReferencedTrack(const LibraryDirectory& libraries) const;
    void updateReferencedTracks(const std::shared_ptr<Database>& database);

    // --- Lookups ------------------------------------------------------------

    // Complete tracks (attributes, album art, packed flag, drive) whose
    // columns equal one of the values (texts regardless of letter case in
    // every alphabet unless exactMatch).
    static EErrorCode findBy(const std::vector<const ValueBase*>& values, bool exactMatch,
        DatabaseConnectionInterface& connection, Pointers& tracks);
    static EErrorCode findBy(const std::vector<const ValueBase*>& values, bool exactMatch,
        DatabaseConnectionInterface& connection, Track& track);
    static constexpr std::size_t kTracksPerStatement = 500;
    // Which parts of each row findByIds reads; all by default.
    struct RowParts {
        // The album art's bytes (its hash is always read).
        bool albumArt = true;
        // Whether the track is a packed copy (_isPacked; left false without).
        bool packed = true;
        // Only these attributes, and only these of the track's own columns
        // (by name; the id is always read), when given: the others are not
        // read and keep the values of a new track.
        std::optional<std::vector<MetaDataType>> texts;
        std::optional<std::vector<MetaDataIntegerType>> integers;
        std::optional<std::vector<std::string>> columns;
        // The dates' and times' text as SQLite formats it (per row, in local
        // time); without it their values alone are read.
        bool dateTexts = true;
    };
    // Appends the tracks of those row ids that exist, in no particular
    // order, read as findById reads one (library and drive set, no
    // universal id) but for the parts left out, one statement per
    // kTracksPerStatement ids.
    static EErrorCode findByIds(DatabaseConnectionInterface& connection, const std::vector<long long>& ids,
        const RowParts& parts, Pointers& tracks);
    // The track of a path (absolute, or as stored). File names are bytes: the
    // path is looked up exactly as spelled; only when no row has it, under
    // each other spelling of the file (ulvoUtils::path::alternativeSpellings),
    // unless files exist under both spellings (then they are two files and
    // that row belongs to the other). TrackNotFound when none has it.
    static EErrorCode findByPath(const std::string& path, DatabaseConnectionInterface& connection, Track& track);
    // By file name alone: exactly as spelled, and only when no row has it,
    // the other spellings.
    static EErrorCode findByFilename(
        const std::string& filename, DatabaseConnectionInterface& connection, Track& track);
    static EErrorCode findAllByFilename(
        const std::string& filename, DatabaseConnectionInterface& connection, Pointers& tracks);
    // Batches of the above, one statement per kTracksPerStatement names, the
    // names exactly as spelled (the callers try the other spellings): for
    // each stored path its first row as findByPath reads it, or null; for
    // each file name its rows.
    static EErrorCode findByStoredPaths(
        DatabaseConnectionInterface& connection, const std::vector<std::string>& stored, Pointers& tracks);
    static EErrorCode findAllByFilenames(DatabaseConnectionInterface& connection,
        const std::vector<std::string>& filenames, std::vector<Pointers>& tracks);
    // Whether findByPath would find a row.
    static EErrorCode existsEntryWithPath(
        const std::string& path, DatabaseConnectionInterface& connection, bool& exists);
    static EErrorCode findAllGetIds(DatabaseConnectionInterface& connection, std::vector<long long>& ids);
    static EErrorCode findAllGetUniversalIds(
        MultipleDatabaseConnectionInterface& connection, std::vector<long long>& ids);
    static EErrorCode findModifiedTracks(DatabaseConnectionInterface& connection, TrackCollection& collection);
    // Prepares (and returns locked, values bound) the select of the tracks
    // imported from another Rekordbox export than `counter`.
    static EErrorCode createStatementToFindAllTracksImportedFromRekordbox(DatabaseConnectionInterface& connection,
        int counter, std::shared_ptr<StatementInterface>& statement, std::unique_lock<StatementInterface>& lock);
    static EErrorCode findTrackOfExternalDatabaseByIdAndUuidAndReturnId(
        long long id, const std::string& uuid, DatabaseConnectionInterface& connection, long long& trackId);
    static EErrorCode findAllExternalTracksContainingUuidAndTrackIdReturnUniversalIds(
        DatabaseConnectionInterface& connection, const std::string& uuid, long long trackId,
        std::vector<long long>& universalIds);
    static EErrorCode findAllUnanalayzed(DatabaseConnectionInterface& connection, Pointers& tracks);
    static EErrorCode findAllWithoutAlbumArt(DatabaseConnectionInterface& connection, Pointers& tracks);

    // --- Search and ordering over attached libraries -------------------------

    // The tracks of the given libraries that hold every word in a searchable
    // column not excluded and pass the result's column filters, in the
    // ordering, appended to `result` 500 at a time and completed.
    static EErrorCode findAllContainingTextWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
        RecordContext& context, const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
        const TrackOrdering& ordering, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
        const TrackCollection& collection, bool searchInCollection, const std::shared_ptr<TrackCollection>& result,
        DatabaseInterruptor interruptor);
    static EErrorCode findAllContainingTextWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
        RecordContext& context, const std::vector<std::string>& words, const std::vector<ValueBase*>& excludedColumns,
        const TrackOrdering& ordering, int databaseTypes, const TrackCollection& collection, bool searchInCollection,
        const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor);
    static EErrorCode findAllWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
        const TrackOrdering& ordering, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
        const std::shared_ptr<TrackCollection>& result, DatabaseInterruptor interruptor = DatabaseInterruptor());
    static EErrorCode findAllWithOrderGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
        const TrackOrdering& ordering, int databaseTypes, const std::shared_ptr<TrackCollection>& result,
        DatabaseInterruptor interruptor = DatabaseInterruptor());
    // Every track of the libraries of `connections` that are attached to
    // `connection` (external tracks left out) in the ordering, each row read
    // as findByIds reads it (library, drive and universal id set) from one
    // ordered statement and handed to `row` as it is stepped to: nothing is
    // held. An answer of `row` other than Ok stops the read and is returned;
    // Interrupted when the interruptor was used; NotSupported when the
    // libraries need more than one statement.
    static EErrorCode forEachWithOrder(MultipleDatabaseConnectionInterface& connection, RecordContext& context,
        const TrackOrdering& ordering, const std::vector<std::shared_ptr<DatabaseConnectionInterface>>& connections,
        const RowParts& parts, const std::function<EErrorCode(const Track&)>& row,
        DatabaseInterruptor interruptor = DatabaseInterruptor());
    static EErrorCode sortTracksOfTrackCollectionGetUniversalIds(MultipleDatabaseConnectionInterface& connection,
        RecordContext& context, const TrackCollection& collection, const TrackOrdering& ordering, int databaseTypes,
        const std::shared_ptr<TrackCollection>& result);

    // --- Copied tracks of lists -------------------------------------------

    static EErrorCode findTracksCopiedForCrateWithPathAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
        DatabaseConnectionInterface& connection, const std::vector<std::string>& cratePath,
        std::vector<long long>& universalIds);
    static EErrorCode findTracksCopiedForPlaylistAndNotUsedInAnyOtherCrateOrPlaylistAndReturnUniversalIds(
        DatabaseConnectionInterface& connection, const std::string& playlistTitle,
        std::vector<long long>& universalIds);
    // Removes those tracks and appends the paths of their files (only a
    // track's own file, on its library's drive) for the caller to delete.
    static EErrorCode
    removeAllCopiedTracksWhichAreNotUsedInAnyOtherCrateOrPlaylistAndReturnListWithFilepathsToRemovedTracks(
        DatabaseConnectionInterface& connection, const std::vector<std::string>& cratePath,
        std::vector<std::string>& paths);
    static EErrorCode
    removeAllCopiedTracksWhichAreNotUsedInAnyOtherCrateOrPlaylistAndReturnListWithFilepathsToRemovedTracks(
        DatabaseConnectionInterface& connection, const std::string& playlistTitle, std::vector<std::string>& paths);

    // --- Columns, in column order -------------------------------------------

    ValuePrimaryKey<long long> _id;
    SearchableValue<ValueNullable<int>> _playOrder;
    SearchableValue<ValueNullable<int>> _length;
    ValueNullable<int> _lengthCalculated;
    SearchableValue<ValueNullable<int>> _bpm;
    SearchableValue<ValueNullable<int>> _year;
    Value<std::string> _path;
    SearchableValue<Value<std::string>> _filename;
    ValueNullable<int> _bitrate;
    SearchableValue<ValueNullable<double>> _bpmAnalyzed;
    Value<int> _trackType;
    Value<bool> _isExternalTrack;
    ValueNullable<std::string> _uuidOfExternalDatabase;
    ValueNullable<long long> _idTrackInExternalDatabase;
    ValueForeignKey<long long, AlbumArt> _idAlbumArt;
    ValueNullable<long long> _fileBytes;
    SearchableValue<MetaDataTextColumn> _title { _id, MetaData::kReferenceNames, MetaDataTitle };
    SearchableValue<MetaDataTextColumn> _artist { _id, MetaData::kReferenceNames, MetaDataArtist };
    SearchableValue<MetaDataTextColumn> _album { _id, MetaData::kReferenceNames, MetaDataAlbum };
    SearchableValue<MetaDataTextColumn> _genre { _id, MetaData::kReferenceNames, MetaDataGenre };
    SearchableValue<MetaDataTextColumn> _comment { _id, MetaData::kReferenceNames, MetaDataComment };
    SearchableValue<MetaDataTextColumn> _label { _id, MetaData::kReferenceNames, MetaDataLabel };
    SearchableValue<MetaDataTextColumn> _composer { _id, MetaData::kReferenceNames, MetaDataComposer };
    SearchableValue<MetaDataTextColumn> _remixer { _id, MetaData::kReferenceNames, MetaDataRemixer };
    SearchableValue<MetaDataIntegerColumn> _key { _id, MetaDataInteger::kReferenceNames, MetaDataIntegerKey, true };
    SearchableValue<MetaDataIntegerColumn> _rating { _id, MetaDataInteger::kReferenceNames, MetaDataIntegerRating };
    MetaDataTextColumn _albumArtUrl { _id, MetaData::kReferenceNames, MetaDataAlbumArtUrl };
    MetaDataTextColumn _lengthDisplayText { _id, MetaData::kReferenceNames, MetaDataLengthDisplayText };
    SearchableValue<MetaDataTimeColumn> _timeLastPlayed { _id, MetaDataInteger::kReferenceNames,
        MetaDataIntegerTimeLastPlayed };
    SearchableValue<MetaDataFlagColumn> _trackPlayed { _id, MetaData::kReferenceNames, MetaDataTrackPlayed };
    SearchableValue<MetaDataTextColumn> _fileExtension { _id, MetaData::kReferenceNames, MetaDataFileExtension };
    SearchableValue<MetaDataFlagColumn> _isAnalyzed { _id, MetaData::kReferenceNames, MetaDataIsAnalyzed };
    SearchableValue<MetaDataDateColumn> _dateCreated { _id, MetaDataInteger::kReferenceNames,
        MetaDataIntegerDateCreated };
    SearchableValue<MetaDataDateColumn> _dateImported { _id, MetaDataInteger::kReferenceNames,
        MetaDataIntegerDateImported };
    SearchableValue<MetaDataFlagColumn> _isFileAvailable { _id, MetaData::kReferenceNames, MetaDataIsFileAvailable };
    SearchableValue<MetaDataIntegerFlagColumn> _hasMetaDataOfPackedTrackChanged { _id, MetaDataInteger::kReferenceNames,
        MetaDataIntegerHasMetaDataOfPackedTrackChanged };
    SearchableValue<MetaDataIntegerFlagColumn> _hasPerformanceDataOfPackedTrackChanged { _id,
        MetaDataInteger::kReferenceNames, MetaDataIntegerHasPerformanceDataOfPackedTrackChanged };
    MetaDataTimeColumn _modifiedTime { _id, MetaDataInteger::kReferenceNames, MetaDataIntegerModifiedTime };
    MetaDataTimeColumn _timeCategory9 { _id, MetaDataInteger::kReferenceNames, MetaDataIntegerTimeCategory9 };
    MetaDataInteger64Column _playedIndicator { _id, MetaDataInteger::kReferenceNames, MetaDataIntegerPlayedIndicator };
    MetaDataIntegerFlagColumn _isMetadataRead { _id, MetaDataInteger::kReferenceNames, MetaDataIntegerIsMetadataRead };
    ValueNullable<int> _pdbImportKey;
    SearchableValue<MetaDataIntegerColumn> _zvx7000Compatibility { _id, MetaDataInteger::kReferenceNames,
        MetaDataIntegerZvx7000Compatibility };

    // --- Values outside the column list -------------------------------------

    SearchableValue<MetaDataTextColumn> _directory { _id, MetaData::kReferenceNames, MetaDataDirectory };
    SearchableValue<ListPositionColumn> _playlistPosition { _id, kListPositionReferenceNames, 0LL };
    SearchableValue<ListPositionColumn> _preparelistPosition { _id, kListPositionReferenceNames, 0LL };
    SearchableValue<PackedColumn> _isPacked { _id, kPackedReferenceNames, 0LL };
    SearchableValue<Value<std::string>> _drive;

private:
    // The stored path made absolute for the library, without following a
    // reference.
    std::string storedFilePath(const Database& database) const;
    // A meta-data connection of the track's library: DatabaseGone or
    // NoMetaDataConnection when there is none.
    EErrorCode ownMetaDataConnection(std::shared_ptr<DatabaseConnectionInterface>& connection) const;
    // The connection and library of this track's row, which is still there
    // (TrackNotValid once it was removed).
    EErrorCode ownRowConnection(
        std::shared_ptr<DatabaseConnectionInterface>& connection, std::shared_ptr<Database>& database) const;
    // Writes only these columns (plain and attribute ones), all or nothing.
    EErrorCode storeOnly(DatabaseConnectionInterface& connection, const std::vector<ValueBase*>& written);

    static const ReferenceNames kListPositionReferenceNames;
    static const ReferenceNames kPackedReferenceNames;

    // Atomic: a live track of the library's cache is marked removed or moved
    // on the thread of the change while others read it.
    std::atomic<long long> _universalId { -1 };
    // What a registered copy registers in its stead (see the design notes).
    std::shared_ptr<TrackCopyListener> _listener;
    std::weak_ptr<Database> _database;
    std::atomic<bool> _valid { true };
    Bytes _albumArt;
    std::string _albumArtHash;
};

std::ostream& operator<<(std::ostream& stream, const Track& track);

} // namespace librarian
