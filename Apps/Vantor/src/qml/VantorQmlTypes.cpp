#include "VantorQmlTypes.h"

#include "QmlMidiDeviceObject.h"
#include "VantorHasSubDirTester.h"
#include "library/librarycontrol/devicemodel.h"

#include "devices/FileBrowserController.h"
#include "devices/FolderModel.h"
#include "devices/ulvodevicehotplugger.h"

#include "gui/VantorWindowHandler.h"
#include "lists/FilterBoxController.h"
#include "lists/ListsController.h"
#include "lists/PreparelistController.h"
#include "waveform/DrumPatternRenderer.h"
#include "waveform/RiserCurveItem.h"
#include "waveform/TrackRenderer.h"
#include "waveform/WaveFormItem.h"
#include "waveform/WaveFormPositionItem.h"
#include "waveform/WaveFormSubItem.h"
#include "waveform/WaveFormZoomItem.h"
#include "waveform/WaveformOverviewItem.h"

#include "playback/deck/edeck.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "engine/deck/trackloadsource.h"
#include "engine/mixer/recordingviewstatecontroller.h"
#include "engine/mixer/zoneplayercontroller.h"

#include "export/zvx7000controller.h"
#include "engine/network/beatinfosender.h"
#include "foreign/itunescontroller.h"
#include "foreign/rekordboxcontroller.h"
#include "foreign/rekordboximportjobcontroller.h"
#include "foreign/seratocontroller.h"
#include "foreign/traktorcontroller.h"
#include "libjobs/metadataupdatejob.h"

#include "library/analysis/analysisqueue.h"
#include "library/libraryaccess/librarianpointers.h"
#include "library/libraryaccess/listinformation.h"
#include "library/libraryaccess/listsmodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/models/abstractcollectioncontroller.h"
#include "library/models/abstractcollectionmodel.h"
#include "library/models/abstractdatabasemodelcallbackdata.h"
#include "library/models/insertlistoptions.h"
#include "library/models/modeltypes.h"
#include "library/track/itrackdata.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/listtype.h"
#include "librarian/tracks/trackcolumn.h"

#include "network/discovery/discoverer.h"
#include "network/exchange/hostmodel.h"
#include "network/exchange/network.h"
#include "network/nfs/ulvonfs.h"
#include "network/player/networkapplicationversionobserver.h"
#include "network/player/remotedeckpickercontext.h"

#include "state/bindings/statemapqml.h"
#include "state/translators/zirlanetranslator.h"

#include "ulvo/quitreasons.h"

#include <QItemSelectionModel>
#include <QMap>
#include <QVector>
#include <QtQml>

#include <ThreadWeaver/JobInterface>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kUri = "Vantor";
constexpr int kMajor = 1;
constexpr int kMinor = 0;

template <typename T> void creatable(const char* name)
{
    qmlRegisterType<T>(kUri, kMajor, kMinor, name);
}

// Named and handed over by native code; QML cannot make one.
template <typename T> void uncreatable(const char* name, const char* reason = "")
{
    qmlRegisterUncreatableType<T>(kUri, kMajor, kMinor, name, QString::fromLatin1(reason));
}

template <typename T> void pureVirtual(const char* name)
{
    uncreatable<T>(name, (QByteArray(name) + " can't be created as it's a pure virtual class!").constData());
}

} // namespace

void patchQuick()
{
    stateMapPatchQml();

    qRegisterMetaType<QuitReasons::Reason>("QuitReasons");
    qmlRegisterUncreatableMetaObject(
        QuitReasons::staticMetaObject, kUri, kMajor, kMinor, "QuitReasons", QStringLiteral("Can't create an enum."));

    creatable<WaveFormItem>("WaveFormItem");
    creatable<WaveFormPositionItem>("WaveFormPosition");
    creatable<WaveFormZoomItem>("WaveFormZoom");
    creatable<WaveFormSubItem>("WaveFormSubItem");
    creatable<RiserCurveItem>("RiserCurve");
    creatable<WaveformOverviewItem>("WaveformOverviewView");
    pureVirtual<ITrackData>("ITrackData");
    pureVirtual<Step>("Step");
    pureVirtual<QAbstractItemModel>("QAbstractItemModel");
    uncreatable<VantorWindowHandler>("VantorWindowHandler");
    uncreatable<TrackRenderer>("TrackRenderer");
    uncreatable<DrumPatternRenderer>("DrumPatternRenderer");
    // HierarchyFilterModel and HumanizedSortModel (once per process).
    registerModelQmlTypes();
    creatable<FolderModel>("FolderModel");
    uncreatable<LibrarianCollectionModel>("LibrarianCollectionModel");
    pureVirtual<QItemSelectionModel>("QItemSelectionModel");
    uncreatable<DeviceModel>("DeviceModel");
    // The skin reads its DeviceType and FileSystemBit values.
    uncreatable<ulvoDeviceHotPlugger>("HotPlugger");
    uncreatable<LibrarianCollectionController>("LibrarianCollectionController");
    uncreatable<PreparelistController>("PreparelistController");
    uncreatable<LibrarianController>("LibrarianController");
    uncreatable<FileBrowserController>("FileBrowserController");
    uncreatable<RekordBoxImportJobController>("RekordBoxImportJobController");
    uncreatable<ListsController>("ListsController");
    uncreatable<ListsModel>("ListsModel");
    uncreatable<ITunesController>("ITunesController");
    uncreatable<SeratoController>("SeratoController");
    uncreatable<TraktorController>("TraktorController");
    uncreatable<RekordBoxController>("RekordBoxController");
    uncreatable<ZonePlayerController>("ZoneOutController");
    uncreatable<DevicesController>("DevicesController");
    uncreatable<FilterBoxController>("FilterBoxController");
    uncreatable<TrackDeckControlLoadWorker>("TrackDeckControlLoadWorker");
    uncreatable<InsertListOptions>("InsertListOptions");
    uncreatable<RemoteDeckPickerContext>("RemoteDeckPickerContext");
    uncreatable<TrackLoadSource>("TrackLoadSource");
    uncreatable<JobController>("JobController");
    uncreatable<Zvx7000Controller>("Zvx7000Controller");
    uncreatable<AbstractCollectionController>("AbstractCollectionController");
    uncreatable<AbstractCollectionModel>("AbstractCollectionModel");
    uncreatable<NetworkApplicationVersionObserver>("NetworkApplicationVersionObserver");
    creatable<QmlMidiDeviceObject>("QmlMidiDeviceObject");
    creatable<QmlMidiDeviceObjectObserver>("QmlMidiDeviceObjectObserver");
    creatable<ulvoNetworkExchange::HostModel>("HostModel");

    ulvoDiscoverer::registerMetaTypes();
    ulvoNetworkExchange::registerMetaTypes();
    // "ulvo::refptr<BeatInfoHost>": the beat-info sender's queued signals.
    NetworkService::registerMetaTypes();

    qRegisterMetaType<std::shared_ptr<DirectAccessSource>>("std::shared_ptr<DirectAccessSource>");
    qRegisterMetaType<ZonePlayerControllerLoadResult>("ZonePlayerControllerLoadResult");
    // Roles and sort orders travel through the settings store: with stream operators.
    registerModelMetaTypes();
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<int64_t>("int64_t");
    qRegisterMetaType<QVector<float>>();
    qRegisterMetaType<QVector<int>>();
    qRegisterMetaType<QMap<int, QVariant>>("QMap<int, QVariant>");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<QVector<int64_t>>("QVector<int64_t>");
    qRegisterMetaType<QVector<unsigned char>>("QVector<unsigned char>");
    qRegisterMetaType<QMap<int, QVariant>>("ItemDataMap");
    qRegisterMetaType<EDeck>("EDeck");
    qRegisterMetaType<ulvo::refptr<ulvoNfsDirectory>>("ulvo::refptr<ulvoNfsDirectory>");
    if (!QMetaType::type("AnalysisQueue::Action"))
        qRegisterMetaType<AnalysisQueue::Action>("AnalysisQueue::Action");
    qRegisterMetaType<std::vector<LibrarianDevicePointer>>("std::vector<boost::shared_ptr<librarian::Device>>");
    qRegisterMetaType<ulvo::refptr<ITrackData>>("ulvo::refptr<ITrackData>");
    qRegisterMetaType<ulvo::refptr<LibrarianController>>("ulvo::refptr<LibrarianController>");
    qRegisterMetaType<LibrarianListPointer>("boost::shared_ptr<librarian::List>");
    qRegisterMetaType<librarian::EListType>("librarian::EListType");
    qRegisterMetaType<librarian::ETrackColumn>("librarian::ETrackColumn");
    qRegisterMetaType<librarian::EDatabaseType>("librarian::EDatabaseType");
    qRegisterMetaType<AbstractDatabaseModelCallbackData>("AbstractDatabaseModelCallbackData");
    qRegisterMetaType<ListInformation>("ListInformation");
    qRegisterMetaType<PlaylistInformation>("PlaylistInformation");
    qRegisterMetaType<PlaylistRenamingInformation>("PlaylistRenamingInformation");
    // The job queue's shared job handle.
    qRegisterMetaType<ThreadWeaver::JobPointer>("boost::shared_ptr<JobInterface>");

    creatable<VantorHasSubDirTester>("VantorHasSubDirTester");
    qRegisterMetaType<VantorHasSubDirTester::Result>("VantorHasSubDirTester::Result");
    uncreatable<RecordingViewStateController>("RecordingViewStateController");
    qRegisterMetaType<ThreadWeaver::JobInterface*>("ThreadWeaver::JobInterface*");
}

void registerLibrarianTypes()
{
    qRegisterMetaType<LibrarianTrackPointer>("LibrarianTrackPointer");
    qRegisterMetaType<LibrarianPerformanceDataPointer>("LibrarianPerformanceDataPointer");
    qRegisterMetaType<LibrarianTrackCollectionPointer>("LibrarianTrackCollectionPointer");
    qRegisterMetaType<librarian::ETrackCollectionType>("librarian::ETrackCollectionType");
    qRegisterMetaType<LibrarianDatabaseConnectionInterfacePointer>("LibrarianDatabaseConnectionInterfacePointer");
    qRegisterMetaType<LibrarianListPointer>("LibrarianListPointer");
    qRegisterMetaType<LibrarianDevicePointer>("LibrarianDevicePointer");
    qRegisterMetaType<std::vector<int64_t>>("VectorUniversalIds");
    qRegisterMetaType<std::vector<std::pair<librarian::ETrackColumn, librarian::EOrder>>>(
        "librarian::TrackCollection::Sorting");
    qRegisterMetaType<ulvo::refptr<RekordBoxImportJobController>>("RekordBoxImportJobControllerPtr");
    qRegisterMetaType<ulvo::refptr<ListsController>>("ListsControllerPtr");
    qRegisterMetaType<MetaDataUpdateJob::Target>("MetaDataUpdateJob::Track");
}
