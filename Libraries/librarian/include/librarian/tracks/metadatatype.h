#pragma once
// The categories of a track's attribute rows: texts and flags in "MetaData",
// numbers, dates, times and flags in "MetaDataInteger". The numbers are
// stored in the files; 11 of the text categories is unused.

namespace librarian
{

enum MetaDataType : int {
    MetaDataTitle = 1,
    MetaDataArtist = 2,
    MetaDataAlbum = 3,
    MetaDataGenre = 4,
    MetaDataComment = 5,
    MetaDataLabel = 6,
    MetaDataComposer = 7,
    MetaDataRemixer = 8,
    MetaDataAlbumArtUrl = 9,
    MetaDataLengthDisplayText = 10,
    MetaDataTrackPlayed = 12,
    MetaDataFileExtension = 13,
    MetaDataDirectory = 14,
    MetaDataIsAnalyzed = 15,
    MetaDataIsFileAvailable = 16,
};

enum MetaDataIntegerType : int {
    MetaDataIntegerTimeLastPlayed = 1,
    MetaDataIntegerDateCreated = 2,
    MetaDataIntegerDateImported = 3,
    MetaDataIntegerKey = 4,
    MetaDataIntegerRating = 5,
    MetaDataIntegerHasMetaDataOfPackedTrackChanged = 6,
    MetaDataIntegerModifiedTime = 7,
    MetaDataIntegerHasPerformanceDataOfPackedTrackChanged = 8,
    MetaDataIntegerTimeCategory9 = 9,
    MetaDataIntegerPlayedIndicator = 10,
    MetaDataIntegerIsMetadataRead = 11,
    MetaDataIntegerZvx7000Compatibility = 12,
    // Not a column of the track record: the fingerprint (size and
    // modification time) of the track's file when its analysis failed for a
    // reason in the file itself. The analysis leaves the track alone while
    // the file still has that fingerprint.
    MetaDataIntegerAnalysisFailedFile = 13,
};

} // namespace librarian
