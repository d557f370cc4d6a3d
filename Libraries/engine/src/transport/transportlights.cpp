#include "engine/transport/transportlights.h"

#include "state/translators/twostatetranslator.h"

#include <utility>

namespace PlayPauseCueStutterMachine
{

namespace
{

// Runs `write` on the property's two-state translator, if it has one.
template <class Write> void withTwoState(const ulvo::refptr<Property>& property, Write&& write)
{
    if (!property)
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()))
        write(*twoState);
}

void setLight(const ulvo::refptr<Property>& property, bool on)
{
    withTwoState(property, [on](TwoStateTranslator& light) { light.toggle(on); });
}

void setEditable(const ulvo::refptr<Property>& property, bool on)
{
    withTwoState(property, [on](TwoStateTranslator& button) { button.setEditable(on); });
}

} // namespace

TransportLights::TransportLights(Properties properties)
    : m_properties(std::move(properties))
{
}

void TransportLights::setPlayingLEDsEnabled(bool on) const
{
    setLight(m_properties.playPauseLED, on);
    setLight(m_properties.playStutterLED, on);
}

void TransportLights::setPlayStutterLEDEnabled(bool on) const
{
    setLight(m_properties.playStutterLED, on);
}

void TransportLights::setPauseLEDEnabled(bool on) const
{
    setLight(m_properties.pauseLED, on);
}

void TransportLights::setCueLEDEnabled(bool on) const
{
    setLight(m_properties.cueLED, on);
}

void TransportLights::setCueLEDFlashing(bool on) const
{
    withTwoState(m_properties.cueLED, [on](TwoStateTranslator& light) { light.setFlashing(on); });
}

void TransportLights::disableAllLEDs() const
{
    setLight(m_properties.playPauseLED, false);
    setLight(m_properties.playStutterLED, false);
    setLight(m_properties.pauseLED, false);
    setLight(m_properties.syncLED, false);
    setLight(m_properties.cueLED, false);
}

void TransportLights::setAllButtonsEnabled(bool on) const
{
    setEditable(m_properties.playPause, on);
    setEditable(m_properties.playStutter, on);
    setEditable(m_properties.pause, on);
    setEditable(m_properties.sync, on);
    setEditable(m_properties.cueAction, on);
}

} // namespace PlayPauseCueStutterMachine
