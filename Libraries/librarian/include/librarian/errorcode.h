#pragma once
// Result codes of the library database layer and its exception type.

#include <exception>
#include <string>

namespace librarian
{

// The int result of every library operation; 0 is success. A result is
// never dropped: the caller decides what a failure means for it.
enum [[nodiscard]] EErrorCode : int {
    Ok = 0,
    GenericFailure = 1,
    WrongValueType = 2,
    PrepareFailed = 3,
    StepFailed = 4,
    InvalidValue = 5,
    UnsupportedValueType = 6,
    BindFailed = 7,
    NoMoreRows = 9,
    IndexCreationFailed = 10,
    NewerDatabaseVersion = 11,
    DatabaseGone = 12,
    NoConnection = 14,
    PerformanceDataConnectionMissing = 15,
    ReadOnly = 16,
    ConnectionOpenFailed = 17,
    MissingDatabase = 19,
    NoAttachedConnection = 21,
    NoDatabase = 22,
    // A plain column outside the track table: no join reaches it.
    NoJoinForColumn = 23,
    NoStatement = 24,
    Busy = 25,
    TargetBeyondList = 36,
    RemoveTracksFailed = 27,
    AlreadyAttached = 28,
    Interrupted = 29,
    TrackNotValid = 38,
    NoRanges = 39,
    NoLibrarian = 44,
    MoreThanOneRow = 45,
    NoMetaDataConnection = 46,
    NoPerformanceDataConnection = 47,
    ReferenceColumnNotSupported = 49,
    NullDatabase = 51,
    TrackNotFound = 59,
    UnknownSchemaType = 81,
    NoDevice = 82,
    // A migration step found neither connection, or no alteration helper.
    NoConnectionForAlteration = 83,
    NoResultCollection = 86,
    NullValue = 87,
    NotSupported = 88,
    NoDatabaseInMultiConnection = 89,
    NoSearchCondition = 90,
    ConstraintViolation = 92,
    PrimaryKeyMissing = 93,
    ValueNotIncrementable = 94,
    IntegrityCheckFailed = 97,
    OpenHandleFailed = 98,
    CloseHandleFailed = 99,
    ConnectionClosed = 100,
    UniversalIdNotInDatabase = 103,
    ListHasNoDatabase = 104,
    TrackCollectionUnavailable = 105,
    CreateListFailed = 107,
    CreateDirectoryFailed = 109,
    NoLibrarianReachable = 110,
    UnsupportedDatabaseType = 111,
    UnsupportedSchemaType = 112,
    NoConnections = 113,
    NoConnectionFromPool = 114,
    InvalidListPath = 115,
    ListHasNoLibrarian = 117,
    ConnectionTypeMismatch = 118,
    DatabaseAlreadyInPool = 119,
    UnknownColumnFunction = 124,
    WrongColumnFunction = 125,
    // A statement on a library file from elsewhere stopped by the bounds on
    // such files (the library is dropped).
    BoundsExceeded = 127,

    // Migrating a library's database pair to the current schema.
    TableAlreadyExists = 65,
    ColumnWithoutType = 66,
    AlterationNotSupported = 67,
    NoMigrationForVersion = 68,
    NoDatabaseToMigrate = 73,
    InvalidStoredVersion = 123,
    // The backups of a migration do not fit on the library's volume.
    NoRoomForMigrationBackups = 128,
    // The files of a migrated pair failed their integrity or foreign-key check.
    MigratedFilesDamaged = 129,

    // Tracks and lists by path in the library facade.
    NoDefaultDevice = 18,
    NoMultipleDatabaseConnection = 20,
    RemovingFilesystemTracksFailed = 30,
    NoLiveDevice = 32,
    NoPerformanceData = 35,
    ReferencedTrackMissing = 48,
    NoDeviceGiven = 50,
    NoITunesDatabase = 52,
    ReferenceToOwnDatabase = 53,
    NoLibraryOnDefaultDevice = 57,
    NoCurrentHistorylist = 60,
    NoMirrorDatabase = 64,
    NoDatabaseForPath = 64,
    EmptyListPath = 90,
    NoDatabaseOfAskedType = 104,
    NoTraktorDatabase = 120,
    NoRekordBoxDatabase = 141,
    // A drive's library and lists take only tracks whose files are on that drive.
    TrackNotOnDrive = 130,
    // A drive's library file is a link out of the drive or a file already in use as another library's.
    LibraryFileNotOwn = 131,
    // Only playlist folders hold lists: a level above a playlist is a plain playlist.
    ListParentNotAFolder = 132,
    // A playlist folder holds lists, not tracks.
    ListIsAFolder = 133,
};

// The exception of the library layer: a message and an EErrorCode.
class exception : public std::exception
{
public:
    exception(std::string message, int code)
        : _message(std::move(message))
        , _code(code)
    {
    }

    const char* what() const noexcept override { return _message.c_str(); }
    int code() const noexcept { return _code; }
    EErrorCode errorCode() const noexcept { return static_cast<EErrorCode>(_code); }

private:
    std::string _message;
    int _code;
};

} // namespace librarian
