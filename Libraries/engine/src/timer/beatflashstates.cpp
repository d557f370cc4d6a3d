#include "engine/timer/beatflashstates.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace
{

template <class T> T* translatorOf(Property* property, ulvo::refptr<Translator>& keep)
{
    keep = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(keep.get());
}

QString deckPath(unsigned deck, const char* rest)
{
    return QStringLiteral("/Engine/Deck%1/").arg(deck + 1) + QLatin1String(rest);
}

} // namespace

BeatFlashStates::Proxy::Proxy(int index, BeatFlashStates* states)
    : m_index(index)
    , m_states(states)
{
}

bool BeatFlashStates::Proxy::getState() const
{
    const ulvo::refptr<BeatFlashStates> states = m_states.lock();
    return states ? states->toggleState(m_index) : true;
}

BeatFlashStates::BeatFlashStates(StateMap* map, unsigned decks)
    : m_deckCount(decks)
    , m_decks(new Deck[decks])
{
    for (unsigned i = 0; i < m_deckCount; ++i) {
        Deck& deck = m_decks[i];
        deck.tempoProperty = map->getProperty(deckPath(i, "CurrentBPM").toStdString());
        deck.playProperty = map->getProperty(deckPath(i, "Track/PlayPauseLEDState").toStdString());
        deck.flashProperty = map->getProperty(deckPath(i, "Track/ButtonFlashState").toStdString());
        deck.analysedProperty = map->getProperty(deckPath(i, "Track/SongAnalyzed").toStdString());
        m_proxies.push_back(std::make_unique<Proxy>(static_cast<int>(i), this));
    }
    m_masterTempoProperty = map->getProperty("/Engine/Master/MasterTempo");
    m_masterPhaseProperty = map->getProperty("/Engine/Master/MasterPhase");
    m_globalFlashProperty = map->getProperty("/Engine/Master/GlobalButtonFlashState");
    m_globalFastFlashProperty = map->getProperty("/Engine/Master/GlobalButtonFlashStateFast");
    m_proxies.push_back(std::make_unique<Proxy>(static_cast<int>(m_deckCount), this));

    // Observing tells at once of the states already there, so every
    // property is in place first.
    for (unsigned i = 0; i < m_deckCount; ++i) {
        m_decks[i].tempoProperty->addObserver(this);
        m_decks[i].playProperty->addObserver(this);
        m_decks[i].analysedProperty->addObserver(this);
    }
    m_masterTempoProperty->addObserver(this);
    m_masterPhaseProperty->addObserver(this);
    const State initial = TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
    m_globalFlashProperty->replace(initial, true);
    m_globalFastFlashProperty->replace(initial, true);
}

BeatFlashStates::~BeatFlashStates() = default;

void BeatFlashStates::stateChanged(Property* property)
{
    ulvo::refptr<Translator> keep;
    if (property == m_masterTempoProperty.get()) {
        if (auto* t = translatorOf<NormalizedFloatTranslator>(property, keep); t && std::isfinite(t->unnormalized()))
            m_masterTempo.store(t->unnormalized(), std::memory_order_relaxed);
        return;
    }
    if (property == m_masterPhaseProperty.get()) {
        if (auto* t = translatorOf<StringListTranslator>(property, keep))
            m_masterPhase.store(static_cast<unsigned>(std::max(0, t->currentIdx())), std::memory_order_relaxed);
        return;
    }
    for (unsigned i = 0; i < m_deckCount; ++i) {
        Deck& deck = m_decks[i];
        if (property == deck.tempoProperty.get()) {
            if (auto* t = translatorOf<NormalizedFloatTranslator>(property, keep);
                t && std::isfinite(t->unnormalized()))
                deck.tempo.store(t->unnormalized(), std::memory_order_relaxed);
        } else if (property == deck.playProperty.get()) {
            if (auto* t = translatorOf<TwoStateTranslator>(property, keep))
                deck.playing.store(t->value() > 0.5f, std::memory_order_relaxed);
        } else if (property == deck.analysedProperty.get()) {
            if (auto* t = translatorOf<TwoStateTranslator>(property, keep))
                deck.analysed.store(t->state(), std::memory_order_relaxed);
        } else {
            continue;
        }
        return;
    }
}

void BeatFlashStates::onBeatChanged(unsigned deck, double beat) noexcept
{
    if (deck >= m_deckCount)
        return;
    m_decks[deck].barPhase.store(static_cast<float>(std::fmod(beat * 0.25, 1.0)), std::memory_order_relaxed);
}

bool BeatFlashStates::toggleState(int index) const noexcept
{
    const int n = static_cast<int>(m_deckCount);
    const double global = m_globalBeatCounter.load(std::memory_order_relaxed);
    if (index >= 0 && index < n) {
        const Deck& deck = m_decks[static_cast<unsigned>(index)];
        if (deck.playing.load(std::memory_order_relaxed))
            return std::fmod(static_cast<double>(deck.barPhase.load(std::memory_order_relaxed)) * 4.0, 1.0) <= 0.5;
        return std::fmod(static_cast<double>(deck.beatCounter.load(std::memory_order_relaxed)), 1.0) <= 0.5;
    }
    if (index == n) {
        const unsigned phase = m_masterPhase.load(std::memory_order_relaxed);
        if (phase != 0)
            return (phase & 1u) != 0;
        return std::fmod(global, 1.0) > 0.5;
    }
    return std::fmod(global, 0.5) > 0.25;
}

bool BeatFlashStates::deckFlash(unsigned deck) const noexcept
{
    return deck < m_deckCount && m_decks[deck].flash.load(std::memory_order_relaxed);
}

void BeatFlashStates::advance(double seconds) noexcept
{
    const double minutes = seconds / 60.0;
    const int n = static_cast<int>(m_deckCount);
    for (int i = 0; i < n; ++i) {
        Deck& deck = m_decks[static_cast<unsigned>(i)];
        if (!deck.playing.load(std::memory_order_relaxed)) {
            const double counter = static_cast<double>(deck.beatCounter.load(std::memory_order_relaxed))
                + deck.tempo.load(std::memory_order_relaxed) * minutes;
            deck.beatCounter.store(static_cast<float>(counter), std::memory_order_relaxed);
        }
        const bool own = deck.analysed.load(std::memory_order_relaxed);
        deck.flash.store(toggleState(own ? i : n), std::memory_order_relaxed);
    }
    const double global = static_cast<double>(m_globalBeatCounter.load(std::memory_order_relaxed))
        + minutes * m_masterTempo.load(std::memory_order_relaxed);
    m_globalBeatCounter.store(static_cast<float>(global), std::memory_order_relaxed);
    m_globalFlash.store(toggleState(n), std::memory_order_relaxed);
    m_globalFastFlash.store(toggleState(n + 1), std::memory_order_relaxed);
}

void BeatFlashStates::write(const ulvo::refptr<Property>& property, bool value)
{
    ulvo::refptr<Translator> keep;
    // A deck's property waits for its deck control to give it a translator.
    if (auto* t = translatorOf<TwoStateTranslator>(property.get(), keep); t && t->state() != value)
        t->toggle(value);
}

void BeatFlashStates::idle()
{
    for (unsigned i = 0; i < m_deckCount; ++i)
        write(m_decks[i].flashProperty, m_decks[i].flash.load(std::memory_order_relaxed));
    write(m_globalFlashProperty, globalFlash());
    write(m_globalFastFlashProperty, globalFastFlash());
}

BeatFlashStates::Proxy* BeatFlashStates::proxyFor(const QString& path, int deck) const
{
    Proxy* const engine = m_proxies.back().get();
    if (path.isEmpty() || m_deckCount == 0)
        return engine;
    for (unsigned k = 1; k <= m_deckCount; ++k) {
        // The trailing slash keeps "Deck1" from matching "Deck10" and up.
        const QString name = QStringLiteral("Deck%1/").arg(k);
        if (path.indexOf(name + QLatin1String("Sampler")) > 0)
            return engine;
        if (path.indexOf(name) > 0) {
            if (deck >= 0 && deck < static_cast<int>(m_deckCount))
                return m_proxies[static_cast<unsigned>(deck)].get();
            return m_proxies[k - 1].get();
        }
    }
    return engine;
}
