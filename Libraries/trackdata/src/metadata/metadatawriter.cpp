#include "trackdata/metadata/metadatawriter.h"

#include "metadata/filesnapshot.h"
#include "trackdata/metadata/metadatalogging.h"
#include "trackdata/metadata/taglibdebuglistener.h"
#include "trackdata/tags/tagfile.h"

#include "ulvo/filelock.h"
#include "ulvo/pathutils.h"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace
{

// The read-write open mode of the tag writer.
constexpr ulvoFile::OpenMode kReadWrite = ulvoFile::binary | ulvoFile::in | ulvoFile::out;

TagLib::ID3v2::Tag* id3v2TagOf(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return mpeg->ID3v2Tag(true);
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return flac->ID3v2Tag(true);
    return nullptr;
}

const char* id3v2FrameOf(MetaData::MetaDataField field)
{
    switch (field) {
    case MetaData::Bpm:
        return MetaDataWriter::kId3v2TempoTag;
    case MetaData::Key:
        return MetaDataWriter::kId3v2KeyTag;
    case MetaData::Label:
        return MetaDataWriter::kId3v2LabelTag;
    case MetaData::Composer:
        return MetaDataWriter::kId3v2ComposerTag;
    case MetaData::Remixer:
        return MetaDataWriter::kId3v2RemixerTag;
    default:
        return nullptr;
    }
}

// Changes the tags in memory; false when the field cannot be written so.
bool setField(TagLib::File* file, TagLib::Tag* tag, MetaData::MetaDataField field, const QVariant& value)
{
    switch (field) {
    case MetaData::Artist:
    case MetaData::Title:
    case MetaData::Album:
    case MetaData::Genre:
    case MetaData::Comment: {
        bool ok = false;
        const TagLib::String text = MetaDataWriter::convertQVariantToTagLibString(value, ok);
        if (!tag || !ok)
            return false;
        if (field == MetaData::Artist)
            tag->setArtist(text);
        else if (field == MetaData::Title)
            tag->setTitle(text);
        else if (field == MetaData::Album)
            tag->setAlbum(text);
        else if (field == MetaData::Genre)
            tag->setGenre(text);
        else
            tag->setComment(text);
        return true;
    }
    case MetaData::TrackNumber:
    case MetaData::Year: {
        bool ok = false;
        const unsigned int number = MetaDataWriter::convertQVariantToUnsignedInt(value, ok);
        if (!tag || !ok)
            return false;
        if (field == MetaData::TrackNumber)
            tag->setTrack(number);
        else
            tag->setYear(number);
        return true;
    }
    default:
        return MetaDataWriter::addOrUpdateId3Tag(value, id3v2FrameOf(field), id3v2TagOf(file));
    }
}

} // namespace

bool MetaDataWriter::holdsField(MetaData::MetaDataField field)
{
    switch (field) {
    case MetaData::Artist:
    case MetaData::Title:
    case MetaData::Album:
    case MetaData::TrackNumber:
    case MetaData::Genre:
    case MetaData::Comment:
    case MetaData::Year:
        return true;
    default:
        return id3v2FrameOf(field) != nullptr;
    }
}

namespace
{

bool save(ulvo::tags::TagFile& tagFile)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(tagFile.file()))
        return mpeg->save(0xFFFF, TagLib::File::StripOthers,
            static_cast<TagLib::ID3v2::Version>(MetaDataWriter::kId3TagMinorVersion));
    return tagFile.save();
}

} // namespace

bool MetaDataWriter::updateMetadata(const std::shared_ptr<ulvoFileFactory>& factory, const QString& path,
    MetaData::MetaDataField field, const QVariant& value)
{
    return writeField(factory, path, field, value) == Outcome::Written;
}

MetaDataWriter::Outcome MetaDataWriter::writeField(const std::shared_ptr<ulvoFileFactory>& factory, const QString& path,
    MetaData::MetaDataField field, const QVariant& value)
{
    const std::string utf8Path = path.toUtf8().toStdString();
    // Opening for reading and writing would create a missing file; the writer never makes one.
    if (!factory || !factory->checkAccess(utf8Path, ulvoFile::EXISTS))
        return Outcome::Failed;
    // A field the tags do not hold touches nothing, so a file that others
    // read (a deck playing it) is no hindrance.
    if (!holdsField(field))
        return Outcome::Written;
    if (!ulvoUtils::path::staysOnItsDrive(path))
        return Outcome::OffItsDrive;
    const ulvo::refptr<ulvoFile> file = factory->createFile(utf8Path, false);
    if (!file || !file->open(kReadWrite) || !file->canWrite())
        return Outcome::Failed;
    const TagLibDebugListener::Scope debugOutput(log_ulvo_metadata_writer_taglib());
    try {
        const ulvoFileLocker locker(file, ulvoFileLock::Level::EXCLUSIVE);
        return updateMetadata(file, field, value) ? Outcome::Written : Outcome::Failed;
    } catch (const ulvoFileLocker::LockFailException&) {
        return Outcome::InUse;
    } catch (const ulvoFileLocker::RecursiveLockException&) {
        return Outcome::InUse;
    }
}

bool MetaDataWriter::updateMetadata(ulvo::refptr<ulvoFile> file, MetaData::MetaDataField field, const QVariant& value)
{
    if (!file)
        return false;
    const ulvo::refptr<trackdata::WriteWatchingFile> watched(new trackdata::WriteWatchingFile(file));
    ulvo::tags::TagFile tagFile(watched, true, TagLib::AudioProperties::Fast);
    if (!tagFile.isValid())
        return false;
    if (!holdsField(field))
        return true;
    if (!setField(tagFile.file(), tagFile.tag(), field, value))
        return false;

    // Undone from a copy when the save fails or a write does not go through.
    const std::unique_ptr<trackdata::FileSnapshot> snapshot = trackdata::FileSnapshot::take(*file);
    if (!snapshot)
        return false;
    if (save(tagFile) && !watched->writeFailed())
        return true;
    snapshot->restore(*file);
    return false;
}

TagLib::String MetaDataWriter::convertQVariantToTagLibString(const QVariant& value, bool& ok)
{
    ok = value.isValid() && value.canConvert<QString>();
    if (!ok)
        return TagLib::String();
    return TagLib::String(value.toString().toUtf8().toStdString(), TagLib::String::UTF8);
}

unsigned int MetaDataWriter::convertQVariantToUnsignedInt(const QVariant& value, bool& ok)
{
    ok = false;
    if (!value.isValid() || value.isNull() || !value.canConvert<uint>())
        return 0;
    const unsigned int number = value.toUInt(&ok);
    return ok ? number : 0;
}

bool MetaDataWriter::addOrUpdateId3Tag(const QVariant& value, const char* frameId, TagLib::ID3v2::Tag* tag)
{
    if (!tag || !frameId)
        return false;
    bool ok = false;
    const TagLib::String text = convertQVariantToTagLibString(value, ok);
    if (!ok)
        return false;
    const TagLib::ID3v2::FrameList& frames = tag->frameList(frameId);
    if (!frames.isEmpty()) {
        frames.front()->setText(text);
        return true;
    }
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(frameId, TagLib::String::UTF8);
    frame->setText(text);
    tag->addFrame(frame); // the tag owns its frames
    return true;
}
