#pragma once
// The smart controls of an effect bank slot: the node "Parameters" directly
// under the slot, with one smart control per hardware control of the slot
// (Button<n>, KnobTouch<n> and Knob<n> for n = 1 .. NumControls, in that
// order). A smart control's "ParameterID" names the effect parameter it
// drives, the property of that name under the slot's "DSP" node; its
// "Parameter" is a live copy of the parameter, reshaped for the kind of
// control by a translator transformer: a knob may cover a sub-range, a button
// steps through stored values, a two-state parameter may get texts of its own.
//
// The controls are created, bound, reset and destroyed on the main (idle)
// thread; they take no locks.

#include "engine/mixer/fxbankslotcontrol.h"
#include "engine/mixer/translatortransformer.h"

#include "state/statenode.h"

#include <QString>

#include <string>
#include <vector>

class Translator;

class FxSmartControl : public RefcountedStateNode
{
public:
    ~FxSmartControl() override;

    // "ParameterID" rebinds; "Save" asks the transformer to store the parameter's value.
    void stateChanged(Property* property) override;
    // A new translator of the bound parameter rebinds it.
    void translatorChanged(Property* property, Translator* translator) override;
    // Back to the unassigned state: no labels, no binding (and, per kind,
    // full knob range or an empty string map).
    virtual void resetRouting();

    // Looks up (creating it empty) the parameter `id` under the slot's "DSP" node and binds it.
    void updateParameterBinding(const QString& id);
    void updateParameterBinding(ulvo::refptr<Property> parameter, const QString& id);
    void resetBinding();
    void resetParameterBinding() { resetRouting(); }

    unsigned index() const { return m_index; }
    bool isBound() const { return m_transformer != nullptr; }
    TranslatorTransformer* transformer() const { return m_transformer.get(); }
    Property* boundParameter() const { return m_boundParameter.get(); }
    Property* parameter() const { return m_parameter.get(); }

protected:
    // The node `name` followed by index + 1 under `parent`; `prefix` is the
    // slot's path followed by "/DSP/". The parent adds it to its children.
    FxSmartControl(StateNode* parent, const std::string& name, unsigned index, const std::string& prefix);

    // Creates the transformer that suits the parameter's translator; false when none does.
    virtual bool updateParameterBindingInternal(Property* parameter) = 0;
    void setTransformer(ulvo::refptr<TranslatorTransformer> transformer);

private:
    void updateParameterID(Property* property);
    // Whether the parent "Parameters" node is re-applying identifiers after a preset load.
    bool parentIsLoading();

    QString m_lastParameterId;
    const unsigned m_index;
    ulvo::refptr<Property> m_boundParameter;
    const ulvo::refptr<Property> m_parameter;
    ulvo::refptr<Property> m_parameterId;
    ulvo::refptr<Property> m_label;
    ulvo::refptr<Property> m_twoStateLabelOff;
    ulvo::refptr<Property> m_twoStateLabelOn;
    ulvo::refptr<Property> m_save;
    const std::string m_prefix;
    ulvo::refptr<Translator> m_boundTranslator;
    ulvo::refptr<TranslatorTransformer> m_transformer;
};

// A knob: a normalized float parameter through its sub-range, a two-state or
// a string list parameter as it is.
class FxSmartKnobControl : public FxSmartControl
{
public:
    FxSmartKnobControl(StateNode* parent, const std::string& name, unsigned index, const std::string& prefix);
    void resetRouting() override;

protected:
    bool updateParameterBindingInternal(Property* parameter) override;

private:
    ulvo::refptr<Property> m_normalizedMinValue;
    ulvo::refptr<Property> m_normalizedMaxValue;
};

// A button or knob touch: a normalized float or string list parameter
// through its string map, a two-state parameter as it is.
class FxSmartButtonControl : public FxSmartControl
{
public:
    FxSmartButtonControl(StateNode* parent, const std::string& name, unsigned index, const std::string& prefix);
    void resetRouting() override;

protected:
    bool updateParameterBindingInternal(Property* parameter) override;

private:
    ulvo::refptr<Property> m_stringMap;
};

class FxParameterControl : public RefcountedStateNode
{
public:
    // The node "Parameters" under `parent` (the slot), with its smart
    // controls as children; the slot adds it to its own children.
    FxParameterControl(StateNode* parent, StateMap* map);
    ~FxParameterControl() override;

    // Every smart control back to its unassigned state, in order.
    void resetRouting();
    // Re-announces every listed property of the subtree, so each control
    // rebinds to its restored "ParameterID" and keeps its restored settings.
    void updateParameters();
    bool isLoading() const { return m_loading; }

    const std::vector<ulvo::refptr<FxSmartControl>>& smartControls() const { return m_controls; }

private:
    std::vector<ulvo::refptr<FxSmartControl>> m_controls;
    bool m_loading = false;
};
