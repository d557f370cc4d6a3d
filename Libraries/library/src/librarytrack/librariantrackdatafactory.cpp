#include "library/librarytrack/librariantrackdatafactory.h"

#include "library/analysislink/analysismanager.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"
#include "library/librarytrack/librariantrackdata.h"

#include "trackdata/readers/wavaudioformatwriter.h"

#include "librarian/database.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

#include "ulvo/pathutils.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace
{

void registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<LibrarianTrackDataConstructionInfo>("LibrarianTrackDataConstructionInfo");
        qRegisterMetaType<TrackDataPromisePointer>("std::shared_ptr<std::promise<ITrackData*>>");
        qRegisterMetaType<TrackDataPromisePointer>("TrackDataPromisePointer");
        return true;
    }();
    (void)registered;
}

void warnAboutFailedMove(int code)
{
    qCWarning(log_library).noquote() << "failed to move track to librarian from database. ErrorCode is: "
            + QString::number(code);
}

} // namespace

QString FileInfoPathLess::key(const QFileInfo& fileInfo)
{
    QString path = fileInfo.canonicalFilePath();
    if (path.size() >= 2)
        return path;
    // Not under this spelling: the file may exist under another one (a name
    // written on another system).
    const std::string absolute = QFile::encodeName(fileInfo.absoluteFilePath()).toStdString();
    const std::string existing = ulvoUtils::path::existingSpelling(absolute);
    if (!existing.empty())
        path = QFileInfo(QFile::decodeName(existing.c_str())).canonicalFilePath();
    return path.size() >= 2 ? path : fileInfo.absoluteFilePath();
}

LibrarianTrackDataFactory::LibrarianTrackDataFactory(std::shared_ptr<librarian::Librarian> librarian,
    std::shared_ptr<ulvoFileFormats> fileFormats, int numberOfAnalyzers, std::pair<double, double> tempoRange,
    LibrarianTrackDataEnums::HistoryHandling historyHandling, QObject* parent)
    : LibrarianTrackDataFactory(std::move(librarian), std::move(fileFormats),
        std::make_shared<AnalysisManager>(numberOfAnalyzers), tempoRange, historyHandling, parent)
{
}

LibrarianTrackDataFactory::LibrarianTrackDataFactory(std::shared_ptr<librarian::Librarian> librarian,
    std::shared_ptr<ulvoFileFormats> fileFormats, std::shared_ptr<AnalysisManager> analysisManager,
    std::pair<double, double> tempoRange, LibrarianTrackDataEnums::HistoryHandling historyHandling, QObject* parent)
    : QObject(parent)
    , ITrackDataFactory(std::move(fileFormats))
    , _analysisManager(std::move(analysisManager))
    , _tempoRange(tempoRange)
    , _librarian(librarian)
    , _historyHandling(historyHandling)
{
    registerMetaTypes();
    LibrarianTrackDataEnums::registerMetaTypes();
    connect(this, &LibrarianTrackDataFactory::createTrackDataDeferred, this,
        &LibrarianTrackDataFactory::onCreateTrackDataDeferred, Qt::QueuedConnection);
}

LibrarianTrackDataFactory::~LibrarianTrackDataFactory() = default;

void LibrarianTrackDataFactory::setLibrarianController(const ulvo::refptr<LibrarianController>& controller)
{
    std::lock_guard<std::mutex> lock(_controllerMutex);
    _librarianController = controller;
}

std::size_t LibrarianTrackDataFactory::cacheSize() const
{
    std::shared_lock<std::shared_mutex> lock(_cacheMutex);
    return _trackDataCache.size();
}

void LibrarianTrackDataFactory::removeInvalidCacheEntries()
{
    std::unique_lock<std::shared_mutex> lock(_cacheMutex);
    // Liveness only: no reference is taken, so the sweep never ends an object.
    for (auto entry = _trackDataCache.begin(); entry != _trackDataCache.end();) {
        if (entry->second.expired())
            entry = _trackDataCache.erase(entry);
        else
            ++entry;
    }
}

ulvo::refptr<ITrackData> LibrarianTrackDataFactory::findTrackDataInCache(const QFileInfo& fileInfo)
{
    const auto entry = _trackDataCache.find(FileInfoPathLess::key(fileInfo));
    if (entry == _trackDataCache.end())
        return nullptr;
    ulvo::refptr<ITrackData> trackData = entry->second.lock();
    if (!trackData)
        return nullptr;
    // A file no library knows has no record to lose: it stays shared.
    if (trackData->isTrackValid() || trackData->trackID() < 0)
        return trackData;
    _trackDataCache.erase(entry);
    return nullptr;
}

ulvo::refptr<ITrackData> LibrarianTrackDataFactory::getTrackData(const QString& path)
{
    // Lookups pass over dead entries, so the sweep only bounds the memory:
    // its cost is spread over several calls once the cache is large.
    const std::size_t calls = _callsSinceSweep.fetch_add(1, std::memory_order_relaxed) + 1;
    if (calls >= std::max<std::size_t>(kSweepEveryCalls, cacheSize() / kSweepShare)) {
        _callsSinceSweep.store(0, std::memory_order_relaxed);
        removeInvalidCacheEntries();
    }
    const QFileInfo fileInfo(path);
    {
        std::unique_lock<std::shared_mutex> lock(_cacheMutex);
        if (ulvo::refptr<ITrackData> cached = findTrackDataInCache(fileInfo))
            return cached;
    }

    const std::string libraryPath = path.toStdString();
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!librarian)
        return nullptr;

    LibrarianTrackDataConstructionInfo info;
    info.track = findTrack(*librarian, libraryPath);
    info.librarian = librarian;
    info.filePath = path;
    info.analysisManager = _analysisManager.get();
    info.fileFormats = fileFormats();
    info.tempoRange = _tempoRange;
    {
        std::lock_guard<std::mutex> lock(_controllerMutex);
        info.librarianController = _librarianController;
    }
    info.historyHandling = _historyHandling;
    ulvo::refptr<ITrackData> made = createTrackData(info);

    std::unique_lock<std::shared_mutex> lock(_cacheMutex);
    if (ulvo::refptr<ITrackData> cached = findTrackDataInCache(fileInfo)) {
        lock.unlock();
        return cached;
    }
    _trackDataCache[FileInfoPathLess::key(fileInfo)] = made;
    return made;
}

std::shared_ptr<librarian::Track> LibrarianTrackDataFactory::findTrack(
    librarian::Librarian& librarian, const std::string& path) const
{
    using librarian::Track;
    if (const std::shared_ptr<Track> track = librarian.findTrackByPath(path))
        return Track::createCopyAndRegisterAsListener(*track);

    const std::pair<std::shared_ptr<Track> (librarian::Librarian::*)(const std::filesystem::path&) const,
        librarian::EDatabaseType>
        mirrors[] = {
            { &librarian::Librarian::findTrackByPathInITunesDatabase, librarian::ITunesDatabase },
            { &librarian::Librarian::findTrackByPathInTraktorDatabase, librarian::TraktorDatabase },
            { &librarian::Librarian::findTrackByPathInRekordBoxDatabase, librarian::RekordBoxDatabase },
            { &librarian::Librarian::findTrackByPathInSeratoDatabase, librarian::SeratoDatabase },
        };
    for (const auto& [find, mirror] : mirrors) {
        if (const std::shared_ptr<Track> track = (librarian.*find)(path))
            return moveMirrorTrack(librarian, Track::createCopyAndRegisterAsListener(*track), mirror);
    }

    if (const std::shared_ptr<Track> track = librarian.findTrackByPathInFilesystemDatabase(path)) {
        std::shared_ptr<Track> copy = Track::createCopyAndRegisterAsListener(*track);
        const librarian::EErrorCode code = librarian.moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(copy, *copy);
        if (code != librarian::Ok)
            warnAboutFailedMove(code);
        return copy;
    }
    return nullptr;
}

std::shared_ptr<librarian::Track> LibrarianTrackDataFactory::moveMirrorTrack(
    librarian::Librarian& librarian, std::shared_ptr<librarian::Track> track, librarian::EDatabaseType mirror) const
{
    if (track->_isExternalTrack.getValue()) {
        if (std::shared_ptr<librarian::Track> referenced = track->getReferencedTrack(librarian))
            track = std::move(referenced);
    }
    if (track->isImported()
        || QString::fromStdString(track->getAbsoluteFilePath())
               .startsWith(QString::fromStdString(librarian::Librarian::kNetworkProtocol))) {
        return track;
    }
    if (librarian.moveTrackFromDatabaseToLibrarianAndReturnMovedTrack(track, *track) != librarian::Ok)
        return track;
    // The reference goes back into the mirror the track came from only.
    librarian::EErrorCode code = librarian::Ok;
    switch (mirror) {
    case librarian::ITunesDatabase:
        code = librarian.copyOrUpdateTrackReferenceToITunesDatabase(*track);
        break;
    case librarian::TraktorDatabase:
        code = librarian.copyOrUpdateTrackReferenceToTraktorDatabase(*track);
        break;
    case librarian::RekordBoxDatabase:
        code = librarian.copyOrUpdateTrackReferenceToRekordBoxDatabase(*track);
        break;
    case librarian::SeratoDatabase:
        code = librarian.copyOrUpdateTrackReferenceToSeratoDatabase(*track);
        break;
    default:
        break;
    }
    if (code != librarian::Ok)
        warnAboutFailedMove(code);
    return track;
}

ulvo::refptr<ITrackData> LibrarianTrackDataFactory::createTrackData(const LibrarianTrackDataConstructionInfo& info)
{
    ulvo::refptr<LibrarianTrackData> trackData(new LibrarianTrackData(info.track, info.librarian, info.filePath,
        info.analysisManager, info.fileFormats, info.tempoRange, info.librarianController, info.historyHandling));
    // Rendered loops are WAV files of their own.
    trackData->setRenderWriterFactory([] { return std::make_unique<WavAudioFormatWriter>(); });
    return ulvo::refptr<ITrackData>(trackData.get());
}

void LibrarianTrackDataFactory::onCreateTrackDataDeferred(
    LibrarianTrackDataConstructionInfo info, TrackDataPromisePointer promise)
{
    auto* trackData = new LibrarianTrackData(info.track, info.librarian, info.filePath, info.analysisManager,
        info.fileFormats, info.tempoRange, info.librarianController, info.historyHandling);
    trackData->setRenderWriterFactory([] { return std::make_unique<WavAudioFormatWriter>(); });
    // A promise without state or one already kept cannot take it: the new
    // object is released here instead of escaping the event loop as an
    // exception.
    try {
        if (!promise)
            throw std::future_error(std::future_errc::no_state);
        promise->set_value(trackData);
    } catch (const std::future_error& error) {
        qCWarning(log_library) << "track data made for" << info.filePath << "not handed over:" << error.what();
        const ulvo::refptr<ITrackData> released(trackData);
    }
}

bool LibrarianTrackDataFactory::saveCacheEntries()
{
    std::vector<ulvo::refptr<LibrarianTrackData>> live;
    {
        std::shared_lock<std::shared_mutex> lock(_cacheMutex);
        for (const auto& entry : _trackDataCache) {
            if (ulvo::refptr<ITrackData> trackData = entry.second.lock())
                if (auto* libraryTrackData = dynamic_cast<LibrarianTrackData*>(trackData.get()))
                    live.emplace_back(libraryTrackData);
        }
    }
    bool saved = true;
    for (const ulvo::refptr<LibrarianTrackData>& trackData : live)
        saved = trackData->updatePerformanceData() && saved;
    return saved;
}
