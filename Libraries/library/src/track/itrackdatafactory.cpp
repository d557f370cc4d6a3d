#include "library/track/itrackdatafactory.h"

#include "trackdata/readers/fileformats.h"

ITrackDataFactory::ITrackDataFactory(std::shared_ptr<ulvoFileFormats> fileFormats)
    : m_fileFormats(fileFormats ? std::move(fileFormats) : std::make_shared<ulvoFileFormats>(nullptr))
{
}

ITrackDataFactory::~ITrackDataFactory() = default;
