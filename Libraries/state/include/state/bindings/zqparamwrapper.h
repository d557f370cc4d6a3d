#pragma once
// Publishes the parameters and text data of one sound-engine object as
// properties of a state node and keeps both sides in step: a property change
// is written to the parameter, a parameter change the object reports is
// written back to the property.
//
// The controls that run sound-engine objects (deck effects, pad decks and
// their pads, the riser) derive from it next to their StateNode: they
// construct it with their own node, hand it the object (setDSP), wrap each
// parameter under a property name of their node, and forward their node's
// stateChanged to the bridge's for the properties they do not handle.
//
// A kind says how a parameter appears:
//   -1 parameter value with the engine's text   0 on/off      1 hold action
//    2 percent (2 decimals)   3 percent (6 decimals)   4 bipolar percent
//    5 list of the type's items   6 list of the type's integers   7 0..6 dB
//    8 the float type's display range   9 -24..24 semitones  10 -6..6 semitones
//   11 a caller's state, by its type   12 percent (no decimals)
//   13 a caller's normalised float, written unnormalised
// Negative kinds other than -2 resolve to 0 for on/off and 5 for string
// parameters; -2 asks for -1 whatever the type.
//
// Threads: the bridge takes no lock. Wrapping and setDSP happen on the
// owner's (idle) thread before changes flow; stateChanged runs where the
// property is notified and notify where the object notifies (never the audio
// thread: the object defers its own changes to its idle pass). Nesting runs
// away when a change leads, through the object, to further changes: beyond
// 40 nested calls they are dropped until the outermost call returns.

#include "state/bindings/metatypes.h"

#include "soundengine/framework/qkdsp.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <string>
#include <vector>

class ZqParamWrapper : public qkObserver
{
public:
    // Option of the wrap calls (the node ignores it): the property shows the
    // parameter, its changes are not written to the object.
    static constexpr int kNotAppliedToDsp = 128;
    // An initial value at or below this takes the parameter's default.
    static constexpr float kDefaultValue = -999.0f;

    struct WrappedParam {
        int kind = 0;
        int index = 0;
        bool followSetNotify = false; // also refresh on code 1 (set through setParameter)
        bool applyToDsp = true;
        ulvo::refptr<Property> property;
        QStringList values; // the caller's display texts of a list parameter
    };
    struct TextInfo {
        int id = 0;
        bool writable = false;
        ulvo::refptr<Property> property;
    };
    struct FixedParam {
        int index = 0;
        float value = 0.0f;
    };

    explicit ZqParamWrapper(StateNode* node);

    // Codes 1, 2 and 5 of the bridge's object; code 0 makes it forget the object.
    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;
    ~ZqParamWrapper() override;
    // Writes a change of a wrapped property to the object.
    virtual void stateChanged(Property* property);
    // Follows `dsp` from now on and forgets the wrapped and fixed parameters
    // (their properties stay on the node); text infos stay.
    virtual void setDSP(qkDSP* dsp);
    // Sets the parameter when its current value is not exactly `value`.
    virtual void _setParameter(int index, float value);
    // Hands the UTF-8 bytes of `text` (no terminator) to the object.
    virtual void _setData(int id, const QString& text);

    void setTranslatorMode(int mode) { translatorMode = mode; }

    // Registers `name` on the node for parameter `index` as `kind` with
    // `flags` (StateNode options, plus kNotAppliedToDsp). Empty when there is
    // no object, no parameter information or type, or the kind cannot be had.
    ulvo::refptr<Property> _wrapParam(int index, const std::string& name, int flags, bool followSetNotify, int kind,
        float value, QStringList values = QStringList());
    // Flags 3 (observed, always from the bridge's state) when volatile, else 5
    // (observed, listed, may be restored).
    ulvo::refptr<Property> _wrapParam(int index, const std::string& name, bool volatileState, bool followSetNotify,
        int kind, float value, QStringList values = QStringList());
    // The same, not written to the object.
    ulvo::refptr<Property> _wrapParamFromDSPOnly(int index, const std::string& name, bool volatileState,
        bool followSetNotify, int kind, float value, QStringList values = QStringList());
    // A caller's state as kind 13 (when asked for) or 11; flag 1 also follows
    // code 1. A state of a type the kind cannot carry is refused.
    ulvo::refptr<Property> _wrapParam(int index, const std::string& name, const State& state, int flags, int kind);
    // A string property showing the object's data of `id`.
    ulvo::refptr<Property> _wrapTextInfo(int id, std::string name, bool volatileState, bool writable);

    void _setParameter(WrappedParam* param);
    void _updateProperty(WrappedParam* param);
    // Kind 11 in both directions.
    void updateProperly(WrappedParam* param);
    // False (after a warning) when the property's translator cannot give a value.
    bool getValueFromTranslator(WrappedParam* param, float& value);
    void _setText(TextInfo* info);
    void _updateTextInfoProperty(TextInfo* info);
    void _fixedParam(int index, float value);
    void _setFixedParameter(FixedParam* param);
    void _setAllParameters();
    void _updateAllProperties();

protected:
    std::map<int, WrappedParam> params;
    std::vector<FixedParam> fixedParams;
    std::vector<TextInfo> textInfos;
    StateNode* const node;
    std::atomic<qkDSP*> dsp { nullptr };
    qkDSPProxy proxy;
    std::atomic<int> depth { 0 };
    std::atomic<bool> panic { false };
    int translatorMode = 0;

private:
    ulvo::refptr<Property> store(WrappedParam record);
    // The value the property of `param` asks for; false when it cannot be had.
    bool valueForDsp(WrappedParam& param, qkDSP* object, float& value);
    const qkParameterType* parameterType(qkDSP* object, int index) const;
    // The object and its value of the parameter; null without an object or for a value that is not finite.
    qkDSP* currentValue(const WrappedParam& param, float& value) const;
};

// The parameter type's value and unit texts of the object's current value of `index`.
QString value2QString(qkDSP* dsp, int index);
QString unit2QString(qkDSP* dsp, int index);
