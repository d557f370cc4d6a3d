#include "engine/sync/keysynccontrol.h"

#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/paddecks/zqvantorinstance.h"
#include "engine/sync/synccontrol.h"

#include "state/files/configuration.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace
{
ulvo::refptr<StringListTranslator> listOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return ulvo::refptr<StringListTranslator>(qobject_cast<StringListTranslator*>(translator.get()));
}

void setIndex(const ulvo::refptr<Property>& property, int index)
{
    if (const ulvo::refptr<StringListTranslator> list = listOf(property)) {
        if (list->currentIdx() != index)
            list->setCurrentIdx(index);
    }
}

ZqVantorInstance* riser(const ulvo::refptr<MixerControl>& mixer, int index)
{
    const MainChannelControl* main = mixer ? mixer->mainChannel() : nullptr;
    return main ? main->riserZqInstance(index) : nullptr;
}
} // namespace

KeySyncControl::KeySyncControl(ulvo::refptr<SyncControl> syncRoot, ulvo::refptr<StateMap> map,
    ulvo::refptr<MixerControl> mixer, const std::vector<ulvo::refptr<SyncDeck>>&)
    : RefcountedStateNode(syncRoot.get(), "KeySync", map.get(), false)
    , m_map(std::move(map))
    , m_syncRoot(syncRoot)
    , m_firstRiser(riser(mixer, 0))
    , m_secondRiser(riser(mixer, 1))
    , m_deckCount(syncRoot ? syncRoot->deckCount() : 0)
{
    if (!m_map)
        return;
    m_pManual = registerProperty("ManualKeyMasterDeck",
        StringListTranslator::createInitialStateCStr(
            0, 0, { "Auto", "Deck 1", "Deck 2", "Deck 3", "Deck 4" }, 0, false),
        Observe | Force);
    m_pCurrent = registerProperty("CurrentKeyMasterDeck",
        StringListTranslator::createInitialStateCStr(0, 0, { "Deck 1", "Deck 2", "Deck 3", "Deck 4" }, 0, false),
        Force);
}

KeySyncControl::~KeySyncControl() = default;

void KeySyncControl::stateChanged(Property* property)
{
    if (!property || property != m_pManual.get())
        return;
    // Any thread: only the index is kept, the idle pass acts on it.
    if (const ulvo::refptr<StringListTranslator> list = listOf(m_pManual))
        m_manualChoice.store(list->currentIdx(), std::memory_order_relaxed);
}

int KeySyncControl::keyStatus(int deckIndex, int& key, double& ratio) const
{
    key = 0;
    ratio = 1.0;
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    if (!root || deckIndex < 0 || static_cast<unsigned>(deckIndex) >= m_deckCount)
        return 0;
    const ulvo::refptr<DeckSyncControl> control = root->activeDeckSyncControl(static_cast<unsigned long>(deckIndex));
    return control ? control->getKeyInfo(key, ratio) : 0;
}

void KeySyncControl::idle()
{
    int candidate = 0;
    int key = 0;
    double ratio = 1.0;
    const int manual = m_manualChoice.load(std::memory_order_relaxed);
    if (manual >= 1) {
        candidate = manual - 1;
        // A deck without a key (or beyond the configured ones) gives the
        // choice back; the next pass chooses automatically.
        if (keyStatus(candidate, key, ratio) <= 0) {
            m_manualChoice.store(0, std::memory_order_relaxed);
            setIndex(m_pManual, 0);
            return;
        }
    } else {
        candidate = determineBestMaster(m_keyMaster < 0 ? 0 : m_keyMaster);
    }
    if (candidate != m_keyMaster) {
        m_keyMaster = candidate;
        setIndex(m_pCurrent, candidate);
    }
    ulvo::SyncInfo::KeyInfo info;
    info.status = keyStatus(m_keyMaster, key, ratio);
    info.key = key;
    info.ratio = ratio;
    info.valid = info.status > 0;
    // Handed over on every pass; the instances notice what differs.
    if (m_firstRiser)
        m_firstRiser->setKeyInfo(info);
    if (m_secondRiser)
        m_secondRiser->setKeyInfo(info);
}

int KeySyncControl::bestMaster(const std::vector<Candidate>& decks, int currentMaster)
{
    double best = 0.0;
    int answer = 0;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        double score = decks[i].audibleSeconds;
        if (static_cast<int>(i) == currentMaster)
            score += kCurrentMasterBonus;
        if (decks[i].hasKey)
            score += kKeyBonus;
        if (score > best)
            answer = static_cast<int>(i);
        best = std::max(best, score);
    }
    return answer;
}

int KeySyncControl::determineBestMaster(int currentMaster) const
{
    const ulvo::refptr<SyncControl> root = m_syncRoot.lock();
    if (!root)
        return 0;
    std::vector<Candidate> decks(m_deckCount);
    for (unsigned i = 0; i < m_deckCount; ++i) {
        const ulvo::refptr<DeckAudibleTimeCalculator> calculator = root->deckAudibleTimeCalculator(i);
        decks[i].audibleSeconds = calculator ? calculator->audibleTime() : 0.0;
        int key = 0;
        double ratio = 1.0;
        decks[i].hasKey = keyStatus(static_cast<int>(i), key, ratio) > 0;
    }
    return bestMaster(decks, currentMaster);
}
