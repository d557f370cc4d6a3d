#pragma once
// One effect bank of the mixer, the node "Bank<n>" under "/Engine/Mixer/Fx":
// three slots whose effects process every deck's channel one after the
// other, through one channel effect bank (a chain with a wet/dry mix) per
// deck. "Rate" (a note value, kept with the engine state and in presets) is
// handed to the slots' effects, "Mix" (never saved, 100 % at every start) to
// the channel banks. The hardware-facing controls "Knob1" .. "Knob4",
// "KnobTouch1" .. "KnobTouch4" and "Button1" .. "Button4" are redirects that
// follow the smart controls of the slots' effects (the generic layout shares
// positions 1 to 3 among the loaded effects, the single-effect view gives
// them to one slot; Knob4 always drives "Rate"); LED1 .. LED3 show which
// slot each position serves. Bank presets store and restore the whole bank.
//
// Threads: built, idled and routed on the main thread; "LoadPreset",
// "SavePreset", "ShowSingleEffectIndex", "Rate" and the route triggers
// notify in idle. "Mix" reaches the channel banks as an atomic store from
// whichever thread writes it.

#include "state/redirectproperty.h"
#include "state/statenode.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <vector>

class ChannelFxBank;
class FxBankSlotControl;
class FxFactory;
class FxSmartAssignmentControl;

namespace TSUtils
{
class ExclusiveGroup;
}

namespace ulvo
{
class Dsp;
}

class FxBankControl : public RefcountedStateNode
{
public:
    static constexpr unsigned NumSlots = 3;
    static constexpr unsigned NumControls = 4;
    static constexpr int kControls = static_cast<int>(NumControls);

    // The node "Bank<index + 1>" under `parent` with its channel banks and
    // slots; the caller adds it to its children.
    FxBankControl(ulvo::INode* parent, StateMap* map, unsigned index, FxFactory* factory);
    ~FxBankControl() override;

    void setup(FxFactory* factory);
    void setupAssignmentControls();
    void setupLEDs();
    void idle();
    void stateChanged(Property* property) override;

    unsigned bankIndex() const { return m_index; }
    int index() const { return static_cast<int>(m_index); }
    // Null for a channel not below the deck count.
    ChannelFxBank* bankDspForChannel(unsigned channel) const;
    void setDspToChannelAtSlot(ulvo::Dsp* dsp, unsigned channel, unsigned slot);
    void dspSlotChanged(int slot);
    bool isLoading() const;
    void loadPreset(const QString& name);
    // Whether a bank preset `root` read from `file` holds a bank whose effect
    // types can all be created; warned when not.
    bool acceptsBankPreset(const QJsonObject& root, const QString& subset, const QString& file) const;
    void savePreset(const QString& name);
    void setRate(float rate);
    void setMix(float mix);
    void setShowSingleFxIndex(int index);
    void updateShowSingleFx(int slotNumber);
    void setupGenericParameterRouting();
    void resetParameterRouting();
    int numberOfFx() const;

    FxBankSlotControl* slot(unsigned index) const;
    int shownSlot() const { return m_shownSlot; }
    float rateCache() const { return m_rateCache; }
    unsigned deckCount() const { return m_deckCount; }

private:
    void applyRate(float rate);
    void setLed(unsigned position, int slotNumber);
    void assignPosition(unsigned position, int slotNumber, unsigned parameter);
    QString presetFolder() const;

    std::vector<ulvo::refptr<ChannelFxBank>> m_channelBanks;
    std::vector<ulvo::refptr<FxBankSlotControl>> m_slots;
    const unsigned m_index;
    ulvo::refptr<Property> m_loadPreset;
    ulvo::refptr<Property> m_savePreset;
    ulvo::refptr<Property> m_presetFolder;
    ulvo::refptr<Property> m_layout;
    ulvo::refptr<Property> m_rate;
    ulvo::refptr<Property> m_showSingle;
    ulvo::refptr<Property> m_mix;
    std::vector<ulvo::refptr<Property>> m_leds;
    std::vector<ulvo::refptr<FxSmartAssignmentControl>> m_knobs;
    std::vector<ulvo::refptr<FxSmartAssignmentControl>> m_knobTouches;
    std::vector<ulvo::refptr<FxSmartAssignmentControl>> m_buttons;
    bool m_genericLayout = true;
    bool m_loading = false;
    std::vector<ulvo::refptr<Property>> m_routeTriggers;
    ulvo::refptr<TSUtils::ExclusiveGroup> m_routeGroup;
    int m_shownSlot = 0;
    float m_rateCache = 0.0f;
    const unsigned m_deckCount;
};
