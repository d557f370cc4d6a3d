#pragma once
// A file's tags through the tag library, read and written through the
// program's own file objects. The tag library picks the file type by the
// name's extension; raw AAC (".aac") opens as an MPEG file for its tags
// (ID3v2, ID3v1, APE), its audio properties come from its first ADTS header.

#include "trackdata/tags/adtsproperties.h"
#include "trackdata/tags/fileiostream.h"

#include <taglib/fileref.h>

#include <memory>

namespace ulvo::tags
{

class TagFile
{
public:
    // `file` is open (read-only to read tags, read-write to save them).
    // `readStyle` is how closely the audio properties are measured.
    explicit TagFile(ulvo::refptr<ulvoFile> file, bool readAudioProperties = true,
        TagLib::AudioProperties::ReadStyle readStyle = TagLib::AudioProperties::Average);
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;
    ~TagFile();

    bool isValid() const { return !m_ref.isNull(); }
    // The tag library's file object; null when not valid.
    TagLib::File* file() const { return m_ref.file(); }
    TagLib::Tag* tag() const { return isValid() ? m_ref.tag() : nullptr; }
    bool isRawAac() const { return m_rawAac; }
    // For raw AAC the ADTS properties; null for other files.
    const AdtsProperties* adtsProperties() const { return m_adts.get(); }

    // The audio properties of either kind (0 when none were read).
    int lengthInMilliseconds() const;
    int bitrate() const;
    int sampleRate() const;
    int channels() const;

    bool save();

private:
    int property(int (AdtsProperties::*adts)() const, int (TagLib::AudioProperties::*other)() const) const;

    ulvoFileIOStream m_stream;
    bool m_rawAac;
    TagLib::FileRef m_ref;
    std::unique_ptr<AdtsProperties> m_adts;
};

} // namespace ulvo::tags
