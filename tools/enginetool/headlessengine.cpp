#include "headlessengine.h"

#include "library/track/filetrackdata.h"
#include "library/track/griddedfiletrackdata.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "trackdata/readers/fileformats.h"

namespace enginetool
{

namespace
{

// Track data read straight from the files (the tools have no library), so
// that a deck loads what "LoadToDeck" names.
class FileTrackDataFactory : public ITrackDataFactory
{
public:
    FileTrackDataFactory(const std::shared_ptr<ulvoFileFormats>& formats, double gridBpm)
        : ITrackDataFactory(formats)
        , m_formats(formats)
        , m_gridBpm(gridBpm)
    {
    }
    ulvo::refptr<ITrackData> getTrackData(const QString& path) override
    {
        if (m_gridBpm > 0.0)
            return ulvo::refptr<ITrackData>(new GriddedFileTrackData(path, m_formats, m_gridBpm));
        return ulvo::refptr<ITrackData>(new FileTrackData(path, m_formats));
    }
    bool saveCacheEntries() override { return true; }

private:
    const std::shared_ptr<ulvoFileFormats> m_formats;
    const double m_gridBpm;
};

} // namespace

ulvo::refptr<ITrackDataFactory> fileTrackData(const std::shared_ptr<ulvoFileFormats>& formats, double gridBpm)
{
    return ulvo::refptr<ITrackDataFactory>(new FileTrackDataFactory(formats, gridBpm));
}

HeadlessEngine::HeadlessEngine(const EngineSettings& s)
    : EngineHost(s.config, s.userData)
    , trackData(s.trackData ? s.trackData(*preferences) : fileTrackData(std::make_shared<ulvoFileFormats>(), s.gridBpm))
    , m_decks(s.decks)
{
    map->registerProperty("/Configuration/NumberOfDecks",
        StringTranslator::createInitialState(std::to_string(s.decks).c_str(), false), true);
    map->registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
    // The audio types the client reads, which a deck loading a file checks.
    map->registerProperty("/Client/SupportedFileTypes",
        StringListTranslator::createInitialState(0, 0, ulvoFileFormats::supportedReadExtensions(), 0, false), true);
    for (const auto& [path, text] : s.configuration)
        map->registerProperty(path, StringTranslator::createInitialState(text.toUtf8().constData(), false), true);
    if (s.prepareState)
        s.prepareState(map.get());
    timer = std::make_unique<VantorTimer>(map.get());
    // Blocks are rendered as fast as they come, not at the audio pace.
    timer->setHostClockIncluded(false);
    // The decks prime their stretchers' restarts on the primer's thread, as
    // in the program.
    timer->stretchPrimer()->start();
    engine = makeEngine(timer.get());
    engine->initEngine(nullptr, trackData.get(), nullptr, nullptr);
    // The caller runs the idle cycle itself, between blocks.
    engine->stopIdleTimer();
    info.setSampleRate(static_cast<std::uint32_t>(s.rate));
    info.setBufferSize(static_cast<std::uint32_t>(std::min(s.block, kMaxChunk)));
    engine->setAudioInfo(&info);
}

HeadlessEngine::~HeadlessEngine()
{
    engine->prepareExit();
    engine->setAudioInfo(nullptr);
    engine->cleanForDestruction(true);
}

} // namespace enginetool
