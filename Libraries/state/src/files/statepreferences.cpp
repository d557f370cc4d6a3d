#include "state/files/statepreferences.h"

#include "state/translators/stringtranslator.h"

#include <cmath>

StatePreferences::StatePreferences(StateMap* map, const char* basePath)
    : m_map(map)
    , m_basePath(basePath ? basePath : "")
{
}

bool StatePreferences::text(const char* key, QString& out) const
{
    if (!m_map)
        return false;
    // Like every lookup of the map, this leaves an empty property for a missing key.
    const ulvo::refptr<Property> property = m_map->getProperty(m_basePath + (key ? key : ""));
    if (property->stateType() != StringTranslator::kStateType)
        return false;
    const ulvo::refptr<Translator> translator = property->translator();
    if (!translator)
        return false;
    out = translator->string();
    return true;
}

int StatePreferences::intValue(const char* key, int defaultValue) const
{
    QString value;
    if (!text(key, value))
        return defaultValue;
    bool ok = false;
    const int asInt = value.toInt(&ok, 10);
    if (ok)
        return asInt;
    const float asFloat = value.toFloat(&ok);
    if (ok && std::isfinite(asFloat) && std::fabs(asFloat) < 2147483648.0f)
        return static_cast<int>(std::trunc(asFloat));
    return defaultValue;
}

float StatePreferences::floatValue(const char* key, float defaultValue) const
{
    QString value;
    if (!text(key, value))
        return defaultValue;
    bool ok = false;
    const float asFloat = value.toFloat(&ok);
    return ok ? asFloat : defaultValue;
}

QString StatePreferences::stringValue(const char* key, const char* defaultValue) const
{
    QString value;
    if (!text(key, value))
        return QString::fromLatin1(defaultValue ? defaultValue : "");
    return value;
}

bool StatePreferences::boolValue(const char* key, bool defaultValue) const
{
    QString value;
    if (!text(key, value))
        return defaultValue;
    return value.toLower() == QLatin1String("true");
}
