#include "engine/paddecks/zqvantorinstance.h"

#include "engine/preferences/locationcontrol.h"

#include "state/statemap.h"

ZqVantorInstance::ZqVantorInstance(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations,
    StateMap* map, const ZqPartFactory* factory)
    : ZqInstance(streamInfo, factory)
    , m_instanceNumber(instanceNumber)
    , m_locations(locations)
    , m_map(map)
{
}

ZqVantorInstance::~ZqVantorInstance() = default;

void ZqVantorInstance::setZqPatch(ZqPatch* patch)
{
    m_patch = patch;
    const QDir folder = locationDirectory(m_map.get(), QLatin1String(kSampleMetaDataLocation));
    if (!folder.path().isEmpty() && folder.path() != QLatin1String(".") && !folder.exists())
        QDir().mkpath(folder.path());
}
