#include "VantorScriptRoot.h"

#include "state/statemap.h"

#include <QQmlEngine>

VantorScriptRoot::VantorScriptRoot(StateMap* stateMap, QObject* parent)
    : QObject(parent)
    , m_stateMap(stateMap)
{
}

VantorScriptRoot::~VantorScriptRoot() = default;

QObjProperty* VantorScriptRoot::getProperty(const QString& path)
{
    const ulvo::refptr<StateMap> map = m_stateMap.lock();
    if (!map || !path.startsWith(QLatin1Char('/')))
        return nullptr;
    const ulvo::refptr<Property> property = map->getProperty(path.toUtf8().toStdString());
    ulvo::refptr<QObjProperty>& wrapper = m_properties[property.get()];
    if (!wrapper) {
        wrapper = ulvo::refptr<QObjProperty>(new QObjProperty(property.get()));
        // QML uses the wrapper; the root keeps it.
        QQmlEngine::setObjectOwnership(wrapper.get(), QQmlEngine::CppOwnership);
    }
    return wrapper.get();
}
