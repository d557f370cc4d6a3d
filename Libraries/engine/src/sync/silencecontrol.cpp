#include "engine/sync/silencecontrol.h"

#include "soundengine/framework/zqeffect.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

#include <string>

namespace
{

bool isOn(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* state = qobject_cast<TwoStateTranslator*>(t.get());
    return state && state->state();
}

} // namespace

SilenceControl::SilenceControl(StateMap* map)
{
    if (!map)
        return;
    const unsigned int decks = Configuration::numberOfDecks(map);
    // Its texts are the reverse of the usual pair: off reads "Yes".
    m_silentProperty = map->getProperty("/Engine/Silent");
    if (m_silentProperty)
        (void)m_silentProperty->replace(TwoStateTranslator::createInitialState(true, true, "Yes", "No", false), true);
    for (unsigned int deck = 1; deck <= decks; ++deck) {
        ulvo::refptr<Property> playState = map->getProperty("/Engine/Deck" + std::to_string(deck) + "/PlayState");
        if (playState)
            m_playStates.push_back(std::move(playState));
    }
    m_deckPlaying = std::make_unique<std::atomic<bool>[]>(m_playStates.size());
    for (std::size_t deck = 0; deck < m_playStates.size(); ++deck) {
        m_deckPlaying[deck].store(false);
        m_playStates[deck]->addObserver(this);
        notePlayState(deck);
    }
}

SilenceControl::~SilenceControl()
{
    for (const ulvo::refptr<Property>& playState : m_playStates)
        playState->removeObserver(this);
}

void SilenceControl::stateChanged(Property* property)
{
    for (std::size_t deck = 0; deck < m_playStates.size(); ++deck) {
        if (!property || m_playStates[deck].get() == property)
            notePlayState(deck);
    }
}

void SilenceControl::notePlayState(std::size_t deck)
{
    const bool playing = isOn(m_playStates[deck]);
    if (m_deckPlaying[deck].exchange(playing, std::memory_order_acq_rel) != playing)
        m_playingDecks.fetch_add(playing ? 1 : -1, std::memory_order_acq_rel);
}

void SilenceControl::judge(bool silentSamples, int frames) noexcept
{
    const bool silent = silentSamples && !anyDeckPlaying();
    m_silent.store(silent, std::memory_order_release);
    if (!silent)
        m_silentFrames.store(0, std::memory_order_relaxed);
    else if (frames > 0)
        // Only the audio thread counts: a plain add, no locked instruction.
        m_silentFrames.store(m_silentFrames.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(frames),
            std::memory_order_relaxed);
}

void SilenceControl::audio(float** mainOut, int frames) noexcept
{
    // A playing deck decides at once, without a look at the samples.
    if (anyDeckPlaying()) {
        m_silent.store(false, std::memory_order_release);
        m_silentFrames.store(0, std::memory_order_relaxed);
        return;
    }
    const bool silentSamples = frames <= 0 || !mainOut || !mainOut[0] || !mainOut[1]
        || ZqEffect::outputIsSilent(mainOut, frames, 0, mainOut[0] == mainOut[1] ? 1 : 2, kThreshold);
    judge(silentSamples, frames);
}

void SilenceControl::silentBlock(int frames) noexcept
{
    judge(true, frames);
}

void SilenceControl::idle()
{
    auto* const state = m_silentProperty ? qobject_cast<TwoStateTranslator*>(m_silentProperty->translator().get())
                                         : static_cast<TwoStateTranslator*>(nullptr);
    const bool silent = m_silent.load(std::memory_order_acquire);
    if (state && state->state() != silent)
        state->toggle(silent);
}
