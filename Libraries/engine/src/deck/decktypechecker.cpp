#include "engine/deck/decktypechecker.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

DeckTypeChecker::DeckTypeChecker(StateMap* map, int deckIndex)
    : m_path("/Engine/Mixer/Channel" + std::to_string(deckIndex + 1) + "/DSPType")
    , m_property(map ? map->getProperty(m_path) : ulvo::refptr<Property>())
{
}

DeckTypeChecker::~DeckTypeChecker() = default;

bool DeckTypeChecker::currentDeckTypeIs(MixerChannelControl::DspType type) const
{
    const ulvo::refptr<Translator> translator = m_property ? m_property->translator() : ulvo::refptr<Translator>();
    const auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list && list->currentIdx() == static_cast<int>(type);
}
