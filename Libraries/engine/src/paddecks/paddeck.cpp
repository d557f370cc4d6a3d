#include "engine/paddecks/paddeck.h"

#include "engine/deck/loadablefile.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/sync/decksynccontrol.h"
#include "engine/sync/speedslidercontrol.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translatorof.h"

#include <cmath>
#include <utility>

namespace
{

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<TwoStateTranslator> twoState = translatorOf<TwoStateTranslator>(property);
    return twoState && twoState->state();
}

ZqStreamInfo stereo()
{
    ZqStreamInfo info;
    info.inputChannels = 2;
    info.outputChannels = 2;
    return info;
}

} // namespace

PadDeck::PadDeck(ulvo::INode* parent, const std::string& name, StateMap* map, unsigned index, int instanceNumber,
    LocationControl* locations, ulvo::refptr<SpeedSliderControl> speedSlider, PlayNames names,
    const ZqPartFactory* factory)
    : Deck(parent, name, map)
    , m_index(index)
    , m_instance(new ZqVantorInstance(stereo(), instanceNumber, locations, map, factory))
    , m_speedSlider(std::move(speedSlider))
{
    if (!map)
        return;
    // Through the deck's own registration: an inactive pad deck refuses
    // play, clear and load, whoever writes them. A load stats and reads the
    // file, so it is handled on the idle thread whoever writes the path.
    m_play = registerProperty(names.play,
        ActionTriggerTranslator::createInitialState(false, false, names.playOff, names.playOn),
        Observe | AssignableInput);
    if (names.stop) {
        m_stop = registerProperty(names.stop,
            ActionTriggerTranslator::createInitialState(false, false, names.stopOff, names.stopOn),
            Observe | AssignableInput);
    }
    m_playState = registerProperty(names.playState,
        TwoStateTranslator::createInitialState(false, false, names.playOff, names.playOn, false),
        Force | AssignableOutput);
    m_clear = registerProperty("ClearDeck",
        ActionTriggerTranslator::createInitialState(false, false, names.clearOff, names.clearOn),
        Observe | AssignableInput);
    m_loadAll
        = registerProperty("LoadAll", StringTranslator::createInitialState("", true), Observe | Force | NotifyInIdle);
    m_rejected = map->getProperty("/Engine/Deck" + std::to_string(index + 1) + "/RejectedContentFlash");
}

PadDeck::~PadDeck() = default;

bool PadDeck::activeStateChanged(bool active)
{
    // A deck left while it plays stops while its filter still lets the stop through.
    if (!active && isPlaying())
        setPlaying(false);
    return Deck::activeStateChanged(active);
}

void PadDeck::setDeckSyncControl(ulvo::refptr<DeckSyncControl> control)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_syncControl = std::move(control);
}

ulvo::refptr<DeckSyncControl> PadDeck::deckSyncControl() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_syncControl;
}

bool PadDeck::getKeyInfo(int& key, double& value) const
{
    key = 0;
    value = 1.0;
    return false;
}

QString PadDeck::loadedSet() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_loadedSet;
}

double PadDeck::currentTempo() const
{
    return m_instance->beatsPerMinute();
}

void PadDeck::setCurrentTempo(double bpm)
{
    if (std::isfinite(bpm) && bpm > 0.0)
        m_instance->setBeatsPerMinute(bpm);
}

void PadDeck::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_loadAll.get())
        load();
    else if (property == m_stop.get() && isOn(m_stop))
        setPlaying(false);
    else if (property == m_clear.get() && isOn(m_clear))
        clear();
    else if (property == m_play.get() && isOn(m_play))
        togglePlay();
}

void PadDeck::load()
{
    // The translator's text ends at a NUL, so the name checked is the name
    // kept, and a refused name holding a NUL cannot stand in for the same
    // name written again without it.
    const ulvo::refptr<StringTranslator> text = translatorOf<StringTranslator>(m_loadAll);
    const QString path = text ? text->string() : QString();
    if (path.isEmpty())
        return;
    // Peers write the path too: only a regular readable file becomes the set.
    if (!isRegularReadableFile(path)) {
        if (const ulvo::refptr<ActionTriggerTranslator> flash = translatorOf<ActionTriggerTranslator>(m_rejected))
            flash->trigger();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_loadedSet = path;
    }
    m_loaded.store(true, std::memory_order_release);
}

void PadDeck::clear()
{
    setPlaying(false);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_loadedSet.clear();
    }
    m_loaded.store(false, std::memory_order_release);
}

void PadDeck::togglePlay()
{
    // An empty deck has nothing to start; stopping always works.
    const bool play = !isPlaying();
    if (play && !somethingLoaded())
        return;
    setPlaying(play);
}

void PadDeck::setPlaying(bool playing)
{
    const ulvo::refptr<TwoStateTranslator> state = translatorOf<TwoStateTranslator>(m_playState);
    if (!state) {
        m_playing.store(playing, std::memory_order_release);
        return;
    }
    state->toggle(playing);
    // The deck plays as its "PlayState" says: a write the filter of a deck
    // just left drops leaves it as it was. A controller thread's press and
    // main's stop may run here at once; each takes the state over again
    // while it moves, so whichever takes it last takes the final one.
    for (;;) {
        const bool shown = state->state();
        m_playing.store(shown, std::memory_order_release);
        if (state->state() == shown)
            return;
    }
}

DJSamplerControl::DJSamplerControl(unsigned index, LocationControl* locations, ulvo::INode* parent, StateMap* map,
    ulvo::refptr<SpeedSliderControl> speedSlider)
    : PadDeck(parent, "Sampler", map, index, kFirstPadDeckInstance + 2 * static_cast<int>(index), locations,
        std::move(speedSlider), { "GlobalPlay", "GlobalPlayState", "GlobalStop" })
{
}
