#include "preferences/ProfilePreferencesControl.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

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

    // What the transport, loop and pad controls read; a stored value wins.
    const auto list = [map](const char* path, int index, const QStringList& entries) {
        map->registerProperty(path, StringListTranslator::createInitialState(index, index, entries, 0, false), false);
    };
    const auto twoState = [map](const char* path, const char* off, const char* on) {
        map->registerProperty(path, TwoStateTranslator::createInitialState(false, false, off, on, false), false);
    };
    list("/Client/Preferences/Profile/Application/LockPlayingDeck", 0, { "Off", kOn });
    twoState("/Client/Preferences/Profile/Application/PausedHotCueBehaviour", "Off", "On");
    list("/Client/Preferences/Profile/Application/DefaultPlayBackPosition", 0, { "Cue Position", "Track Start" });
    twoState("/Client/Preferences/Profile/Application/PadLock", "Off", "On");
    list("/Client/Preferences/Profile/Application/LoopOutMode", 0, { "Normal", "Smart" });
    twoState("/Client/Preferences/Profile/Application/CueToLoopIn", "Off", "On");
    list("/Client/Preferences/Profile/Application/DefaultLoopSize", 2, { "1", "2", "4", "8", "16" });
    twoState("/Client/Preferences/QuickloopSize", "Bar", "Beat");
    // The decks' quantisation in beats, on "1" by default; where the list
    // holds an "Off" entry it replaces the separate switch.
    QStringList quantizeSizes { "1/8", "1/4", "1/2", "1", "4" };
    if (Configuration::quantizeIncludesOffState(map))
        quantizeSizes.prepend(QStringLiteral("Off"));
    list("/Client/Preferences/Profile/Application/QuantizeToGrid",
        static_cast<int>(quantizeSizes.indexOf(QStringLiteral("1"))), quantizeSizes);
    twoState("/Client/Preferences/Profile/Application/QuantizeEnabled", "Off", "On");
}
