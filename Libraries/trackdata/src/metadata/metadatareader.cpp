#include "trackdata/metadata/metadatareader.h"

#include "metadata/picturebounds.h"
#include "metadata/readaheadfile.h"
#include "metadata/tagaccess.h"
#include "trackdata/metadata/metadatalogging.h"
#include "trackdata/metadata/taglibdebuglistener.h"
#include "trackdata/readers/flacfilereader.h"
#include "trackdata/tags/tagfile.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <QDebug>

#include <memory>
#include <optional>

namespace
{

using namespace trackdata::tags;

void warnSeratoFailure(const ulvo::refptr<ulvoFile>& file)
{
    qWarning() << "Failed to parse SeratoPerformanceData for file:" << QString::fromStdString(file->fileName());
}

void readGenericTag(const TagLib::Tag& tag, MetaData& metaData)
{
    metaData.setText(MetaData::Artist, MetaDataReader::tagStringToQString(tag.artist()));
    metaData.setText(MetaData::Title, MetaDataReader::tagStringToQString(tag.title()));
    metaData.setText(MetaData::Album, MetaDataReader::tagStringToQString(tag.album()));
    metaData.setText(MetaData::Genre, MetaDataReader::tagStringToQString(tag.genre()));
    metaData.setText(MetaData::Comment, MetaDataReader::tagStringToQString(tag.comment()));
    metaData.setText(MetaData::TrackNumber, MetaDataReader::tagNumberToQString(tag.track()));
    metaData.setText(MetaData::Year, MetaDataReader::tagNumberToQString(tag.year()));
}

// A WAV file's RIFF INFO chunk fills the generic fields its ID3v2 tag (the
// tag library's generic tag for WAV) left empty: ID3v2 wins field by field.
void fillFromInfoTag(const TagLib::RIFF::Info::Tag& info, MetaData& metaData)
{
    const auto fill = [&metaData](MetaData::MetaDataField field, const QString& value) {
        if (metaData.text(field).isEmpty() && !value.isEmpty())
            metaData.setText(field, value);
    };
    fill(MetaData::Artist, MetaDataReader::tagStringToQString(info.artist()));
    fill(MetaData::Title, MetaDataReader::tagStringToQString(info.title()));
    fill(MetaData::Album, MetaDataReader::tagStringToQString(info.album()));
    fill(MetaData::Genre, MetaDataReader::tagStringToQString(info.genre()));
    fill(MetaData::Comment, MetaDataReader::tagStringToQString(info.comment()));
    fill(MetaData::TrackNumber, MetaDataReader::tagNumberToQString(info.track()));
    fill(MetaData::Year, MetaDataReader::tagNumberToQString(info.year()));
}

// A FLAC file's length as its decoder finds it (a stated length beyond the
// last frame cut to it); none when the decoder cannot open the file.
std::optional<std::int64_t> decodedFlacLengthInMilliseconds(const ulvo::refptr<ulvoFile>& file)
{
    ulvo::refptr<ulvoFile> copy = file->clone();
    if (!copy)
        return std::nullopt;
    try {
        const flacFileReader reader(std::move(copy));
        if (!reader.isValid() || reader.sampleRate() == 0)
            return std::nullopt;
        return reader.numFrames() / reader.sampleRate() * 1000
            + reader.numFrames() % reader.sampleRate() * 1000 / reader.sampleRate();
    } catch (const ulvoFileLocker::LockFailException&) {
    } catch (const ulvoFileLocker::RecursiveLockException&) {
    }
    return std::nullopt;
}

void readAudioProperties(const ulvo::tags::TagFile& tagFile, MetaData& metaData, const ulvo::refptr<ulvoFile>& file)
{
    const TagLib::AudioProperties* properties = tagFile.file()->audioProperties();
    if (!properties && !tagFile.adtsProperties())
        return;
    std::int64_t lengthMs = tagFile.lengthInMilliseconds();
    // The length FLAC states may be more than the file holds.
    if (dynamic_cast<const TagLib::FLAC::Properties*>(properties)) {
        const auto decoded = decodedFlacLengthInMilliseconds(file);
        if (decoded && (lengthMs < 0 || *decoded < lengthMs))
            lengthMs = *decoded;
    }
    metaData.setText(MetaData::Length,
        MetaDataReader::tagNumberToQString(static_cast<unsigned int>(MetaData::wholeSeconds(lengthMs))));
    metaData.setText(
        MetaData::Bitrate, MetaDataReader::tagNumberToQString(static_cast<unsigned int>(tagFile.bitrate())));
    metaData.setText(
        MetaData::SampleRate, MetaDataReader::tagNumberToQString(static_cast<unsigned int>(tagFile.sampleRate())));
    metaData.setText(
        MetaData::Channels, MetaDataReader::tagNumberToQString(static_cast<unsigned int>(tagFile.channels())));

    if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Properties*>(properties)) {
        if (mp4->codec() == TagLib::MP4::Properties::AAC)
            metaData.setText(MetaData::Codec, QStringLiteral("AAC"));
        else if (mp4->codec() == TagLib::MP4::Properties::ALAC)
            metaData.setText(MetaData::Codec, QStringLiteral("ALAC"));
    } else if (const auto* wav = dynamic_cast<const TagLib::RIFF::WAV::Properties*>(properties)) {
        metaData.setText(MetaData::BitsPerSample,
            MetaDataReader::tagNumberToQString(static_cast<unsigned int>(wav->bitsPerSample())));
    } else if (const auto* aiff = dynamic_cast<const TagLib::RIFF::AIFF::Properties*>(properties)) {
        metaData.setText(MetaData::BitsPerSample,
            MetaDataReader::tagNumberToQString(static_cast<unsigned int>(aiff->bitsPerSample())));
        if (aiff->isAiffC())
            metaData.setText(MetaData::Codec, QStringLiteral("AIFFC"));
    } else if (const auto* mpeg = dynamic_cast<const TagLib::MPEG::Properties*>(properties)) {
        metaData.setText(MetaData::Codec, MetaDataReader::tagNumberToQString(static_cast<unsigned int>(mpeg->layer())));
    }
}

void readId3v2(const TagLib::ID3v2::Tag& tag, MetaData& metaData, bool allFields)
{
    assign(metaData, MetaData::Bpm, firstFrameText(tag, "TBPM"));
    assign(metaData, MetaData::Key, firstFrameText(tag, "TKEY"));
    assign(metaData, MetaData::Label, firstFrameText(tag, "TPUB"));
    assign(metaData, MetaData::Composer, firstFrameText(tag, "TCOM"));
    assign(metaData, MetaData::Remixer, firstFrameText(tag, "TPE4"));

    // The full reader reports nothing for GEOB payloads; they are one source among several.
    readSeratoFrames(tag, metaData.foreignPerformanceData);

    const TagLib::ID3v2::FrameList& comments = tag.frameList("COMM");
    if (comments.size() >= 2) {
        QString comment = metaData.text(MetaData::Comment);
        for (auto frame = std::next(comments.begin()); frame != comments.end(); ++frame)
            comment += QStringLiteral("; ") + MetaDataReader::tagStringToQString((*frame)->toString());
        metaData.setText(MetaData::Comment, comment);
    }

    if (allFields) {
        if (const auto picture = firstAttachedPicture(tag))
            metaData.albumArt = MetaDataReader::extractAlbumArt(*picture);
    }

    for (const TagLib::ID3v2::Frame* frame : tag.frameList("TXXX")) {
        const auto* text = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (text && text->description() == "BRIGHTWHIRL_ID" && text->fieldList().size() >= 2)
            metaData.setText(MetaData::BrightwhirlId, MetaDataReader::tagStringToQString(text->fieldList()[1]));
    }
}

void readXiph(const TagLib::Ogg::XiphComment& comment, MetaData& metaData, const ulvo::refptr<ulvoFile>& file)
{
    const TagLib::PropertyMap properties = comment.properties();
    assign(metaData, MetaData::Bpm, firstValue(properties, "BPM"));
    assign(metaData, MetaData::Key, firstValue(properties, "KEY"));
    const auto publisher = firstValue(properties, "PUBLISHER");
    assign(metaData, MetaData::Label,
        publisher && !publisher->isEmpty() ? publisher : firstValue(properties, "ORGANIZATION"));
    assign(metaData, MetaData::Composer, firstValue(properties, "COMPOSER"));
    assign(metaData, MetaData::Remixer, firstValue(properties, "MIXARTIST"));
    assign(metaData, MetaData::BrightwhirlId, firstValue(properties, "BRIGHTWHIRL_ID"));

    for (const auto& property : properties) {
        const QString key = MetaDataReader::tagStringToQString(property.first);
        if (!key.contains(QLatin1String("SERATO_MARKERS2"), Qt::CaseInsensitive)
            && !key.contains(QLatin1String("SERATO_MARKERS_V2"), Qt::CaseInsensitive))
            continue;
        if (property.second.toString(" ").isEmpty())
            continue;
        if (!parseSeratoText(key, property.second, metaData.foreignPerformanceData))
            warnSeratoFailure(file);
    }
}

void readMp4(const TagLib::MP4::File& mp4, MetaData& metaData, bool allFields, const ulvo::refptr<ulvoFile>& file)
{
    if (!mp4.hasMP4Tag())
        return;
    const TagLib::MP4::Tag& tag = *mp4.tag();
    const TagLib::PropertyMap properties = tag.properties();
    assign(metaData, MetaData::Bpm, firstValue(properties, "BPM"));
    assign(metaData, MetaData::Key, firstValue(properties, "INITIALKEY"));
    assign(metaData, MetaData::Label, firstValue(properties, "PUBLISHER"));
    assign(metaData, MetaData::Composer, firstValue(properties, "COMPOSER"));

    bool keyWanted = metaData.text(MetaData::Key).isEmpty();
    const TagLib::MP4::ItemMap items = tag.itemMap();
    for (const auto& item : items) {
        const QString name = MetaDataReader::tagStringToQString(item.first);
        if (name.contains(QLatin1String("com.serato.dj:"), Qt::CaseInsensitive)) {
            const QByteArray text = firstItemString(item.second).value_or(QString()).toUtf8();
            if (!metaData.foreignPerformanceData.setFromBase64({},
                    reinterpret_cast<const unsigned char*>(text.constData()), static_cast<unsigned long>(text.size())))
                warnSeratoFailure(file);
        } else if (keyWanted && (name == QLatin1String("WM/InitialKey") || isItunesInitialKeyName(name))) {
            if (const auto key = firstItemString(item.second)) {
                metaData.setText(MetaData::Key, *key);
                keyWanted = false;
            }
        } else if (name.contains(QLatin1String("com.brightwhirl.brightwhirl:brightwhirl_id"))) {
            assign(metaData, MetaData::BrightwhirlId, firstItemString(item.second));
        }
    }

    if (allFields) {
        const auto cover = items.find("covr");
        if (cover != items.end()) {
            const TagLib::MP4::CoverArtList covers = cover->second.toCoverArtList();
            if (!covers.isEmpty())
                metaData.albumArt = MetaDataReader::extractAlbumArt(covers.front().data());
        }
    }
}

void readFormatTags(TagLib::File* file, MetaData& metaData, bool allFields, const ulvo::refptr<ulvoFile>& source)
{
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag())
            readId3v2(*aiff->tag(), metaData, allFields);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag())
            readId3v2(*wav->ID3v2Tag(), metaData, allFields);
        if (wav->hasInfoTag())
            fillFromInfoTag(*wav->InfoTag(), metaData);
    } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag())
            readId3v2(*mpeg->ID3v2Tag(false), metaData, allFields);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (allFields && !flac->pictureList().isEmpty())
            metaData.albumArt = MetaDataReader::extractAlbumArt(flac->pictureList().front()->data());
        if (flac->hasID3v2Tag())
            readId3v2(*flac->ID3v2Tag(false), metaData, allFields);
        if (flac->hasXiphComment())
            readXiph(*flac->xiphComment(false), metaData, source);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        readMp4(*mp4, metaData, allFields, source);
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        TagLib::Ogg::XiphComment* comment = vorbis->tag();
        if (comment) {
            if (allFields && !comment->pictureList().isEmpty())
                metaData.albumArt = MetaDataReader::extractAlbumArt(comment->pictureList().front()->data());
            readXiph(*comment, metaData, source);
        }
    }
}

} // namespace

bool MetaDataReader::loadMetadata(ulvo::refptr<ulvoFile> file, MetaData& metaData, unsigned int fields)
{
    if (!file || !file->canRead())
        return false;
    metaData.setText(MetaData::FileBytes, QString::number(file->length()));
    const TagLibDebugListener::Scope debugOutput(log_ulvo_metadata_reader_taglib());

    const ulvoFileInfo info(file);
    metaData.setText(MetaData::FileName, QString::fromStdString(info.fileName()));
    metaData.setText(MetaData::FileType, QString::fromStdString(info.fileExtension(false)).toUpper());

    // The tag library holds at most the one picture read (bounded).
    const ulvo::refptr<ulvoFile> source(new trackdata::ReadAheadFile(trackdata::pictures::boundedView(file,
        fields == MetaData::kAllFields ? trackdata::pictures::Keep::FirstPicture
                                       : trackdata::pictures::Keep::NoPicture)));
    std::unique_ptr<ulvo::tags::TagFile> tagFile;
    for (const auto style :
        { TagLib::AudioProperties::Fast, TagLib::AudioProperties::Average, TagLib::AudioProperties::Accurate }) {
        tagFile = std::make_unique<ulvo::tags::TagFile>(source, true, style);
        if (tagFile->isValid())
            break;
    }
    if (!tagFile->isValid())
        return false;

    const bool allFields = fields == MetaData::kAllFields;
    if (const TagLib::Tag* tag = tagFile->tag())
        readGenericTag(*tag, metaData);
    readAudioProperties(*tagFile, metaData, file);
    readFormatTags(tagFile->file(), metaData, allFields, file);
    return true;
}

QString MetaDataReader::tagStringToQString(const TagLib::String& text)
{
    if (text.isEmpty())
        return QString();
    const std::string utf8 = text.to8Bit(true);
    return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QString MetaDataReader::tagNumberToQString(unsigned int number)
{
    return number == 0 ? QString() : QString::number(number);
}
