#include "trackdata/tags/tagfile.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>

#include <cstring>
#include <strings.h>

namespace ulvo::tags
{

namespace
{

bool hasAacExtension(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length >= 4 && ::strcasecmp(name + length - 4, ".aac") == 0;
}

// Raw AAC as an MPEG file, for its tags only.
class AdtsFileTypeResolver : public TagLib::FileRef::StreamTypeResolver
{
public:
    TagLib::File* createFile(TagLib::FileName fileName, bool, TagLib::AudioProperties::ReadStyle) const override
    {
        return hasAacExtension(fileName) ? new TagLib::MPEG::File(fileName, false) : nullptr;
    }
    TagLib::File* createFileFromStream(
        TagLib::IOStream* stream, bool, TagLib::AudioProperties::ReadStyle) const override
    {
        return hasAacExtension(stream->name())
            ? new TagLib::MPEG::File(stream, TagLib::ID3v2::FrameFactory::instance(), false)
            : nullptr;
    }
};

void registerAdtsFileType()
{
    static const AdtsFileTypeResolver resolver;
    static const bool registered = (TagLib::FileRef::addFileTypeResolver(&resolver), true);
    (void)registered;
}

TagLib::FileRef openRef(
    ulvoFileIOStream& stream, bool readAudioProperties, TagLib::AudioProperties::ReadStyle readStyle)
{
    registerAdtsFileType();
    // The tag library parses from where the stream stands (a file opened
    // for writing stands at its end).
    stream.seek(0);
    return TagLib::FileRef(&stream, readAudioProperties, readStyle);
}

} // namespace

TagFile::TagFile(ulvo::refptr<ulvoFile> file, bool readAudioProperties, TagLib::AudioProperties::ReadStyle readStyle)
    : m_stream(std::move(file))
    , m_rawAac(hasAacExtension(m_stream.name()))
    , m_ref(openRef(m_stream, readAudioProperties, readStyle))
{
    if (m_rawAac && readAudioProperties && isValid())
        m_adts = std::make_unique<AdtsProperties>(m_ref.file(), readStyle);
}

TagFile::~TagFile() = default;

int TagFile::property(int (AdtsProperties::*adts)() const, int (TagLib::AudioProperties::*other)() const) const
{
    if (m_adts)
        return (m_adts.get()->*adts)();
    const TagLib::AudioProperties* properties = isValid() ? m_ref.audioProperties() : nullptr;
    return properties ? (properties->*other)() : 0;
}

int TagFile::lengthInMilliseconds() const
{
    return property(&AdtsProperties::lengthInMilliseconds, &TagLib::AudioProperties::lengthInMilliseconds);
}

int TagFile::bitrate() const
{
    return property(&AdtsProperties::bitrate, &TagLib::AudioProperties::bitrate);
}

int TagFile::sampleRate() const
{
    return property(&AdtsProperties::sampleRate, &TagLib::AudioProperties::sampleRate);
}

int TagFile::channels() const
{
    return property(&AdtsProperties::channels, &TagLib::AudioProperties::channels);
}

bool TagFile::save()
{
    return isValid() && m_ref.save();
}

} // namespace ulvo::tags
