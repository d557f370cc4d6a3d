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
    map->registerProperty(kKeyCompatibilityPath,
        StringListTranslator::createInitialStateCStr(kKeyModeCompatibleIndex, kKeyModeCompatibleIndex,
            { kKeyCompatibilityValues.begin(), kKeyCompatibilityValues.end() }, 0, false),
        false);
    map->registerProperty(kKeyDisplayModePath,
        StringListTranslator::createInitialStateCStr(
            0, 0, { kKeyDisplayModeValues.begin(), kKeyDisplayModeValues.end() }, 0, false),
        false);
}
