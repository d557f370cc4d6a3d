#include "engine/mixer/crossfadesendercontrol.h"

#include "controltranslators.h"

#include "playback/mixer/blocks/channelcrossfadesender.h"
#include "playback/mixer/crossfader.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr const char* kInvertPath = "/Engine/Mixer/Crossfader/Invert";
constexpr const char* kVolumeLeftPath = "/Engine/Mixer/Crossfader/VolumeLeft";
constexpr const char* kVolumeRightPath = "/Engine/Mixer/Crossfader/VolumeRight";

State side(bool on)
{
    return TwoStateTranslator::createInitialState(on, on, "Inactive", "Active", false);
}

bool stateOf(const Property* property)
{
    ulvo::refptr<Translator> holder;
    const auto* state = mixercontrols::translatorAs<TwoStateTranslator>(property, holder);
    return state && state->state();
}

void setState(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> holder;
    if (auto* state = mixercontrols::translatorAs<TwoStateTranslator>(property.get(), holder))
        state->toggle(on);
}

// The normalised value of a reading, 0 for a missing property or a value not finite.
float valueOf(const mixercontrols::FloatReading& reading)
{
    const float v = reading.value;
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// The channel fader's value; a channel without a fader yet (the path holds
// no level) plays at full level rather than muted.
float faderValueOf(const mixercontrols::FloatReading& reading)
{
    return reading.isFloat ? valueOf(reading) : 1.0f;
}

} // namespace

CrossfadeSenderControl::CrossfadeSenderControl(
    RefcountedStateNode* channelNode, StateMap* map, ChannelCrossfadeSender* sender, unsigned channelIndex)
    : RefcountedStateNode(channelNode, "Crossfader", map, false)
    , m_sender(sender)
{
    const bool left = channelIndex == 0 || channelIndex == 2;
    m_sendLeft = registerProperty("SendLeft", side(left), Listed);
    m_sendRight = registerProperty("SendRight", side(!left), Listed);
    // The block carries the side the properties start with (or were restored to).
    // Both sides restored on: the right one stays, as when its switch came last.
    if (stateOf(m_sendLeft.get()) && stateOf(m_sendRight.get()))
        setState(m_sendLeft, false);
    const bool startsLeft = stateOf(m_sendLeft.get());
    const bool startsRight = stateOf(m_sendRight.get());
    if (m_sender) {
        m_sender->sendLeft(startsLeft);
        m_sender->sendRight(startsRight);
    }
    m_crossfadeLeft.store(startsLeft, std::memory_order_seq_cst);
    m_crossfadeRight.store(startsRight, std::memory_order_seq_cst);
    if (map)
        m_invert = map->getProperty(kInvertPath);
    m_postCrossfadeLevel = registerProperty("PostCrossfadeLevel",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, -60.0f, 0.0f, 0.0f, "%.1f dB", 0), 0);
    m_postCrossfadeLevelTranslator
        = m_postCrossfadeLevel ? m_postCrossfadeLevel->translator() : ulvo::refptr<Translator>();
    if (map) {
        m_volumeLeft = map->getProperty(kVolumeLeftPath);
        m_volumeRight = map->getProperty(kVolumeRightPath);
        if (channelNode)
            m_channelLevel = channelNode->getProperty("Volume/Level");
        m_volumeLeftTranslator = m_volumeLeft ? m_volumeLeft->translator() : ulvo::refptr<Translator>();
        m_volumeRightTranslator = m_volumeRight ? m_volumeRight->translator() : ulvo::refptr<Translator>();
        m_channelLevelTranslator = m_channelLevel ? m_channelLevel->translator() : ulvo::refptr<Translator>();
    }
    // Observed only now that every field a write from a controller thread
    // reads is set, in the order the sides, the inversion and the levels had.
    for (const ulvo::refptr<Property>& observed :
        { m_sendLeft, m_sendRight, m_invert, m_volumeRight, m_volumeLeft, m_channelLevel }) {
        if (observed)
            observed->addObserver(this);
    }
}

CrossfadeSenderControl::~CrossfadeSenderControl()
{
    for (const ulvo::refptr<Property>& observed : { m_invert, m_volumeRight, m_volumeLeft, m_channelLevel }) {
        if (observed)
            observed->removeObserver(this);
    }
}

void CrossfadeSenderControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_channelLevel.get()) {
        // The fader moves most: its one reading serves the change type and the level.
        const mixercontrols::FloatReading fader = mixercontrols::readFloat(property, m_channelLevelTranslator.get());
        if (!fader.isIgnoredControllerChange())
            updatePostCrossfadeLevel(fader);
        return;
    }
    if (mixercontrols::isIgnoredControllerChange(property))
        return;
    if (property == m_sendLeft.get()) {
        sendLeft(stateOf(property));
    } else if (property == m_sendRight.get()) {
        sendRight(stateOf(property));
    } else if (property == m_invert.get()) {
        if (!stateOf(property))
            return;
        // Switching the other side on runs the exclusion, which switches this side off.
        if (stateOf(m_sendLeft.get()))
            setState(m_sendRight, true);
        else if (stateOf(m_sendRight.get()))
            setState(m_sendLeft, true);
    } else if (property == m_volumeLeft.get() || property == m_volumeRight.get()) {
        updatePostCrossfadeLevel();
    }
}

// The side's flag is stored before the other side is checked, both in one
// total order: when two threads switch the two sides on at once, at least one
// of them sees the other's and switches it off, so both never stay on.
void CrossfadeSenderControl::sendLeft(bool on)
{
    if (m_sender)
        m_sender->sendLeft(on);
    m_crossfadeLeft.store(on, std::memory_order_seq_cst);
    if (on && m_crossfadeRight.load(std::memory_order_seq_cst))
        setState(m_sendRight, false);
    updatePostCrossfadeLevel();
}

void CrossfadeSenderControl::sendRight(bool on)
{
    if (m_sender)
        m_sender->sendRight(on);
    m_crossfadeRight.store(on, std::memory_order_seq_cst);
    if (on && m_crossfadeLeft.load(std::memory_order_seq_cst))
        setState(m_sendLeft, false);
    updatePostCrossfadeLevel();
}

void CrossfadeSenderControl::updatePostCrossfadeLevel()
{
    updatePostCrossfadeLevel(mixercontrols::readFloat(m_channelLevel.get(), m_channelLevelTranslator.get()));
}

void CrossfadeSenderControl::updatePostCrossfadeLevel(const mixercontrols::FloatReading& fader)
{
    float level = faderValueOf(fader);
    if (crossfadeLeft())
        level *= valueOf(mixercontrols::readFloat(m_volumeLeft.get(), m_volumeLeftTranslator.get()));
    else if (crossfadeRight())
        level *= valueOf(mixercontrols::readFloat(m_volumeRight.get(), m_volumeRightTranslator.get()));
    Property* post = m_postCrossfadeLevel.get();
    if (!post)
        return;
    // The level is this control's own output, which nothing else writes: it
    // is stored directly, cheaper than a change sent through the map, on the
    // path every fader write runs. Filters on it see the ordinary change
    // instead.
    const bool stored = post->storeOwnOutput(
        m_postCrossfadeLevelTranslator.get(), [level](Translator& translator, const State& current) {
            const auto* normalized = qobject_cast<const NormalizedFloatTranslator*>(&translator);
            return normalized ? normalized->stateWithValue(current, level) : State();
        });
    if (stored)
        return;
    ulvo::refptr<Translator> holder;
    if (auto* normalized = mixercontrols::translatorAs<NormalizedFloatTranslator>(post, holder))
        normalized->setValue(level, 0, 0);
}

void CrossfadeSenderControl::sendToCueCrossfader(bool on)
{
    if (m_sender)
        m_sender->sendToCueCrossfader(on);
}

void CrossfadeSenderControl::setCueCrossfader(Crossfader* crossfader)
{
    if (m_sender)
        m_sender->setCueCrossfader(crossfader);
}
