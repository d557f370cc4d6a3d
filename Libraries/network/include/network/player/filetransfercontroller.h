#pragma once
// File transfer between networked players: the node "FileTransfer". It shares
// the computer's migrated drives with the peers by mounting each into the
// file service under the drive's short name, and keeps the mounts in step
// with the drive model as rows come and go. It names this computer on the
// file service (the Player preference, else the local host name), publishes whether the service is sending or receiving
// ("Transmitting", "Receiving", polled every second outside embedded
// configurations), and while it lives Qt's file classes open, inspect and
// list network paths through the service and its factory. "DebugPrintFolder"
// writes a folder's tree to the debug log.
//
// The drive model is read by role number: 0 the short name, 1 the local
// mount path, 9 whether the drive's library is migrated, 11 its file size
// limit (64-bit). The model belongs to someone else: it is held weakly, and
// when it dies every drive mounted from it is unmounted.
//
// Everything runs on the main thread; the debug walk runs on a thread of its
// own, since listing a peer's folder waits for the peer.

#include "network/nfs/ulvonfs.h"
#include "network/nfs/ulvonfsfilefactory.h"
#include "network/nfs/ulvonfsqtadapter.h"
#include "network/player/networkpreferences.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <utility>
#include <memory>
#include <vector>

class FileTransferController : public QObject, public StateNode
{
    Q_OBJECT

public:
    // The drive model's roles the controller reads.
    enum DriveRole : int {
        kShortNameRole = 0,
        kPathRole = 1,
        kIsMigratedRole = 9,
        kFileSizeLimitRole = 11,
    };
    static constexpr int kPollIntervalMs = 1000;
    // The debug walk stops after this many entries.
    static constexpr int kDefaultDebugWalkLimit = 10000;

    // The node under `parent` (none when null); the computer's name follows
    // the Player preference of `preferences`.
    FileTransferController(const ulvo::refptr<ulvoNfs>& fileService,
        const std::shared_ptr<ulvoNfsFileFactory>& fileFactory, StateNode* parent, StateMap* map,
        const NetworkPreferences& preferences);
    ~FileTransferController() override;

    // Unmounts the drives of the model followed so far, then mounts those of
    // `model` and follows it. Null stops following.
    void setDeviceModel(const std::shared_ptr<QAbstractItemModel>& model);
    // One row of the model: a migrated drive with a fit short name is
    // mounted; anything else is logged and left alone.
    void mountDrive(QAbstractItemModel& model, const QModelIndex& index);
    void unMountDrive(QAbstractItemModel& model, const QModelIndex& index);

    // The local folders mounted from the followed model (file URLs), in the
    // order mounted.
    QVector<QUrl> mountedDrives() const { return m_mounted; }
    bool isPolling() const { return m_pollConnection; }
    const QTimer& pollTimer() const { return m_timer; }
    // How many entries the debug walk writes at most (tests lower it).
    void setDebugWalkLimit(int entries) { m_debugWalkLimit = entries; }
    // Waits until the debug walks asked for so far have ended.
    void waitForDebugWalks();

    void stateChanged(Property* property) override;

public slots:
    void updateNetworkState();
    void onDrivesAboutToReset();
    void onDrivesReset();
    void onDrivesAdded(const QModelIndex& parent, int first, int last);
    void onDrivesAboutToBeRemoved(const QModelIndex& parent, int first, int last);

private:
    void followModel(QAbstractItemModel* model);
    void unfollowModel();
    // Unmounts what is still mounted from a model (one gone or replaced).
    void unmountRemaining();
    void applyPlayerName();
    void startDebugWalk(const QUrl& url);
    static void setActive(const ulvo::refptr<Property>& property, bool active);

    const ulvo::refptr<ulvoNfs> m_fileService;
    const std::unique_ptr<ulvoNfsQtAdapter> m_qtAdapter;
    ulvo::refptr<Property> m_debugPrintFolder;
    ulvo::refptr<Property> m_transmitting;
    ulvo::refptr<Property> m_receiving;
    ulvo::refptr<Property> m_playerPreference;
    QTimer m_timer;
    QMetaObject::Connection m_pollConnection;

    std::weak_ptr<QAbstractItemModel> m_model;
    std::vector<QMetaObject::Connection> m_modelConnections;
    QVector<QUrl> m_mounted;

    // The walks run one after the other; the latest one asked for stops the
    // one before at its next entry. Declared last: it ends (waiting for its
    // walk) before the adapter the walk lists through.
    int m_debugWalkLimit = kDefaultDebugWalkLimit;
    std::shared_ptr<std::atomic<bool>> m_debugWalkStop;
    QThreadPool m_debugWalks;
};
