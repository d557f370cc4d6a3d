#include "VantorStateMap.h"

#include "VantorTranslatorFactory.h"

#include "state/bindings/qmlpropertyfilter.h"

VantorStateMap::VantorStateMap(VantorTranslatorFactory* factory, PipeWriterInterface* writer)
    : StateMap(factory, writer, true)
    , m_readOnlyFilter(new SimpleFilter(false))
{
}

VantorStateMap::~VantorStateMap() = default;

bool VantorStateMap::checkAndDeferStateChange(Property* property)
{
    if (!property->notifyInIdle() || isIdleThread())
        return false;
    queueStateChange(property);
    return true;
}

bool VantorStateMap::isReadOnlyPath(const std::string& path)
{
    return path.rfind("/Configuration/", 0) == 0 || path.rfind("/CrashHandling/", 0) == 0;
}
