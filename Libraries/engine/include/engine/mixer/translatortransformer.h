#pragma once
// Couples two properties: the original (an effect parameter) and the
// transformed one (the "Parameter" of a smart control). The transformed
// property gets a state derived from the original and the two are kept in
// step both ways, reshaped by settings that are properties of the smart
// control's node: a knob's sub-range, a two-state parameter's texts, a
// button's list of stored values.
//
// Lifecycle: created unconnected (the constructor already gives the
// transformed property its state), connect() once, disconnect() once,
// released. connect() observes the properties, and a new observer hears the
// current state of each at once, so connecting carries the values across and
// applies the settings.
//
// Threads: the main (idle) thread only, inside the state tree's change
// notifications. The loop guards never block.

#include "state/property.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <atomic>
#include <string>

class StateNode;
class StateMap;

class TranslatorTransformer : public Property::Observer, public ulvo::refcounted
{
public:
    TranslatorTransformer(StateNode* node, Property* original, Property* transformed);
    ~TranslatorTransformer() override;

    // Routes a change of the original or the transformed property.
    void stateChanged(Property* property) override;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    // Stores the parameter's current value where the kind keeps values.
    virtual void saveState() { }

    Property* original() const { return m_original.get(); }
    Property* transformed() const { return m_transformed.get(); }

protected:
    virtual void originalStateChanged() = 0;
    virtual void transformedStateChanged() = 0;

    // The property `name` under the node (created when missing); null once
    // the node or its map is gone.
    ulvo::refptr<Property> nodeProperty(const std::string& name) const;
    ulvo::refptr<StateMap> stateMap() const;
    // Gives `target` a copy of the state of `source` (with notification):
    // the very properties held, even one since removed from the map.
    void cloneState(const Property* source, Property* target) const;

    const ulvo::weakptr<StateNode> m_node;
    const ulvo::refptr<Property> m_original;
    const ulvo::refptr<Property> m_transformed;
};

// A knob on a normalized float parameter: "Parameter" has the parameter's
// format, grid and curve over the parameter's values between the positions
// "NormalizedMinValue" and "NormalizedMaxValue" (in the parameter's normalized
// scale). "SetNormalizedMinValue" and "SetNormalizedMaxValue" capture the
// parameter's current position as one end.
class NormalizedFloatTranslatorTransformer : public TranslatorTransformer
{
public:
    NormalizedFloatTranslatorTransformer(StateNode* node, Property* original, Property* transformed);

    void stateChanged(Property* property) override;
    void connect() override;
    void disconnect() override;

    float currentMinimum() const { return m_minimum; }
    float currentMaximum() const { return m_maximum; }

protected:
    void originalStateChanged() override;
    void transformedStateChanged() override;

private:
    // Carries the value of `from` in the parameter's units to `to`.
    static void updateProperty(Property* from, Property* to);
    void minimumChanged();
    void maximumChanged();
    // Moves one end of the knob's range to the parameter's value at `position`.
    void setRangeEnd(bool minimumEnd, float position);
    // Moves a range end to the parameter's current position when `trigger` fired.
    void capture(Property* trigger, Property* end);
    void updateEditableState(bool editable);

    ulvo::refptr<Property> m_setMinimum;
    ulvo::refptr<Property> m_setMaximum;
    ulvo::refptr<Property> m_minimumProperty;
    ulvo::refptr<Property> m_maximumProperty;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    bool m_transferring = false;
};

// Any control on a two-state parameter: "Parameter" is a toggling two-state
// whose texts are "TwoStateLabelOff" and "TwoStateLabelOn", or the
// parameter's own texts while a label is empty.
class TwoStateTranslatorTransformer : public TranslatorTransformer
{
public:
    TwoStateTranslatorTransformer(StateNode* node, Property* original, Property* transformed);

    void stateChanged(Property* property) override;
    void connect() override;
    void disconnect() override;

protected:
    void originalStateChanged() override;
    void transformedStateChanged() override;

private:
    // The label's text, or the parameter's own text for `state` while the label is empty.
    QString initialStringForState(const Property* label, bool state) const;
    void setStringForState(const QString& text, bool state);
    void resetStringForState(bool state);
    void setLabelsEditable(bool editable);

    ulvo::refptr<Property> m_labelOff;
    ulvo::refptr<Property> m_labelOn;
};

// A knob on a string list parameter: "Parameter" keeps the entries it was
// given at construction; only the current index follows, both ways.
class StringListTranslatorTransformer : public TranslatorTransformer
{
public:
    StringListTranslatorTransformer(StateNode* node, Property* original, Property* transformed);

    void connect() override;
    void disconnect() override;

protected:
    void originalStateChanged() override;
    void transformedStateChanged() override;

private:
    static void updateIndex(Property* from, Property* to);

    bool m_transferring = false;
};

// A button or knob touch on a normalized float or string list parameter:
// "Parameter" is a copy of the node's "StringMap", whose entries pair a text
// shown with a stored parameter value; selecting an entry applies its value
// to the parameter, "Save" stores the parameter's value in the current entry.
class ButtonTranslatorTransformer : public TranslatorTransformer
{
public:
    // Smallest difference from the parameter's value that is applied (2^-23).
    static constexpr float kSmallestDifference = 1.1920929e-7f;

    ButtonTranslatorTransformer(StateNode* node, Property* original, Property* transformed);

    void stateChanged(Property* property) override;
    void connect() override;
    void disconnect() override;
    void saveState() override;

    // The text a value is stored as: 6 significant digits, Qt's general format.
    static QString valueText(float value);
    // A stored value text as a parameter value: a text that is not a finite number reads as 0.
    static float valueFromText(const QString& text);

protected:
    void originalStateChanged() override { }
    void transformedStateChanged() override;

private:
    void setOriginalState(const QString& text);
    void setStringMapEditable(bool editable);

    ulvo::refptr<Property> m_stringMap;
    // Held while transformedStateChanged runs; a nested call finds it taken and returns.
    std::atomic_flag m_applying = ATOMIC_FLAG_INIT;
};
