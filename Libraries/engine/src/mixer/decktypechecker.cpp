#include "engine/mixer/decktypechecker.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

DeckTypeChecker::DeckTypeChecker(StateMap* map, int deckIndex)
    : m_path("/Engine/Mixer/Channel" + std::to_string(deckIndex + 1) + "/DSPType")
{
    if (map)
        m_dspTypeProperty = map->getProperty(m_path);
}

DeckTypeChecker::~DeckTypeChecker() = default;

bool DeckTypeChecker::currentDeckTypeIs(MixerChannelControl::DspType type) const
{
    if (!m_dspTypeProperty)
        return false;
    const ulvo::refptr<Translator> translator = m_dspTypeProperty->translator();
    const auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list && list->currentIdx() == static_cast<int>(type);
}

bool DeckTypeChecker::currentDeckTypeIs(int type) const
{
    return currentDeckTypeIs(static_cast<MixerChannelControl::DspType>(type));
}
