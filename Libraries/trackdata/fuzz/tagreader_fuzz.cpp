// libFuzzer target: audio files as the tag reader meets them, through the
// program's files: the first byte picks the kind (by extension), the rest is
// the file. The full and the quick read end cleanly on anything.
#include "trackdata/metadata/metadatareader.h"

#include "fuzzinput.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "tagreader_fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    static const char* const kExtensions[] = { "mp3", "aiff", "wav", "flac", "m4a", "ogg", "aac", "oga" };
    if (size < 1 || size > (1u << 20))
        return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)];
    const ulvo::refptr<ulvoFile> file = fuzzing::inputFile(data + 1, size - 1, extension);
    if (!file->open(ulvoFile::in | ulvoFile::binary))
        return 0;
    MetaData metaData;
    MetaDataReader::loadMetadata(file, metaData, MetaData::kAllFields);
    MetaDataReader::fastLoadMetadata(file, true, true);
    return 0;
}
