#include "preferences/EmbeddedPreferencesControl.h"

#include "preferences/PreferenceTranslators.h"

#include "state/files/configuration.h"
#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/colortranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QQmlContext>
#include <QStringList>

#include <string>

using PreferenceTranslators::setToDefault;

namespace
{

constexpr const char* kPlayerColourPath = "/Client/Preferences/Profile/Application/PlayerColor";

std::string deckColourPath(int deck)
{
    return "/Engine/Deck" + std::to_string(deck) + "/Color";
}

State offSwitch()
{
    return TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
}

// Sets `target`'s colour to `source`'s: when they differ, or always.
void copyColour(const ulvo::refptr<Property>& source, const ulvo::refptr<Property>& target, bool onlyWhenDifferent)
{
    ulvo::refptr<Translator> sourceHolder;
    ulvo::refptr<Translator> targetHolder;
    auto* from = PreferenceTranslators::as<ColorTranslator>(source, sourceHolder);
    auto* to = PreferenceTranslators::as<ColorTranslator>(target, targetHolder);
    if (!from || !to)
        return;
    const QColor colour = from->color();
    if (!onlyWhenDifferent || to->color() != colour)
        to->setColor(colour);
}

} // namespace

EmbeddedPreferencesControl::EmbeddedPreferencesControl(StateNode& preferences)
{
    const ulvo::refptr<StateMap> map = preferences.stateMap();
    m_screenBrightness = preferences.registerProperty("ScreenBrightness",
        StringListTranslator::createInitialState(3, 3, QStringList { "Low", "Mid", "High", "Max" }, 0, true),
        StateNode::Listed);
    m_layerB = preferences.registerProperty(
        "LayerB", TwoStateTranslator::createInitialState(true, true, "Off", "On", false), StateNode::Listed);
    if (map && Configuration::isPlayer(map.get())) {
        for (int n = 1; n <= kPlayers; ++n) {
            for (int layer = 0; layer < 2; ++layer) {
                ulvo::refptr<Property>& colour = m_playerLayerColours[n - 1][layer];
                colour = map->getProperty(kPlayerColourPath + std::to_string(n) + (layer == 0 ? "A" : "B"));
                colour->addObserver(&preferences);
            }
        }
        for (int deck = 1; deck <= 2; ++deck)
            m_deckColours[deck - 1] = map->getProperty(deckColourPath(deck));
        for (int layer = 0; layer < 2; ++layer) {
            m_jogColours[layer] = map->getRedirectProperty(
                preferences.absolutePropertyPath(layer == 0 ? "PlayerJogColorA" : "PlayerJogColorB"));
            if (m_jogColours[layer])
                m_jogColours[layer]->setupRedirectedProperty(m_deckColours[layer]->path());
        }
    } else if (map && Configuration::isConsole(map.get())) {
        for (int n = 1; n <= kPlayers; ++n) {
            m_consoleColours[n - 1] = map->getProperty(kPlayerColourPath + std::to_string(n));
            m_consoleColours[n - 1]->addObserver(&preferences);
            m_deckColours[n - 1] = map->getProperty(deckColourPath(n));
        }
        m_layerViewMode = preferences.registerProperty("LayerViewMode",
            StringListTranslator::createInitialStateCStr(
                0, 0, { kLayerViewModeDynamic, kLayerViewMode2Decks, kLayerViewMode4Decks }, 0, true),
            0);
    }
    m_player = preferences.registerProperty("Player",
        StringListTranslator::createInitialState(0, 0, QStringList { "1", "2", "3", "4" }, 0, true),
        StateNode::Observe | StateNode::Listed);
    m_coreDumpEnabled
        = preferences.registerProperty("CoreDumpEnabled", offSwitch(), StateNode::Observe | StateNode::Listed);
    m_recordAndPlayEnabled = preferences.registerProperty("RecordAndPlayEnabled", offSwitch(), StateNode::Listed);
    preferences.registerProperty("ShowPlatterUserAction", offSwitch(), StateNode::Listed);
}

EmbeddedPreferencesControl::~EmbeddedPreferencesControl() = default;

void EmbeddedPreferencesControl::resetAll()
{
    setToDefault(m_layerB);
    setToDefault(m_screenBrightness);
}

bool EmbeddedPreferencesControl::isMine(Property* property) const
{
    if (property == m_player.get() || property == m_coreDumpEnabled.get())
        return true;
    for (const auto& pair : m_playerLayerColours) {
        if (property == pair[0].get() || property == pair[1].get())
            return true;
    }
    for (const ulvo::refptr<Property>& colour : m_consoleColours) {
        if (property == colour.get())
            return true;
    }
    return false;
}

bool EmbeddedPreferencesControl::stateChanged(Property* property)
{
    if (!property || !isMine(property))
        return false;
    if (property == m_coreDumpEnabled.get() || !m_player)
        return true;
    ulvo::refptr<Translator> holder;
    if (const auto* player = PreferenceTranslators::as<StringListTranslator>(m_player, holder))
        m_selectedPlayer = player->currentIdx();
    followPlayerColours(property);
    for (int n = 0; n < kPlayers; ++n) {
        if (m_consoleColours[n] && property == m_consoleColours[n].get())
            copyColour(m_consoleColours[n], m_deckColours[n], false);
    }
    return true;
}

void EmbeddedPreferencesControl::followPlayerColours(Property* changed)
{
    const bool playerChanged = changed == m_player.get();
    for (int i = 0; i < kPlayers; ++i) {
        if (i != m_selectedPlayer)
            continue;
        for (int layer = 0; layer < 2; ++layer) {
            const ulvo::refptr<Property>& colour = m_playerLayerColours[i][layer];
            const ulvo::refptr<Property>& deck = m_deckColours[layer];
            if (colour && deck && (playerChanged || changed == colour.get()))
                copyColour(colour, deck, true);
        }
    }
}

void EmbeddedPreferencesControl::registerContextProperties(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("LayerViewModeDynamic"), QLatin1String(kLayerViewModeDynamic));
    context->setContextProperty(QStringLiteral("LayerViewMode2Decks"), QLatin1String(kLayerViewMode2Decks));
    context->setContextProperty(QStringLiteral("LayerViewMode4Decks"), QLatin1String(kLayerViewMode4Decks));
}
