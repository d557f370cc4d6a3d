#pragma once
// The state-tree face of one riser effect of the main channel, the node
// "RiserFX<n>" under "/Engine/Mixer/Main". It installs the riser patch in its
// instance, publishes the riser's settings and pads as properties, turns
// pad toggles and holds into notes 48 to 50 for the riser part, lists the
// ".tfx" presets of the preset folder and loads the chosen one.
//
// Pads: a toggle latches its pad, a hold plays it while pressed; toggles are
// exclusive, a pressed hold switches the other pads' toggles off, and
// PadState<p> is on from a pad's note-on to its note-off. "Active" off mutes
// the patch and lets every pad go.
//
// Threads: everything runs on the thread that changes the properties
// (normally the idle thread). Each note is built where it is sent, so
// threads that change pads at once share no message buffer.

#include "state/bindings/zqparamwrapper.h"

#include "engine/clientpaths.h"
#include "state/statenode.h"

#include <QStringList>

#include <array>

class RiserFXDSP;
class ZqPatch;

class RiserFXControl : public RefcountedStateNode, public ZqParamWrapper
{
public:
    static constexpr int kPads = 3;
    static constexpr int kFirstPadNote = 48;
    static constexpr int kMaxPresets = 4096;
    static constexpr const char* kPresetFolderPath = EngineClientPaths::kRiserPresetFolder;
    // The riser patch: the riser part owning its synthesizer, drop, delay and reverb.
    static constexpr char kPatchText[]
        = "<?xml version='1.0'?><ZqPatch><LevelTrim>0.32</LevelTrim><ZqPart id='DJRiser' Type='DJRiser'  "
          "Children='4' /><ZqPart id='Riser1' Type='RiserSynth'/><ZqPart id='Drop1' Type='Drop'/><ZqPart "
          "id='Delay' Type='VacuumDelay'/><ZqPart id='Reverb' Type='StereoReverb'/></ZqPatch>";
    static constexpr long kPatchTextSize = sizeof(kPatchText); // with its NUL byte

    // The node "RiserFX<riserIndex + 1>" under `parent` over `dsp`; the caller
    // adds it to its parent's children and holds it.
    RiserFXControl(int riserIndex, RefcountedStateNode* parent, StateMap* map, RiserFXDSP* dsp);
    ~RiserFXControl() override;

    void stateChanged(Property* property) override;
    // Nothing to do per tick: the parameters follow their properties.
    void idle() final { }

    // Plays pad `pad` (0-based) at once: a note-on with `velocity` above 0,
    // else a note-off. Touches no property.
    void triggerPad(int velocity, int pad);

    ZqPatch* patch() const { return m_patch; }
    qkDSP* riserPart() const { return m_riserPart; }
    // The preset names listed at construction.
    QStringList presetNames() const { return m_presetNames; }

private:
    void onActiveChanged();
    void onToggleChanged(int pad);
    void onHoldChanged(int pad);
    void onDirectionChanged();
    void onPresetChosen();
    void sendNote(bool on, int note, int velocity);
    QStringList listPresets() const;
    QString presetFolder() const;

    ulvo::refptr<RiserFXDSP> m_dsp;
    ZqPatch* m_patch = nullptr; // owned by the instance (slot 0)
    qkDSP* m_riserPart = nullptr; // owned by the patch
    ulvo::refptr<Property> m_direction;
    ulvo::refptr<Property> m_active;
    std::array<ulvo::refptr<Property>, kPads> m_toggles;
    std::array<ulvo::refptr<Property>, kPads> m_holds;
    std::array<ulvo::refptr<Property>, kPads> m_padStates;
    ulvo::refptr<Property> m_presetList;
    ulvo::refptr<Property> m_presetFolder;
    QStringList m_presetNames;
    const int m_riserIndex;
};
