#include "engine/mixer/zoneplayercontroller.h"

#include "engine/deck/source/directaccesssource.h"
#include "engine/deck/trackdeckcontrolloadworker.h"

#include "network/nfs/ulvonfs.h"

#include "trackdata/readers/fileformats.h"

#include <exception>

ZonePlayerControllerLoadResult ZonePlayerController::loadTrackAsynchonously(const QString& path,
    const std::shared_ptr<ulvoFileFormats>& fileFormats, std::uint64_t generation,
    const NetworkFileSize& networkFileSize)
{
    ZonePlayerControllerLoadResult result;
    result.path = path;
    result.generation = generation;
    try {
        // The deck's rule for network files; a local file no reader opens
        // loads as an empty source.
        if (ulvoNfs::isNetworkPath(path)
            && TrackDeckControlLoadWorker::isLoadingPermitted(
                   path, networkFileSize ? networkFileSize : &TrackDeckControlLoadWorker::openedNetworkFileSize)
                != TrackDeckControlLoadWorker::PreparationError::SUCCESS)
            return result;
        std::shared_ptr<ulvoAudioFormatReader> reader
            = fileFormats ? std::shared_ptr<ulvoAudioFormatReader>(fileFormats->createAudioReaderFor(path)) : nullptr;
        result.source = std::make_shared<DirectAccessSource>(
            std::move(reader), false, fileFormats ? fileFormats->fileFactory() : nullptr);
        result.loaded = true;
    } catch (const std::exception&) {
        result.source.reset();
        result.loaded = false;
    } catch (...) {
        result.source.reset();
        result.loaded = false;
    }
    return result;
}
