#pragma once
// The render client of the audio host and the owner of the program's
// machinery below the interface: the location and preference controls, the
// engine's timer, the file factory and audio format registry, the librarian,
// the track-data factory, the librarian controller, the state mirror, the
// analytics controller and the engine. It is the state node "Client": every
// property it registers lives under "/Client/".
//
// The command line's switches for the track decks and the analysers are
// handed in at construction.
//
// Start (main thread, in this order): construction, init(), initEngine(),
// initAssignmentSystem(), then the host is given the client. Run time:
// audio() on the device's thread turns each block into one render call of
// the engine, routed by the chosen output pairs; idle() runs the engine's
// idle step on every tick and housekeeping on one tick in 22; the host's device properties are followed in
// stateChanged(). End: prepareExit(), then destruction drains the library
// thread pools and saves "/Client/" to "VantorClientState.json" in the
// state folder.

#include "client/VantorClientSwitches.h"
#include "client/VantorOutputRouting.h"

#include "assignments/controller.h"

#include "devices/ulvoclient.h"

#include "state/statenode.h"

#include "librarian/loggingobject.h"

#include "ulvo/freezedetector.h"

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class GoogleAnalyticsController;
class IProgressInterface;
class VantorMigrationProgressObserver;
class ITrackDataFactory;
class JobController;
class BroadcastController;
class FileTransferController;
class KorvelConnectController;
class LibrarianController;
class VantorLibrarianChildren;
class LocationControl;
class NetworkApplicationVersionObserver;
class KT07FXControl;
class PreferencesControl;
class StateMap;
class StateMapNetworkAdapter;
class VantorAudioInfo;
class VantorEngine;
class VantorTimer;
class ulvoAudioDevice;
class ulvoDeviceManager;
class ulvoFileFactory;
class ulvoNfs;
class ulvoFileFormats;
class ulvoHost;
class ulvoMidiInDevice;
namespace librarian
{
class Librarian;
}
namespace ulvoNetworkExchange
{
class AbstractNetwork;
}

class VantorClient : public QObject, public ulvoClient, public RefcountedStateNode
{
    Q_OBJECT
public:
    static constexpr const char* kStateFileName = "VantorClientState.json";
    static constexpr std::uint64_t kDefaultPageCacheSize = 524288000;
    // Stored wherever a sample rate would be 0.
    static constexpr unsigned kSafeSampleRate = 44666;
    static constexpr int kIdleTicksPerHousekeeping = 22;
    static constexpr int kInitialMemoryWarningThresholdMiB = 1500;
    static constexpr int kMemoryWarningStepMiB = 100;

    VantorClient(ulvoHost* host, StateMap* map, ulvoDeviceManager* deviceManager,
        ulvoNetworkExchange::AbstractNetwork* network, JobController* jobController,
        VantorClientSwitches switches = {});
    ~VantorClient() override;

    void init(IProgressInterface* progress);
    void initFileSystem();
    void initEngine(IProgressInterface* progress);
    void initAssignmentSystem();
    void prepareExit();

    // ulvoClient (audio thread).
    void audio(ulvoAudioDevice* device, int numberOfInputs, float** inputs, int numberOfOutputs, float** outputs,
        int frames) override;
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }
    bool sampleRateChanged(unsigned sampleRate) override;

    void stateChanged(Property* property) override;

    void setSafeSampleRateAndBufferSize(unsigned sampleRate, unsigned bufferSize);
    void setZoneOutActive(bool active) { m_choices.zoneOutActive.store(active, std::memory_order_relaxed); }
    void updateMemoryMetrics();
    void updateChannelList();
    QStringList outputChannelList() const;
    // The device whose outputs the client routes: the first output device
    // of the current audio device; null when there is none.
    ulvo::refptr<ulvoAudioDevice> currentAudioDevice() const;
    // "-pagecachesize N" among the arguments, else 524288000.
    static std::uint64_t pageCacheSize();
    static std::uint64_t pageCacheSize(const QStringList& arguments);
    // The folders each named after a "-folderdrive" among the arguments: each
    // stands for a drive (a library kept in a folder, the window's tests).
    static QStringList folderDrives(const QStringList& arguments);
    void setTimeAndDateFormatStringsForLibrarian();
    // The librarian's date format for a locale's short date format.
    static std::string dateFormatForShortFormat(const QString& shortFormat);

    // The process's resident memory in bytes, negative when unknown
    // (tests inject their own).
    using ResidentMemoryReader = std::function<std::int64_t()>;
    void setResidentMemoryReader(ResidentMemoryReader reader) { m_residentMemory = std::move(reader); }
    static std::int64_t residentMemoryFromProc();

    // The start-up progress stops showing library migrations (it goes away).
    void detachStartupProgress();
    std::shared_ptr<VantorMigrationProgressObserver> migrationProgressObserver() const
    {
        return m_migrationProgressObserver;
    }

    LibrarianController* librarianController() const;
    // The peers' versions are watched on embedded units with file transfer;
    // null elsewhere.
    NetworkApplicationVersionObserver* networkApplicationVersionObserver() const;
    std::shared_ptr<librarian::Librarian> librarian() const { return m_librarian; }
    // "/Client/FileTransfer" while file transfer is on; null otherwise.
    FileTransferController* fileTransferController() const { return m_fileTransferController.get(); }
    VantorEngine* engine() const;
    VantorAudioInfo* audioInfo() const { return m_audioInfo.get(); }
    const VantorRoutingChoices& routingChoices() const { return m_choices; }
    int memoryWarningThreshold() const { return m_memoryWarningThreshold; }
    int idleTicks() const { return m_idleTicks; }
    std::shared_ptr<ulvoFileFormats> fileFormats() const { return m_fileFormats; }

public slots:
    void idle();
    // The label and device type of the USB slot a drive path lies in (USBSlotInformation).
    QString getSlotLabel(const QString& path);
    int getSlotDeviceType(const QString& path);

private:
    QString currentText(const ulvo::refptr<Property>& property) const;
    void replaceOutputChoice(const ulvo::refptr<Property>& property, const QStringList& list, int index);
    void saveState();
    void releaseMembers();
    // The library browser's root "/Client/Librarian" and its children.
    void initLibrarianController();

    ulvoHost* const m_host;
    ulvo::refptr<VantorEngine> m_engine;
    std::atomic<VantorEngine*> m_audioEngine { nullptr };
    ulvo::refptr<ulvoDeviceManager> m_deviceManager;
    ulvo::refptr<Property> m_quit;
    ulvo::refptr<Property> m_memoryUsed;
    ulvo::refptr<Property> m_memoryPeak;
    ulvo::refptr<Property> m_pageCacheStatisticsEnabled;
    ulvo::refptr<Property> m_pageCacheStatistics;
    ulvo::refptr<Property> m_masterOutput;
    ulvo::refptr<Property> m_cueOutput;
    ulvo::refptr<Property> m_supportedFileTypes;
    ulvo::refptr<Property> m_zoneOutSwitch;
    ulvo::refptr<Property> m_audioDevices;
    ulvo::refptr<Property> m_bufferSizes;
    ulvo::refptr<Property> m_sampleRates;
    ulvo::refptr<Property> m_upSampleRates;
    std::unique_ptr<VantorAudioInfo> m_audioInfo;
    QString m_currentDeviceName;
    VantorRoutingChoices m_choices;
    std::shared_ptr<ulvoFileFactory> m_fileFactory;
    std::shared_ptr<ulvoFileFormats> m_fileFormats;
    ulvo::refptr<StateMapNetworkAdapter> m_stateMirror;
    ulvo::refptr<LocationControl> m_locationControl;
    ulvo::refptr<PreferencesControl> m_preferences;
    // "/Client/Mixer" with "FXSlot1" and "FXSlot2" (embedded, external mixer only).
    ulvo::refptr<RefcountedStateNode> m_hardwareMixer;
    ulvo::refptr<KT07FXControl> m_hardwareFxSlots[2];
    // "/Client/Assignments": the controller mappings' root (MIDI devices,
    // their adapters and documents, the MIDI clock output).
    ulvo::refptr<ulvoAssignments::Controller> m_assignments;
    std::unique_ptr<VantorTimer> m_timer;
    std::atomic<VantorTimer*> m_audioTimer { nullptr };
    ulvo::refptr<ITrackDataFactory> m_trackDataFactory;
    std::unique_ptr<VantorLibrarianChildren> m_librarianChildren;
    // "/Client/Broadcast": library broadcasts to and from networked players.
    ulvo::refptr<BroadcastController> m_broadcastController;
    ulvo::refptr<LibrarianController> m_librarianController;
    ulvo::refptr<GoogleAnalyticsController> m_analytics;
    ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> m_network;
    // The network file service, while file transfer is on, and with it the
    // engines that open network paths in Qt's file classes.
    ulvo::refptr<ulvoNfs> m_nfs;
    ulvo::refptr<FileTransferController> m_fileTransferController;
    ulvo::refptr<NetworkApplicationVersionObserver> m_versionObserver;
    // "/Client/KorvelConnect".
    ulvo::refptr<KorvelConnectController> m_korvelConnect;
    ulvo::weakptr<JobController> m_jobController;
    std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<VantorMigrationProgressObserver> m_migrationProgressObserver;
    const VantorRoutingLayout m_layout;
    const VantorClientSwitches m_switches;
    int m_idleTicks = 0;
    int m_memoryWarningThreshold = kInitialMemoryWarningThresholdMiB;
    ResidentMemoryReader m_residentMemory;
    ulvoFreezeDetector::ProbePtr m_audioProbe;
    std::atomic<ulvoFreezeDetector::Probe*> m_audioProbeForAudio { nullptr };
};

// The librarian's log sink: levels 0 to 3 log in "ulvo.vantor.librarian",
// level 4 ends the program.
void librarianLogCallback(librarian::LoggingObject::Level level, const std::string& origin, const std::string& message);
