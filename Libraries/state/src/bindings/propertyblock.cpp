#include "state/bindings/propertyblock.h"

PropertyBlock::PropertyBlock(StateMap* map, std::string basePath)
    : m_map(map)
    , m_basePath(std::move(basePath))
{
}

PropertyBlock::~PropertyBlock()
{
    removeAllProperties();
}

void PropertyBlock::addProperty(const QString& name, const State& initialState)
{
    if (!m_map)
        return;
    const ulvo::refptr<Property> property = m_map->getProperty(m_basePath + name.toStdString());
    property->replace(initialState, true);
    property->addObserver(this);
    m_properties[name] = property;
}

ulvo::refptr<Translator> PropertyBlock::translatorOf(const QString& name) const
{
    const auto it = m_properties.find(name);
    return it == m_properties.end() ? ulvo::refptr<Translator>() : it->second->translator();
}

std::string PropertyBlock::pathOf(const QString& name) const
{
    const auto it = m_properties.find(name);
    return it == m_properties.end() ? std::string() : it->second->path();
}

void PropertyBlock::removeAllProperties()
{
    std::map<QString, ulvo::refptr<Property>> properties;
    properties.swap(m_properties);
    for (const auto& entry : properties) {
        entry.second->removeObserver(this);
        if (m_map)
            m_map->removeProperty(entry.second->path());
    }
}

void PropertyBlock::stateChanged(Property*)
{
    emit changed();
}
