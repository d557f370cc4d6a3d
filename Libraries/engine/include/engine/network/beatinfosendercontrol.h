#pragma once
// The peers' beat information in the state tree: under
// "/Engine/BeatInfoSenderControl" one node per peer that offers "BeatInfo",
// named by the peer's uuid in brace form, with the peer's name ("Id"), beat,
// track length, tempo and position of its first two decks ("Beat1" ...
// "PositionInSamples2"), deck 1's first three once more without number, and
// "Enabled", which asks the peer to start or stop sending.

#include "engine/network/beatinfosender.h"

#include "state/statenode.h"

#include <QObject>
#include <QUuid>

#include <vector>

class BeatInfoHostControl : public QObject, public RefcountedStateNode
{
    Q_OBJECT
public:
    // Decks published per peer.
    static constexpr int kPublishedDecks = 2;

    BeatInfoHostControl(ulvo::INode* parent, StateMap* map, ulvo::refptr<NetworkService::BeatInfoHost> host);
    ~BeatInfoHostControl() override;

    QUuid uuid() const { return m_host->id(); }
    ulvo::refptr<NetworkService::BeatInfoHost> beatInfoHost() const { return m_host; }

    void stateChanged(Property* property) override;

public slots:
    // Main thread: publishes the host's last records.
    void beatInfoChanged();

private:
    struct DeckProperties {
        ulvo::refptr<Property> beat;
        ulvo::refptr<Property> beatLength;
        ulvo::refptr<Property> tempo;
        ulvo::refptr<Property> positionInSamples;
    };

    const ulvo::refptr<NetworkService::BeatInfoHost> m_host;
    ulvo::refptr<Property> m_id;
    DeckProperties m_decks[kPublishedDecks];
    ulvo::refptr<Property> m_beat;
    ulvo::refptr<Property> m_beatLength;
    ulvo::refptr<Property> m_tempo;
    ulvo::refptr<Property> m_enabled;
};

class BeatInfoSenderControl : public QObject, public RefcountedStateNode
{
    Q_OBJECT
public:
    // The node "BeatInfoSenderControl" under `parent` (the engine's node).
    BeatInfoSenderControl(
        ulvo::INode* parent, StateMap* map, const ulvo::refptr<NetworkService::BeatInfoSender>& sender);
    ~BeatInfoSenderControl() override;

    // The first peer's host object of that uuid, or null.
    ulvo::refptr<NetworkService::BeatInfoHost> beatInfoHostForUuid(const QUuid& uuid) const;
    const std::vector<ulvo::refptr<BeatInfoHostControl>>& hostControls() const { return m_controls; }

public slots:
    void beatInfoHostAdded(ulvo::refptr<NetworkService::BeatInfoHost> host);
    void beatInfoHostRemoved(ulvo::refptr<NetworkService::BeatInfoHost> host);

private:
    std::vector<ulvo::refptr<BeatInfoHostControl>> m_controls;
};
