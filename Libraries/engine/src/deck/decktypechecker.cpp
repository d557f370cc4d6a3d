#include "engine/deck/decktypechecker.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

DeckTypeChecker::DeckTypeChecker(StateMap* map, int deckIndex)
    : m_map(map)
    , m_path("/Engine/Mixer/Channel" + std::to_string(deckIndex + 1) + "/DSPType")
{
}

DeckTypeChecker::~DeckTypeChecker() = default;

bool DeckTypeChecker::currentDeckTypeIs(MixerChannelControl::DspType type) const
{
    if (!m_map)
        return false;
    const ulvo::refptr<Property> property = m_map->findProperty(m_path);
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list && list->currentIdx() == static_cast<int>(type);
}
