#include "library/libraryaccess/metadatautilities.h"

#include "library/librarylogging.h"

#include "trackdata/metadata/metadatareader.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"

namespace MetaDataUtilities
{

bool getMetaDataForTrack(const std::string& path, const std::shared_ptr<ulvoFileFactory>& fileFactory,
    MetaData& metaData, unsigned int fields)
{
    if (!fileFactory)
        return false;
    const ulvo::refptr<ulvoFile> file = fileFactory->createFile(path, false);
    if (!file || !file->open(ulvoFile::in | ulvoFile::binary))
        return false;
    bool read = false;
    {
        const ulvoFileLocker lock(file, ulvoFileLock::Level::SHARED);
        read = MetaDataReader::loadMetadata(file, metaData, fields);
    }
    if (!read)
        qCDebug(log_library) << "Failed to read meta data of" << file->fileName().c_str();
    return read;
}

} // namespace MetaDataUtilities
