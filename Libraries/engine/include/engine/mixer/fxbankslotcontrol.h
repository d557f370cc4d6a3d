#pragma once
// One slot of an effect bank, the node "Slot<n>" under the bank: it holds at
// most one deck effect as its child "DSP", chosen by "DSPType" through its
// child factory; on the next idle tick after the effect changed it places
// the effect's block for each deck in the bank's per-deck chains. It loads
// and saves slot presets (the slot's whole subtree as a state file in the
// folder of "/Client/Locations/FxPresetPath"): a selection in "Preset" is
// loaded after IdleCallsTillPresetChange quiet idle ticks, so scrolling
// through the list reads only the file it stops at. "ParameterList" lists
// the effect's parameters for assignment; "Parameters" holds the smart
// controls through which the bank's hardware controls reach them.
//
// Main thread only: the slot's properties notify in idle, and the bank
// calls idle() on every engine idle tick.

#include "state/statenode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class FxBankControl;
class FxChildFactory;
class FxFactory;
class FxParameterControl;
class VantorEffect;

namespace ulvo
{
class Dsp;
}

class FxBankSlotControl : public RefcountedStateNode
{
public:
    // Control positions per slot: Knob, KnobTouch and Button 1 to 4.
    static constexpr unsigned NumControls = 4;
    // Idle ticks between a preset selection and its loading (700 ms at 35 ms).
    static constexpr int IdleCallsTillPresetChange = 20;

    // The node "Slot<index + 1>" under `bank`; the bank adds it to its
    // children and then calls setup().
    FxBankSlotControl(ulvo::INode* bank, StateMap* map, unsigned index, FxFactory* factory);
    ~FxBankSlotControl() override;

    // Registers the properties, the smart controls, and restores the saved subtree.
    void setup();
    void stateChanged(Property* property) override;
    void idle();

    void setDspType(const QString& type);
    // From the child factory after it created or removed "DSP".
    void dspSet(VantorEffect* effect);
    void updateActiveVantorEffect();
    // The same as a change of "LoadPreset" to `name`.
    void loadPreset(const QString& name);
    // Loads at once (see the deferred loading above).
    void loadPresetDeferred(const QString& name);
    void selectedPresetChanged();
    void savePreset(const QString& name);
    void updateFxList();
    void updateParameterListForAssignment();
    // Before a stored subtree is applied: the current effect goes, so that the
    // stored one (of whatever type) is created with its stored values.
    void removeEffectForLoad();
    // Whether the effect type stored for `slotPath` in a preset `root` read
    // from `file` can be created here; warned when not.
    bool acceptsStoredEffect(const QJsonObject& root, const QString& slotPath, const QString& file) const;

    bool isLoading() const;
    bool isDspLoaded() const { return m_effect != nullptr; }
    void setNormalizedRate(float rate);

    unsigned index() const { return m_index; }
    VantorEffect* effect() const { return m_effect.get(); }
    QString currentType() const { return m_currentType; }
    QString currentPreset() const { return m_currentPreset; }
    int countdown() const { return m_countdown; }
    // Preset files actually read and applied (tests and benchmarks).
    int presetsLoaded() const { return m_presetsLoaded; }
    FxParameterControl* parameterControl() const { return m_parameters.get(); }

private:
    FxBankControl* bank() const;
    QString presetFolder() const;
    // After the file or name `refused` was refused: `previous` is the choice
    // again, in "LoadPreset" and in the selection of "Preset" too.
    void keepChoiceAfterRefusal(const QString& refused, const QString& previous);
    // "LoadPreset" and the selection of "Preset" show `name`, unless
    // "LoadPreset" holds a text other than `name` and those in `actedOn`.
    void showChoice(const QString& name, const QStringList& actedOn);

    const unsigned m_index;
    ulvo::refptr<FxChildFactory> m_childFactory;
    ulvo::refptr<VantorEffect> m_effect;
    ulvo::refptr<VantorEffect> m_activeEffect;
    QString m_currentType;
    QString m_currentPreset;
    QString m_deferredPreset;
    int m_countdown = 0;
    bool m_loading = false;
    bool m_saving = false;
    int m_presetsLoaded = 0;
    const QString m_version;
    const int m_deckCount;
    ulvo::refptr<Property> m_dspType;
    ulvo::refptr<Property> m_preset;
    ulvo::refptr<Property> m_loadPreset;
    ulvo::refptr<Property> m_savePreset;
    ulvo::refptr<Property> m_presetList;
    ulvo::refptr<Property> m_presetFolder;
    ulvo::refptr<FxParameterControl> m_parameters;
};
