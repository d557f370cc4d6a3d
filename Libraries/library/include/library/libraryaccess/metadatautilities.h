#pragma once
// Reads a file's tags into a MetaData record through the program's file
// objects, under a shared file lock.

#include "trackdata/metadata/metadata.h"

#include <memory>
#include <string>

class ulvoFileFactory;

namespace MetaDataUtilities
{

// The tags `fields` selects (MetaDataReader's mask); false when the file
// cannot be made, opened or read ("Failed to read meta data of" in debug).
bool getMetaDataForTrack(const std::string& path, const std::shared_ptr<ulvoFileFactory>& fileFactory,
    MetaData& metaData, unsigned int fields);

} // namespace MetaDataUtilities
