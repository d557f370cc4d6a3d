#pragma once
// Writes one edited field back into an audio file's tags, through the tag
// library and the program's file objects, under the file's exclusive lock.
// Text fields go into the generic tag; BPM, key, label, composer and remixer
// into ID3v2 text frames, which only MPEG and FLAC files get. MPEG files are
// saved as ID3v2.3.
//
// Whenever a call returns false the file is as it was, byte for byte: a save
// that fails or cannot write is undone from a private copy taken before it.
// A write by path stays on the drive the path names: a link that leads off
// it is refused before the file is opened.

#include "trackdata/metadata/metadata.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"

#include <taglib/tstring.h>

#include <QString>
#include <QVariant>

#include <memory>

namespace TagLib::ID3v2
{
class Tag;
}

class MetaDataWriter
{
public:
    static constexpr const char* kId3v2TempoTag = "TBPM";
    static constexpr const char* kId3v2KeyTag = "TKEY";
    static constexpr const char* kId3v2LabelTag = "TPUB";
    static constexpr const char* kId3v2ComposerTag = "TCOM";
    static constexpr const char* kId3v2RemixerTag = "TPE4";
    static constexpr int kId3TagMinorVersion = 3;

    // Written: the field is in the file's tags, or it is one that is never
    // written (the file is not even opened then). InUse: another handle of
    // the file holds a lock level (a reader plays it), nothing was written.
    // OffItsDrive: the path is a link (or runs through one) that leads off
    // the drive the path names; the file is not opened, nothing was written.
    enum class Outcome { Written, InUse, OffItsDrive, Failed };

    // Whether the tags hold the field (others are "written" without touching
    // the file: the rating, a field number that names nothing).
    static bool holdsField(MetaData::MetaDataField field);
    // Opens the file for reading and writing, locks it exclusively and
    // writes the field; never through a link that leaves the file's drive
    // (ulvoUtils::path::staysOnItsDrive).
    static Outcome writeField(const std::shared_ptr<ulvoFileFactory>& factory, const QString& path,
        MetaData::MetaDataField field, const QVariant& value);
    // writeField() == Outcome::Written.
    static bool updateMetadata(const std::shared_ptr<ulvoFileFactory>& factory, const QString& path,
        MetaData::MetaDataField field, const QVariant& value);
    // The same for a file that is open and locked.
    static bool updateMetadata(ulvo::refptr<ulvoFile> file, MetaData::MetaDataField field, const QVariant& value);

    static TagLib::String convertQVariantToTagLibString(const QVariant& value, bool& ok);
    static unsigned int convertQVariantToUnsignedInt(const QVariant& value, bool& ok);
    // Gives the first frame `frameId` the text, or adds one (UTF-8) when
    // there is none; the tag's other frames of that identifier stay.
    static bool addOrUpdateId3Tag(const QVariant& value, const char* frameId, TagLib::ID3v2::Tag* tag);
};
