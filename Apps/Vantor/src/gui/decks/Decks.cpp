#include "gui/decks/Decks.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QStringList>

#include <algorithm>

namespace
{

bool holds(const std::vector<ulvo::refptr<Property>>& list, const Property* property)
{
    return std::any_of(
        list.begin(), list.end(), [property](const ulvo::refptr<Property>& entry) { return entry.get() == property; });
}

} // namespace

Decks::Decks(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Decks", map, parent != nullptr)
{
    initialize();
}

Decks::~Decks()
{
    for (const auto* list : { &m_childDecks, &m_childActiveDecks, &m_childPassiveDecks })
        for (const ulvo::refptr<Property>& property : *list)
            property->removeObserver(this);
    m_children.clear();
    m_childPassiveDecks.clear();
    m_childActiveDecks.clear();
    m_childDecks.clear();
    m_passiveDecks.reset();
    m_activeDecks.reset();
    m_decks.reset();
}

void Decks::initialize()
{
    const State empty = StringListTranslator::createInitialState(0, 0, QStringList(), 0, false);
    m_decks = registerProperty("Decks", empty, 0);
    m_activeDecks = registerProperty("ActiveDecks", empty, 0);
    m_passiveDecks = registerProperty("PassiveDecks", empty, 0);
    createDecks();
    updateDecks(m_childDecks, m_decks);
    updateEngineDeckCount();
    updateDecks(m_childActiveDecks, m_activeDecks);
    updateDecks(m_childPassiveDecks, m_passiveDecks);
}

QString Decks::getDeckName(unsigned index) const
{
    const ulvo::refptr<StateMap> map = stateMap();
    const unsigned count = map ? Configuration::numberOfDecks(map.get()) : 0;
    const bool layers = map && Configuration::hasDeckLayers(map.get());
    if (count == 1 || (count == 2 && layers))
        return QStringLiteral("Deck");
    return index % 2 == 1 ? QStringLiteral("DeckLeft") : QStringLiteral("DeckRight");
}

void Decks::createDecks()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    const unsigned count = Configuration::numberOfDecks(map.get());
    if (!Configuration::hasDeckLayers(map.get())) {
        for (unsigned i = 1; i <= count; ++i)
            createSingleLayeredDeck(getDeckName(i), i);
        return;
    }
    const unsigned half = count / 2;
    for (unsigned j = 0; j < half; ++j)
        createDoubleLayeredDeck(
            getDeckName(j + 1), { { j + 1, QStringLiteral("A") }, { j + 1 + half, QStringLiteral("B") } });
}

void Decks::createSingleLayeredDeck(const QString& name, unsigned deckNumber)
{
    const ulvo::refptr<StateMap> map = stateMap();
    observeAndRemember(
        ulvo::refptr<AbstractDeck>(new SingleLayeredDeck(name, deckNumber, QStringLiteral("A"), this, map.get())));
}

void Decks::createDoubleLayeredDeck(
    const QString& name, const std::pair<DoubleLayeredDeck::VirtualDeck, DoubleLayeredDeck::VirtualDeck>& decks)
{
    const ulvo::refptr<StateMap> map = stateMap();
    observeAndRemember(ulvo::refptr<AbstractDeck>(new DoubleLayeredDeck(name, decks, this, map.get())));
}

void Decks::observeAndRemember(const ulvo::refptr<AbstractDeck>& deck)
{
    observeStateMapPropertiesOf(*deck);
    m_children.push_back(deck);
}

void Decks::observeStateMapPropertiesOf(const AbstractDeck& deck)
{
    const std::string base = deck.absolutePropertyPath(std::string()) + "/";
    if (const ulvo::refptr<Property> decks = observe(base + "Decks"))
        m_childDecks.push_back(decks);
    if (const ulvo::refptr<Property> active = observe(base + "ActiveDeck"))
        m_childActiveDecks.push_back(active);
    if (const ulvo::refptr<Property> passive = observe(base + "PassiveDeck"))
        m_childPassiveDecks.push_back(passive);
}

ulvo::refptr<Property> Decks::observe(const std::string& path)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const ulvo::refptr<Property> property = map ? map->getProperty(path) : ulvo::refptr<Property>();
    if (property)
        property->addObserver(this);
    return property;
}

void Decks::updateDecks(const std::vector<ulvo::refptr<Property>>& sources, const ulvo::refptr<Property>& target)
{
    QStringList result;
    for (const ulvo::refptr<Property>& source : sources) {
        const ulvo::refptr<Translator> holder = source->translator();
        if (auto* list = qobject_cast<StringListTranslator*>(holder.get()))
            result += list->getQStringList();
        else if (auto* text = qobject_cast<StringTranslator*>(holder.get()))
            result += text->string();
    }
    if (!target)
        return;
    const ulvo::refptr<Translator> holder = target->translator();
    auto* own = qobject_cast<StringListTranslator*>(holder.get());
    if (own && own->getQStringList() != result)
        own->setQStringListWithIndex(result, 0, 0);
}

void Decks::updateEngineDeckCount()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map || !m_decks)
        return;
    const ulvo::refptr<Translator> listHolder = m_decks->translator();
    const auto* list = qobject_cast<StringListTranslator*>(listHolder.get());
    const ulvo::refptr<Property> count = map->getProperty("/Engine/DeckCount");
    const ulvo::refptr<Translator> countHolder = count ? count->translator() : ulvo::refptr<Translator>();
    auto* integer = qobject_cast<IntegerTranslator*>(countHolder.get());
    if (list && integer)
        integer->setUnnormalized(list->numStrings());
}

void Decks::stateChanged(Property* property)
{
    if (!property)
        return;
    if (holds(m_childDecks, property)) {
        updateDecks(m_childDecks, m_decks);
        updateEngineDeckCount();
    } else if (holds(m_childActiveDecks, property)) {
        updateDecks(m_childActiveDecks, m_activeDecks);
    } else if (holds(m_childPassiveDecks, property)) {
        updateDecks(m_childPassiveDecks, m_passiveDecks);
    }
}
