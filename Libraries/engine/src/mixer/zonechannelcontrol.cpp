#include "engine/mixer/zonechannelcontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

using mixercontrols::translatorAs;

ZoneChannelControl::ZoneChannelControl(RefcountedStateNode* parent, StateMap* map, ZoneChannel* channel)
    : RefcountedStateNode(parent, "Zone", map, false)
    , m_channel(channel)
{
    m_active
        = registerProperty("Active", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe);
    // Published only; nothing here follows it.
    (void)registerProperty(
        "SendMainMixToZoneOut", TwoStateTranslator::createInitialState(true, true, "Off", "On", false), 0);
    // A player the layout already put there waits for "Active" too.
    applyActive();
}

ZoneChannelControl::~ZoneChannelControl() = default;

void ZoneChannelControl::setZonePlayer(const ulvo::refptr<ZonePlayer>& player)
{
    if (!m_channel)
        return;
    m_channel->setDspToSlot(player.get(), ZoneChannel::kZonePlayerSlot);
    applyActive();
}

void ZoneChannelControl::stateChanged(Property* property)
{
    if (property && property == m_active.get())
        applyActive();
}

void ZoneChannelControl::applyActive()
{
    if (!m_channel)
        return;
    ulvo::refptr<Translator> holder;
    const auto* active = translatorAs<TwoStateTranslator>(m_active.get(), holder);
    ulvo::Dsp* const player = m_channel->dspInSlot(ZoneChannel::kZonePlayerSlot);
    if (player && active)
        player->setActive(active->state());
}
