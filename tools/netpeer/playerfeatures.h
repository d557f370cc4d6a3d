#pragma once
// netpeer's networked player features, with "--exchange":
//   "--timesync": the clock offsets of the peers that offer
//     "TimeSynchronization", one line per new estimate:
//       offset <uuid> <ms> <local minus peer, nanoseconds>
//   "--beatinfo-enable UUID --count N": asks the peer UUID for its beat
//     information, prints each packet as
//       beatinfo <uuid> <ms> {"bytes":..,"time":..,"decks":[{"beat":..,
//         "beatLength":..,"tempo":..,"positionInSamples":..},...]}
//     and after N packets asks it to stop ("disabled <uuid> <ms>"), prints
//     what still comes for 300 ms and quits;
//   "--sync": a program whose decks play beat-synced at 120 BPM, which
//     takes part in the network sync and prints every change of master:
//       master <uuid> <ms>   (this program's uuid when it leads, the
//                             null uuid when no device does)

#include "engine/network/beatinfosender.h"
#include "engine/network/networksynccontrol.h"
#include "engine/network/networktimecontroller.h"

#include "network/exchange/network.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <map>
#include <memory>

namespace netpeer
{

struct PlayerOptions {
    bool timesync = false;
    QUuid beatInfoFrom; // null: beat information is not asked for
    int count = 10;
    bool sync = false;

    bool any() const { return timesync || !beatInfoFrom.isNull() || sync; }
    // The services the options need offered.
    QStringList services() const;
};

class PlayerFeatures : public QObject
{
public:
    PlayerFeatures(
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network, const QUuid& ownUuid, const PlayerOptions& options);
    ~PlayerFeatures() override;
    void shutdown();

private:
    void printOffsets();
    void followBeatInfo(const ulvo::refptr<NetworkService::BeatInfoHost>& host);
    void printBeatInfo();
    void audio();

    const PlayerOptions m_options;
    const QUuid m_ownUuid;
    ulvo::refptr<NetworkService::NetworkTimeController> m_time;
    QTimer m_offsetTimer;
    std::map<QUuid, std::int64_t> m_printed;

    ulvo::refptr<NetworkService::BeatInfoSender> m_sender;
    ulvo::refptr<NetworkService::BeatInfoHost> m_source;
    int m_received = 0;
    bool m_disabled = false;

    ulvo::refptr<StateMap> m_map;
    ulvo::refptr<RefcountedStateNode> m_root;
    ulvo::refptr<NetworkSyncControl> m_sync;
    QTimer m_audio;
    double m_phaseShift = 0.0;
    QUuid m_master;
    bool m_masterPrinted = false;
};

} // namespace netpeer
