// The quick re-read of changed files: one open with the fast read style, key,
// tempo and on request sample rate, Serato markers and album art.
#include "trackdata/metadata/metadatareader.h"

#include "metadata/picturebounds.h"
#include "metadata/readaheadfile.h"
#include "metadata/tagaccess.h"
#include "trackdata/tags/tagfile.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

namespace
{

using namespace trackdata::tags;

// The tag to read: the first of a union's members that is an ID3v2 tag, an
// MP4 tag or a Xiph comment, the search ending at a missing member; or the
// file's single tag when it is of one of these kinds.
TagLib::Tag* chooseTag(TagLib::File* file)
{
    // Union members in the tag library's order: MPEG and TrueAudio ID3v2,
    // ...; FLAC Xiph, ...; WAV ID3v2, ...
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return mpeg->ID3v2Tag(false);
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return flac->xiphComment(false);
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->ID3v2Tag();
    if (auto* trueAudio = dynamic_cast<TagLib::TrueAudio::File*>(file))
        return trueAudio->ID3v2Tag(false);
    TagLib::Tag* tag = file->tag();
    if (dynamic_cast<TagLib::ID3v2::Tag*>(tag) || dynamic_cast<TagLib::MP4::Tag*>(tag)
        || dynamic_cast<TagLib::Ogg::XiphComment*>(tag))
        return tag;
    return nullptr;
}

void readMp4KeyFromItems(const TagLib::MP4::Tag& tag, MetaData& metaData)
{
    for (const auto& item : tag.itemMap()) {
        const QString name = MetaDataReader::tagStringToQString(item.first);
        const auto value = firstItemString(item.second);
        if (value && (name.toUpper() == QLatin1String("WM/INITIALKEY") || isItunesInitialKeyName(name))) {
            metaData.setText(MetaData::Key, *value);
            return;
        }
    }
}

void readKeyAndTempo(TagLib::Tag* tag, MetaData& metaData)
{
    if (const auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(tag)) {
        assign(metaData, MetaData::Key, firstFrameText(*id3v2, "TKEY"));
        assign(metaData, MetaData::Bpm, firstFrameText(*id3v2, "TBPM"));
    } else if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(tag)) {
        const TagLib::PropertyMap properties = mp4->properties();
        assign(metaData, MetaData::Key, firstValue(properties, "INITIALKEY"));
        assign(metaData, MetaData::Bpm, firstValue(properties, "BPM"));
        if (metaData.text(MetaData::Key).isEmpty())
            readMp4KeyFromItems(*mp4, metaData);
    } else if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(tag)) {
        const TagLib::PropertyMap properties = xiph->properties();
        assign(metaData, MetaData::Key, firstValue(properties, "KEY"));
        assign(metaData, MetaData::Bpm, firstValue(properties, "BPM"));
    }
}

// Parser failures are not reported by the quick read.
void readMarkers(TagLib::Tag* tag, SeratoDB::SeratoPerformanceData& serato)
{
    if (const auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(tag)) {
        readSeratoFrames(*id3v2, serato);
    } else if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(tag)) {
        for (const auto& item : mp4->itemMap()) {
            const auto value = firstItemString(item.second);
            if (!value
                || !MetaDataReader::tagStringToQString(item.first).toUpper().contains(QLatin1String("COM.SERATO.DJ:")))
                continue;
            const QByteArray text = value->toUtf8();
            serato.setFromBase64(
                {}, reinterpret_cast<const unsigned char*>(text.constData()), static_cast<unsigned long>(text.size()));
        }
    } else if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(tag)) {
        for (const auto& property : xiph->properties()) {
            const QString key = MetaDataReader::tagStringToQString(property.first).toUpper();
            if (key.contains(QLatin1String("SERATO_MARKERS2")) || key.contains(QLatin1String("SERATO_MARKERS_V2"))) {
                parseSeratoText(key, property.second, serato);
                return;
            }
        }
    }
}

std::optional<TagLib::ByteVector> findPicture(TagLib::File* file)
{
    std::optional<TagLib::ByteVector> picture;
    TagLib::ID3v2::Tag* id3v2 = nullptr;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        id3v2 = aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        id3v2 = wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        id3v2 = mpeg->ID3v2Tag(false);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (!flac->pictureList().isEmpty())
            picture = flac->pictureList().front()->data();
        id3v2 = flac->ID3v2Tag(false);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->hasMP4Tag()) {
            const TagLib::MP4::ItemMap items = mp4->tag()->itemMap();
            const auto cover = items.find("covr");
            if (cover != items.end() && !cover->second.toCoverArtList().isEmpty())
                picture = cover->second.toCoverArtList().front().data();
        }
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        if (vorbis->tag() && !vorbis->tag()->pictureList().isEmpty())
            picture = vorbis->tag()->pictureList().front()->data();
    }
    if (id3v2) {
        if (const auto attached = firstAttachedPicture(*id3v2))
            picture = attached;
    }
    return picture;
}

} // namespace

std::optional<MetaData> MetaDataReader::fastLoadMetadata(
    const ulvo::refptr<ulvoFile>& file, bool readPropertiesAndMarkers, bool readAlbumArt)
{
    if (!file || !file->canRead())
        return std::nullopt;
    // The tag library holds at most the one picture read (bounded).
    const ulvo::tags::TagFile tagFile(
        ulvo::refptr<ulvoFile>(new trackdata::ReadAheadFile(trackdata::pictures::boundedView(
            file, readAlbumArt ? trackdata::pictures::Keep::FirstPicture : trackdata::pictures::Keep::NoPicture))),
        readPropertiesAndMarkers, TagLib::AudioProperties::Fast);
    if (!tagFile.isValid())
        return std::nullopt;
    TagLib::Tag* tag = chooseTag(tagFile.file());
    if (!tag)
        return std::nullopt;

    MetaData metaData;
    readKeyAndTempo(tag, metaData);
    if (readPropertiesAndMarkers) {
        metaData.setText(MetaData::SampleRate, tagNumberToQString(static_cast<unsigned int>(tagFile.sampleRate())));
        readMarkers(tag, metaData.foreignPerformanceData);
    }
    if (readAlbumArt) {
        if (const auto picture = findPicture(tagFile.file()))
            metaData.albumArt = extractAlbumArt(*picture);
    }
    return metaData;
}
