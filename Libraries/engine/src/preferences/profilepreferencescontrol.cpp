#include "engine/preferences/profilepreferencescontrol.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QString>
#include <QStringList>

void ProfilePreferencesControl::registerDefaults(StateMap* map)
{
    if (!map)
        return;
    QStringList tolerances;
    for (const int bpm : kBpmToleranceValues)
        tolerances << QStringLiteral("\u00B1%1").arg(bpm);
    map->registerProperty(kBpmTolerancePath,
        StringListTranslator::createInitialState(
            kDefaultBpmToleranceIndex, kDefaultBpmToleranceIndex, tolerances, 0, false),
        false);
    QStringList compatibility;
    for (const char* text : kKeyCompatibilityValues)
        compatibility << QString::fromLatin1(text);
    map->registerProperty(kKeyCompatibilityPath,
        StringListTranslator::createInitialState(
            kKeyModeCompatibleIndex, kKeyModeCompatibleIndex, compatibility, 0, false),
        false);
    QStringList modes;
    for (const char* text : kKeyDisplayModeValues)
        modes << QString::fromLatin1(text);
    map->registerProperty(kKeyDisplayModePath, StringListTranslator::createInitialState(0, 0, modes, 0, false), false);
}
