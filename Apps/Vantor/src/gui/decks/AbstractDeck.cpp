#include "gui/decks/AbstractDeck.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QStringList>

namespace
{

State stringState(const QString& text)
{
    return StringTranslator::createInitialState(text.toStdString(), false);
}

State listState(const QStringList& entries)
{
    return StringListTranslator::createInitialState(0, 0, entries, 0, false);
}

template <typename T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

void setText(const ulvo::refptr<Property>& property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    if (auto* string = translatorOf<StringTranslator>(property, holder))
        string->setString(text);
}

void setEntries(const ulvo::refptr<Property>& property, const QStringList& entries)
{
    ulvo::refptr<Translator> holder;
    auto* list = translatorOf<StringListTranslator>(property, holder);
    if (list && list->getQStringList() != entries)
        list->setQStringListWithIndex(entries, 0, 0);
}

} // namespace

AbstractDeck::AbstractDeck(const QString& name, ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, name.toStdString(), map, parent != nullptr)
{
}

AbstractDeck::~AbstractDeck()
{
    m_layer.reset();
    m_passiveDeck.reset();
    m_activeDeck.reset();
    m_decks.reset();
}

SingleLayeredDeck::SingleLayeredDeck(
    const QString& name, unsigned deckNumber, const QString& layerName, ulvo::INode* parent, StateMap* map)
    : AbstractDeck(name, parent, map)
{
    const QString number = QString::number(deckNumber);
    m_decks = registerProperty("Decks", listState({ number }), 0);
    m_layer = registerProperty("Layer", listState({ layerName }), 0);
    m_activeDeck = registerProperty("ActiveDeck", stringState(number), 0);
    m_passiveDeck = registerProperty("PassiveDeck", stringState(QString()), 0);
}

DoubleLayeredDeck::DoubleLayeredDeck(
    const QString& name, const std::pair<VirtualDeck, VirtualDeck>& decks, ulvo::INode* parent, StateMap* map)
    : AbstractDeck(name, parent, map)
    , m_first(decks.first)
    , m_second(decks.second)
{
    m_decks = registerProperty("Decks", listState(getDefaultDecks()), 0);
    m_layer = registerProperty("Layer", listState(getDefaultLayers()), Observe);
    m_activeDeck = registerProperty("ActiveDeck", stringState(QString::number(m_first.first)), 0);
    m_passiveDeck = registerProperty("PassiveDeck", stringState(QString::number(m_second.first)), 0);
    if (const ulvo::refptr<StateMap> stateMap = this->stateMap()) {
        m_layerB = stateMap->getProperty("/Client/Preferences/LayerB");
        // Observing tells the current state at once: both layers stay listed at start.
        m_observingLayerB = false;
        if (m_layerB)
            m_layerB->addObserver(this);
        m_observingLayerB = true;
    }
}

DoubleLayeredDeck::~DoubleLayeredDeck()
{
    if (m_layerB)
        m_layerB->removeObserver(this);
    m_layerB.reset();
}

QStringList DoubleLayeredDeck::getDefaultDecks() const
{
    return { QString::number(m_first.first), QString::number(m_second.first) };
}

QStringList DoubleLayeredDeck::getDefaultLayers() const
{
    return { m_first.second, m_second.second };
}

void DoubleLayeredDeck::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_layer.get())
        onLayerChanged();
    else if (property == m_layerB.get() && m_observingLayerB)
        onHasSecondLayerChanged();
}

void DoubleLayeredDeck::onLayerChanged()
{
    ulvo::refptr<Translator> holder;
    const auto* layer = translatorOf<StringListTranslator>(m_layer, holder);
    if (!layer)
        return;
    const QStringList entries = layer->getQStringList();
    const int index = layer->currentIdx();
    if (index < 0 || index >= entries.size())
        return;
    const QString& current = entries.at(index);
    if (current == m_first.second) {
        setDeckIndexes(m_first.first, m_second.first);
        return;
    }
    if (current != m_second.second)
        return;
    ulvo::refptr<Translator> layerBHolder;
    const auto* layerB = translatorOf<TwoStateTranslator>(m_layerB, layerBHolder);
    if (layerB && layerB->state())
        setDeckIndexes(m_second.first, m_first.first);
    else
        setDefaultLayer();
}

void DoubleLayeredDeck::onHasSecondLayerChanged()
{
    ulvo::refptr<Translator> holder;
    const auto* layerB = translatorOf<TwoStateTranslator>(m_layerB, holder);
    if (!layerB)
        return;
    if (layerB->state()) {
        setEntries(m_decks, getDefaultDecks());
        setEntries(m_layer, getDefaultLayers());
        return;
    }
    unloadSecondDeck();
    setEntries(m_decks, { QString::number(m_first.first) });
    setEntries(m_layer, { m_first.second });
}

void DoubleLayeredDeck::setDeckIndexes(unsigned active, unsigned passive)
{
    setText(m_activeDeck, QString::number(active));
    setText(m_passiveDeck, QString::number(passive));
}

void DoubleLayeredDeck::setDefaultLayer()
{
    ulvo::refptr<Translator> holder;
    auto* layer = translatorOf<StringListTranslator>(m_layer, holder);
    if (layer && layer->currentIdx() != layer->defaultIndex())
        layer->setCurrentIdx(layer->defaultIndex());
}

void DoubleLayeredDeck::unloadSecondDeck()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    const QString path = QStringLiteral("/Engine/Deck%1/Unload").arg(m_second.first);
    const ulvo::refptr<Property> unload = map->getProperty(path.toStdString());
    ulvo::refptr<Translator> holder;
    if (auto* trigger = translatorOf<ActionTriggerTranslator>(unload, holder))
        trigger->toggle(true);
}
