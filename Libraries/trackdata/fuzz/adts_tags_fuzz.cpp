// libFuzzer target: raw AAC through the tag library's stream: the MPEG tags,
// the ADTS header and properties, at the start and after a leading ID3v2 tag.

#include "trackdata/tags/adtsheader.h"
#include "trackdata/tags/tagfile.h"

#include "fuzzinput.h"

#include <taglib/tag.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ulvo::refptr<ulvoFile> file = fuzzing::inputFile(data, size, "aac");
    if (!file->open(ulvoFile::in | ulvoFile::binary))
        return 0;
    const ulvo::tags::TagFile tags(file);
    if (!tags.isValid())
        return 0;
    if (const TagLib::Tag* tag = tags.tag())
        (void)tag->title().size();
    (void)tags.lengthInMilliseconds();
    for (long offset : { 0L, 1L, static_cast<long>(size / 2) }) {
        const ulvo::tags::AdtsHeader header(tags.file(), offset);
        (void)header.bitrate();
    }
    return 0;
}
