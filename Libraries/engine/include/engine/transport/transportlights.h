#pragma once
// The transport lights and buttons of a track deck, written through the
// two-state translators of their properties: a light's value, the cue light's
// flashing attribute, a button's editable attribute. Flashing is an attribute
// carried with the property's state; nothing here keeps a timer. The
// properties are resolved once by the deck's play/cue control and handed
// over; one that is missing, or not two-state, is skipped.

#include "state/property.h"
#include "state/statemap.h"

#include "ulvo/refcounted.h"

namespace PlayPauseCueStutterMachine
{

class TransportLights
{
public:
    struct Properties {
        // Lights: "PlayPauseLEDState", "PlayStutterLEDState", "PauseLEDState",
        // "CueLEDState" and the deck's "/Engine/Deck%1/SyncLEDState".
        ulvo::refptr<Property> playPauseLED;
        ulvo::refptr<Property> playStutterLED;
        ulvo::refptr<Property> pauseLED;
        ulvo::refptr<Property> cueLED;
        ulvo::refptr<Property> syncLED;
        // Buttons: "PlayPause", "PlayStutter", "Pause", "CueAction" and the
        // deck's "/Engine/Deck%1/Sync".
        ulvo::refptr<Property> playPause;
        ulvo::refptr<Property> playStutter;
        ulvo::refptr<Property> pause;
        ulvo::refptr<Property> sync;
        ulvo::refptr<Property> cueAction;
    };

    explicit TransportLights(Properties properties);

    // Play/pause and play-stutter lights together.
    void setPlayingLEDsEnabled(bool on) const;
    void setPlayStutterLEDEnabled(bool on) const;
    void setPauseLEDEnabled(bool on) const;
    // The cue light's value; its flashing stays as it is.
    void setCueLEDEnabled(bool on) const;
    // The cue light's flashing; its value stays as it is.
    void setCueLEDFlashing(bool on) const;
    // Every transport light and the deck's sync light off; flashing stays.
    void disableAllLEDs() const;
    // Play/pause, play-stutter, pause, sync and cue buttons; setting the cue
    // point and skipping tracks stay available.
    void setAllButtonsEnabled(bool on) const;

private:
    Properties m_properties;
};

} // namespace PlayPauseCueStutterMachine
