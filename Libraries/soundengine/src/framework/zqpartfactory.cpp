#include "soundengine/framework/zqpartfactory.h"

#include "soundengine/parts/djriser.h"

const ZqPartFactory& ZqPartFactory::builtIn()
{
    static const ZqPartFactory factory = [] {
        ZqPartFactory built;
        built.registerType("DJRiser", [] { return std::make_unique<DJRiser>(); });
        // The riser's sound parts are known; they play nothing until they exist.
        for (const char* type : { "RiserSynth", "Drop", "VacuumDelay", "StereoReverb" })
            built.registerType(type, Creator());
        return built;
    }();
    return factory;
}

void ZqPartFactory::registerType(const std::string& type, Creator creator)
{
    m_creators[type] = std::move(creator);
}

bool ZqPartFactory::knows(const std::string& type) const
{
    return m_creators.count(type) != 0;
}

std::unique_ptr<qkDSP> ZqPartFactory::create(const std::string& type) const
{
    const auto it = m_creators.find(type);
    if (it == m_creators.end() || !it->second)
        return nullptr;
    return it->second();
}
