#pragma once
// Reads an audio file's tags, audio properties, album art, lighting
// identifier and Serato markers through the tag library, which reads the
// file through the program's file objects (local, cached and network files
// alike). MPEG, AIFF, WAV, FLAC, MP4 and Ogg Vorbis files; raw AAC as MPEG.
//
// Keeps no state: reads may run on several threads at once, each on its own
// file and record.

#include "trackdata/metadata/metadata.h"

#include "ulvo/file.h"

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <QByteArray>
#include <QString>

#include <optional>

class MetaDataReader
{
public:
    // The largest picture decoded for album art, in either direction.
    static constexpr int kMaxPictureSide = 8192;
    // Album art is scaled to this many pixels along its longer side.
    static constexpr int kAlbumArtSide = 512;

    // Every field of an open, readable file; `fields` is a bit set of the
    // MetaDataField values wanted (bit n for value n): every text is read in
    // any case, the album art only with MetaData::kAllFields. False when the
    // file is null, unreadable (`metaData` untouched) or the tag library
    // cannot open it (FileBytes, FileName and FileType are set by then).
    static bool loadMetadata(ulvo::refptr<ulvoFile> file, MetaData& metaData, unsigned int fields);
    // Key, BPM and, on request, sample rate, Serato markers and album art,
    // from one quick open; empty when the file has no ID3v2, MP4 or Xiph tag.
    static std::optional<MetaData> fastLoadMetadata(
        const ulvo::refptr<ulvoFile>& file, bool readPropertiesAndMarkers, bool readAlbumArt);

    // The picture scaled to 512 pixels along its longer side (smaller ones
    // enlarged) and encoded as JPEG; empty when it cannot be decoded or is
    // larger than 8192 pixels in either direction (measured before decoding).
    static QByteArray extractAlbumArt(const TagLib::ByteVector& picture);

    // Null for an empty string.
    static QString tagStringToQString(const TagLib::String& text);
    // Null for 0.
    static QString tagNumberToQString(unsigned int number);
};
