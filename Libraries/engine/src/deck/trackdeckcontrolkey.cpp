// The track deck control's key display and key lock: the key the listener
// hears from the original key, key lock, Tune and tempo; Tune, the key
// buttons and key lock as events for the stack; the original key's edits.

#include "engine/deck/trackdeckcontrol.h"

#include "trackdeckcontrolproperties.h"

#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckkey.h"

#include "ulvo/key.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tdp = TrackDeckControlProperties;

namespace
{
// One semitone and one cent of Tune's normalized range (-12 to +12).
constexpr float kSemitoneStep = 1.0f / 24.0f;
constexpr float kCentStep = 1.0f / 2400.0f;
} // namespace

Key::Format TrackDeckControl::keyFormat() const
{
    // The preference lists the notations in the order of Key::Format.
    const int index = tdp::listIndex(m_pKeyDisplayMode);
    const int last = static_cast<int>(Key::kFormatNames.size()) - 1;
    return static_cast<Key::Format>(std::clamp(index, 0, last));
}

QString TrackDeckControl::getKeyStringFromPitch(double pitch, double& cents) const
{
    const int index = getNormalizedKeyIndexFromPitch(pitch, cents);
    return index >= 0 ? Key::getTextualRepresentation(index, keyFormat(), Key::Normalized) : QString();
}

int TrackDeckControl::getNormalizedKeyIndexFromPitch(double pitch, double& cents) const
{
    const TrackDeckKey::PitchPosition position = TrackDeckKey::pitchPosition(pitch);
    cents = position.cents;
    return TrackDeckKey::displayIndex(position, m_keyMode);
}

void TrackDeckControl::calcCurrentKey()
{
    const ITrackData* track = trackData();
    if (!track || track->isBeatDetectionRunning())
        return;
    TrackDeckKey::DisplayInputs inputs;
    inputs.trackKey = track->key();
    inputs.keyLockActive = m_keyLockActive;
    inputs.currentTempo = currentTempo();
    inputs.trackTempo = m_trackTempo;
    TrackDeckKey::DisplayState state = keyDisplayState();
    const std::optional<TrackDeckKey::DisplayUpdate> update = TrackDeckKey::computeDisplay(state, inputs);
    storeKeyDisplayState(state);
    if (!update)
        return;
    const auto textOf = [this](const std::optional<double>& ratio) {
        double ignored = 0.0;
        return ratio ? getKeyStringFromPitch(*ratio, ignored) : QString();
    };
    const QString previous = textOf(update->previousRatio);
    const QString next = textOf(update->nextRatio);
    tdp::setInteger(m_pCurrentKeyIndex, update->currentIndex);
    const QString current = update->currentIndex >= 0
        ? Key::getTextualRepresentation(update->currentIndex, keyFormat(), Key::Normalized)
        : QString();
    tdp::setInteger(m_pKeyOffset, update->keyOffset);
    tdp::setText(m_pCurrentKey, current);
    tdp::setText(m_pPrevKey, previous);
    tdp::setText(m_pNextKey, next);
    tdp::setUnnormalized(m_pCurrentKeyCents, static_cast<float>(update->current.cents));
}

int TrackDeckControl::getKeyInfo(int& keyMode, double& pitchRatio) const
{
    const ITrackData* track = trackData();
    if (!track || track->isBeatDetectionRunning()) {
        keyMode = TrackDeckKey::kNoKeyMode;
        pitchRatio = 1.0;
        return 0;
    }
    keyMode = m_keyMode;
    pitchRatio = m_tempoPitchRatio;
    return m_baseKeyNumber;
}

int TrackDeckControl::getBaseKeyIndex() const
{
    const ITrackData* track = trackData();
    if (!track || track->isBeatDetectionRunning())
        return -1;
    const int key = track->key();
    const TrackDeckKey::BaseKey base = TrackDeckKey::baseKeyOf(key);
    if (base.mode == TrackDeckKey::kNoKeyMode)
        return -1;
    return base.number - 1 + (base.mode == TrackDeckKey::kMinorMode ? 12 : 0);
}

void TrackDeckControl::sendKeyLockActiveEvent(bool on)
{
    tdp::setInteger(m_pKeyOffset, 0);
    if (m_trackDeck)
        (void)m_trackDeck->setKeyLock(on);
}

void TrackDeckControl::onKeyLock()
{
    sendKeyLockActiveEvent(tdp::isOn(m_pKeyLock));
}

void TrackDeckControl::onKeyLockChanged()
{
    if (tdp::isOn(m_pIgnoreNextKeyLockEvent)) {
        tdp::setOn(m_pIgnoreNextKeyLockEvent, false);
        return;
    }
    onKeyLock();
    tdp::setEditable(m_pIncrementKeyByCent, m_keyLockActive);
    tdp::setEditable(m_pDecrementKeyByCent, m_keyLockActive);
    if (const auto tune = tdp::translatorAs<NormalizedFloatTranslator>(m_pTune))
        tune->setValueToDefault();
}

void TrackDeckControl::onTuneChanged()
{
    const float t = tdp::unnormalized(m_pTune);
    if (t == m_keyOffset)
        return;
    m_keyOffset = t;
    if (m_trackDeck)
        (void)m_trackDeck->setPitch(TrackDeckKey::semitonesToRatio(t));
}

void TrackDeckControl::onKeyButton(Property* p)
{
    const auto tune = tdp::translatorAs<NormalizedFloatTranslator>(m_pTune);
    if (!tune)
        return;
    if (p == m_pIncrementKey.get())
        tune->incValue(kSemitoneStep, 1.0f, -12.0f, false, false, 0.0);
    else if (p == m_pDecrementKey.get())
        tune->decValue(kSemitoneStep, 0.0f, -12.0f, false, false, 0.0);
    else if (p == m_pIncrementKeyByCent.get())
        tune->incValue(kCentStep, 1.0f, -12.0f, false, false, 0.0);
    else if (p == m_pDecrementKeyByCent.get())
        tune->decValue(kCentStep, 0.0f, -12.0f, false, false, 0.0);
    else if (p == m_pKeyReset.get())
        tune->setValueToDefault();
    else if (p == m_pKeyResetDecimal.get())
        tune->setUnnormalized(TrackDeckKey::keyResetDecimal(tune->unnormalized()));
}

void TrackDeckControl::internallySetOriginalKey(const QString& key)
{
    m_originalKeyGuard = true;
    tdp::setText(m_pOriginalKey, key);
    m_originalKeyGuard = false;
}

void TrackDeckControl::internallySetSetOriginalKey(const QString& key)
{
    m_setOriginalKeyGuard = true;
    tdp::setText(m_pSetOriginalKey, key);
    m_setOriginalKeyGuard = false;
}

void TrackDeckControl::onOriginalKeyChanged()
{
    if (m_originalKeyGuard || !m_trackData)
        return;
    const QString text = tdp::text(m_pOriginalKey);
    writeBackKey(Key::getIndex(text, Key::Alphabetical));
    internallySetSetOriginalKey(text);
    m_keyRefresh = true;
}

void TrackDeckControl::onSetOriginalKeyChanged()
{
    if (m_setOriginalKeyGuard)
        return;
    const QString edit = tdp::text(m_pSetOriginalKey);
    const QString original = tdp::text(m_pOriginalKey);
    if (edit == original)
        return;
    if (!edit.isEmpty() && Key::getIndex(edit, Key::Alphabetical) < 0) {
        internallySetSetOriginalKey(original);
        return;
    }
    tdp::setText(m_pOriginalKey, edit);
}

void TrackDeckControl::onKeyDisplayModeChanged()
{
    m_lastKeyPitchRatio = std::numeric_limits<double>::min();
    if (m_trackData && m_trackLoaded) {
        const QString key = m_trackData->keyFormatted();
        internallySetOriginalKey(key);
        internallySetSetOriginalKey(key);
    }
    calcCurrentKey();
}

void TrackDeckControl::resetKeyDisplay()
{
    if (const auto tune = tdp::translatorAs<NormalizedFloatTranslator>(m_pTune))
        tune->setValueToDefault();
    tdp::setText(m_pCurrentKey, QString());
    internallySetOriginalKey(QString());
    internallySetSetOriginalKey(QString());
    tdp::setText(m_pPrevKey, QString());
    tdp::setText(m_pNextKey, QString());
    tdp::setInteger(m_pKeyOffset, 0);
    if (const auto cents = tdp::translatorAs<NormalizedFloatTranslator>(m_pCurrentKeyCents))
        cents->setValue(0.5f, 0, 0);
    TrackDeckKey::DisplayState state = keyDisplayState();
    state.resetKeepingOffset();
    storeKeyDisplayState(state);
}

TrackDeckKey::DisplayState TrackDeckControl::keyDisplayState() const
{
    TrackDeckKey::DisplayState state;
    state.keyOffset = m_keyOffset;
    state.cachedKeyIndex = m_cachedKeyIndex;
    state.baseKeyNumber = m_baseKeyNumber;
    state.keyMode = m_keyMode;
    state.tempoPitchRatio = m_tempoPitchRatio;
    state.lastKeyPitchRatio = m_lastKeyPitchRatio;
    state.refreshKey = m_keyRefresh;
    return state;
}

void TrackDeckControl::storeKeyDisplayState(const TrackDeckKey::DisplayState& state)
{
    m_keyOffset = state.keyOffset;
    m_cachedKeyIndex = state.cachedKeyIndex;
    m_baseKeyNumber = state.baseKeyNumber;
    m_keyMode = state.keyMode;
    m_tempoPitchRatio = state.tempoPitchRatio;
    m_lastKeyPitchRatio = state.lastKeyPitchRatio;
    m_keyRefresh = state.refreshKey;
}
