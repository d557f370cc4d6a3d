#pragma once
// A screen position of the embedded configurations' deck layout
// ("/GUI/Decks/<position>/"): the engine decks it shows ("Decks"), its layers
// ("Layer", the current entry selected), the active and the passive deck.
// A single-layered position holds one engine deck; a double-layered one two,
// on the layers "A" and "B", of which the second is in use only while
// "/Client/Preferences/LayerB" is on (switching it off unloads its deck).

#include "state/statenode.h"

#include <QString>

#include <utility>

class AbstractDeck : public RefcountedStateNode
{
public:
    AbstractDeck(const QString& name, ulvo::INode* parent, StateMap* map);
    ~AbstractDeck() override;

protected:
    ulvo::refptr<Property> m_decks;
    ulvo::refptr<Property> m_activeDeck;
    ulvo::refptr<Property> m_passiveDeck;
    ulvo::refptr<Property> m_layer;
};

class SingleLayeredDeck : public AbstractDeck
{
public:
    SingleLayeredDeck(
        const QString& name, unsigned deckNumber, const QString& layerName, ulvo::INode* parent, StateMap* map);
};

class DoubleLayeredDeck : public AbstractDeck
{
public:
    // An engine deck number and the name of its layer.
    using VirtualDeck = std::pair<unsigned, QString>;

    DoubleLayeredDeck(
        const QString& name, const std::pair<VirtualDeck, VirtualDeck>& decks, ulvo::INode* parent, StateMap* map);
    ~DoubleLayeredDeck() override;

    void stateChanged(Property* property) override;

private:
    QStringList getDefaultDecks() const;
    QStringList getDefaultLayers() const;
    void onLayerChanged();
    void onHasSecondLayerChanged();
    void setDeckIndexes(unsigned active, unsigned passive);
    void setDefaultLayer();
    void unloadSecondDeck();

    const VirtualDeck m_first;
    const VirtualDeck m_second;
    ulvo::refptr<Property> m_layerB;
    bool m_observingLayerB = false;
};
