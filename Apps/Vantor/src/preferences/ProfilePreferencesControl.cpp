#include "preferences/ProfilePreferencesControl.h"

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
    map->registerProperty(
        kKeyDisplayModePath, LibraryPreferences::initialState(LibraryPreference::KeyDisplayMode, map), false);

    // What the transport, loop and pad controls read, as the engine starts
    // them; a stored value wins.
    for (const EnginePreference preference :
        { EnginePreference::LockPlayingDeck, EnginePreference::PausedHotCueBehaviour,
            EnginePreference::DefaultPlayBackPosition, EnginePreference::PadLock, EnginePreference::LoopOutMode,
            EnginePreference::CueToLoopIn, EnginePreference::DefaultLoopSize, EnginePreference::QuickloopSize,
            EnginePreference::QuantizeToGrid, EnginePreference::QuantizeEnabled })
        map->registerProperty(
            PreferencePaths::path(preference), EnginePreferences::initialState(preference, map), false);
}
