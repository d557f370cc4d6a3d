#include "engine/deck/trackdeckbinding.h"

#include "engine/timer/vantortimer.h"

#include "library/track/itrackdata.h"
#include "state/files/configuration.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/lockfreeringbuffertranslator.h"

#include <QLoggingCategory>

#include <stdexcept>
#include <string>

namespace
{
Q_LOGGING_CATEGORY(lcTrackDeckBinding, "ulvo.vantor.engine.trackdeck")

// The two ring properties of one deck, looked up once; their rings are read
// through the translators on every idle step, since a property registered or
// restored later brings its own.
class StatePositionRings : public TrackDeckPositionRings
{
public:
    StatePositionRings(ulvo::refptr<StateMap> map, EDeck deck)
        : m_map(std::move(map))
        , m_sample(m_map->getProperty(deckPath(deck, "SamplePosition")))
        , m_midi(m_map->getProperty(deckPath(deck, "MidiSamplePosition")))
    {
    }

    ulvo::refptr<LockFreeRingBuffer> sampleRing() const override { return ringOf(m_sample); }
    ulvo::refptr<LockFreeRingBuffer> midiRing() const override { return ringOf(m_midi); }
    void sampleRecordsWritten() override
    {
        const ulvo::refptr<Translator> translator = m_sample ? m_sample->translator() : nullptr;
        if (auto* ring = qobject_cast<LockFreeRingBufferTranslator*>(translator.get()))
            ring->signalObservers();
    }

private:
    static std::string deckPath(EDeck deck, const char* leaf)
    {
        return "/Private/Deck" + std::to_string(deck + 1) + "/" + leaf;
    }
    // The ring of a property whose translator is a ring translator.
    static ulvo::refptr<LockFreeRingBuffer> ringOf(const ulvo::refptr<Property>& property)
    {
        const ulvo::refptr<Translator> translator = property ? property->translator() : nullptr;
        auto* ring = qobject_cast<LockFreeRingBufferTranslator*>(translator.get());
        return ring ? ring->buffer() : ulvo::refptr<LockFreeRingBuffer>();
    }

    const ulvo::refptr<StateMap> m_map;
    const ulvo::refptr<Property> m_sample;
    const ulvo::refptr<Property> m_midi;
};

} // namespace

ulvo::refptr<TrackDeck> makeTrackDeck(EDeck deck, TrackDeckControlInjection* injection, ulvo::refptr<StateMap> map,
    VantorTimer* timer, unsigned int numberOfDecks, TrackDeckSettings settings)
{
    settings.ulvoDj = map ? Configuration::isULVODJ(map.get()) : false;
    std::unique_ptr<TrackDeckPositionRings> rings;
    if (map)
        rings = std::make_unique<StatePositionRings>(std::move(map), deck);
    return ulvo::refptr<TrackDeck>(new TrackDeck(deck, injection, std::move(rings), timer, numberOfDecks, settings));
}

bool loadTrackFile(TrackDeck& deck, ulvo::refptr<ITrackData> track)
{
    if (!track)
        throw std::runtime_error("There is a dedicated Function for this by now");
    std::shared_ptr<ulvoAudioFormatReader> fileReader;
    try {
        fileReader = track->newReader(false);
    } catch (const std::runtime_error& error) {
        // A track whose file never opened has no reader to copy.
        qCWarning(lcTrackDeckBinding).noquote() << "No audio to load from" << track->path() << ":" << error.what();
        return false;
    }
    TrackDeckLoad load;
    load.beatGrid = track->beatGrid();
    load.cues = track->cueData();
    load.canBeSynchronized = track->canBeSynchronized();
    load.name = track->path();
    load.track = std::move(track);
    return deck.loadStreamed(std::move(fileReader), std::move(load));
}
