#include "preferences/ProfilePreferencesControl.h"

#include "preferences/PreferenceTranslators.h"

#include "state/statemap.h"
#include "state/translators/colortranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <QString>
#include <QStringList>

#include <string>

const std::array<std::array<QColor, 2>, ProfilePreferencesControl::kPlayers>&
ProfilePreferencesControl::defaultPlayerColours()
{
    static const std::array<std::array<QColor, 2>, kPlayers> colours { {
        { QColor(0x21, 0x96, 0xf3), QColor(0x90, 0xca, 0xf9) },
        { QColor(0xff, 0x98, 0x00), QColor(0xff, 0xcc, 0x80) },
        { QColor(0x4c, 0xaf, 0x50), QColor(0xa5, 0xd6, 0xa7) },
        { QColor(0xe9, 0x1e, 0x63), QColor(0xf4, 0x8f, 0xb1) },
    } };
    return colours;
}

const std::array<QColor, ProfilePreferencesControl::kPlayers>& ProfilePreferencesControl::defaultDeckColours()
{
    static const std::array<QColor, kPlayers> colours { QColor(0x21, 0x96, 0xf3), QColor(0xff, 0x98, 0x00),
        QColor(0x4c, 0xaf, 0x50), QColor(0xe9, 0x1e, 0x63) };
    return colours;
}

ProfilePreferencesControl::ProfilePreferencesControl(RefcountedStateNode* parent, StateMap* map, const char* id)
    : RefcountedStateNode(parent, id, map, false)
{
    for (int n = 1; n <= kPlayers; ++n) {
        for (int layer = 0; layer < 2; ++layer)
            m_playerLayerColours[n - 1][layer]
                = registerProperty("PlayerColor" + std::to_string(n) + (layer ? "B" : "A"),
                    ColorTranslator::createInitialState(defaultPlayerColours()[n - 1][layer]), Listed);
    }
    for (int n = 1; n <= kPlayers; ++n)
        m_playerColours[n - 1] = registerProperty("PlayerColor" + std::to_string(n),
            ColorTranslator::createInitialState(defaultDeckColours()[n - 1]), Listed);
}

ProfilePreferencesControl::~ProfilePreferencesControl() = default;

void ProfilePreferencesControl::resetToDefault()
{
    // Colours have no default of their own in the translator: the table's.
    const auto reset = [](const ulvo::refptr<Property>& property, const QColor& colour) {
        ulvo::refptr<Translator> holder;
        if (auto* translator = PreferenceTranslators::as<ColorTranslator>(property, holder);
            translator && translator->color() != colour)
            translator->setColor(colour);
    };
    for (int i = 0; i < kPlayers; ++i) {
        reset(m_playerLayerColours[i][0], defaultPlayerColours()[i][0]);
        reset(m_playerLayerColours[i][1], defaultPlayerColours()[i][1]);
        reset(m_playerColours[i], defaultDeckColours()[i]);
    }
}

ProfilesControl::ProfilesControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
    m_application = ulvo::refptr<ProfilePreferencesControl>(new ProfilePreferencesControl(this, map));
    addChildNode(m_application.get());
}

ProfilesControl::~ProfilesControl() = default;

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
