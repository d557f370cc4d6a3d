#pragma once
// The deck layout of the embedded configurations ("/GUI/Decks/"): one child
// per screen position ("Deck", or "DeckLeft" and "DeckRight"), built from
// "/Configuration/NumberOfDecks" and "/Configuration/HasDeckLayers", and the
// lists of every position's decks ("Decks"), active decks ("ActiveDecks")
// and passive decks ("PassiveDecks"), kept in line with the children, as is
// "/Engine/DeckCount" with the number of decks shown.

#include "gui/decks/AbstractDeck.h"

#include <vector>

class Decks : public RefcountedStateNode
{
public:
    Decks(ulvo::INode* parent, StateMap* map);
    ~Decks() override;

    void stateChanged(Property* property) override;

    // The position name of a 1-based index.
    QString getDeckName(unsigned index) const;

private:
    void initialize();
    void createDecks();
    void createSingleLayeredDeck(const QString& name, unsigned deckNumber);
    void createDoubleLayeredDeck(
        const QString& name, const std::pair<DoubleLayeredDeck::VirtualDeck, DoubleLayeredDeck::VirtualDeck>& decks);
    void observeAndRemember(const ulvo::refptr<AbstractDeck>& deck);
    void observeStateMapPropertiesOf(const AbstractDeck& deck);
    ulvo::refptr<Property> observe(const std::string& path);
    static void updateDecks(const std::vector<ulvo::refptr<Property>>& sources, const ulvo::refptr<Property>& target);
    void updateEngineDeckCount();

    ulvo::refptr<Property> m_decks;
    ulvo::refptr<Property> m_activeDecks;
    ulvo::refptr<Property> m_passiveDecks;
    std::vector<ulvo::refptr<Property>> m_childDecks;
    std::vector<ulvo::refptr<Property>> m_childActiveDecks;
    std::vector<ulvo::refptr<Property>> m_childPassiveDecks;
    std::vector<ulvo::refptr<AbstractDeck>> m_children;
};
