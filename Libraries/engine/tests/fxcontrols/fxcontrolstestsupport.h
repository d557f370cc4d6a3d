#pragma once
// An effect slot as the bank builds it: the node "/Slot" with its smart
// controls ("Parameters") and an effect node "DSP" whose parameters a small
// sound-engine object publishes through the parameter bridge.

#include "engine/mixer/fxparametercontrol.h"

#include "soundengine/framework/qkdsp.h"

#include "state/bindings/zqparamwrapper.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translator.h"
#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <string>

namespace fxcontrolstest
{

inline ulvo::refptr<StateMap> makeMap()
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    return map;
}

template <class T> T* translatorOf(const Property* property)
{
    if (!property)
        return nullptr;
    const ulvo::refptr<Translator> translator = property->translator();
    return qobject_cast<T*>(translator.get());
}

// The parameters of the test effect, in parameter order.
enum EffectParameter { kActive, kDepth, kMode };

inline const qkParameterTypeOnOff kOnOffType;
inline const qkParameterType kContinuousType;
inline const qkParameterTypeString kModeType({ "Straight", "Swing", "Triplet" });

// A sound-engine object with an on/off switch, a continuous value and a
// three-way choice; it counts the values it is given.
class TestEffect : public qkDSP
{
public:
    TestEffect()
        : qkDSP({
            { "Active", 0.0f, &kOnOffType },
            { "Depth", 0.5f, &kContinuousType },
            { "Mode", 0.0f, &kModeType },
        })
    {
    }

    void setParameter(long index, float value) override
    {
        ++sets;
        qkDSP::setParameter(index, value);
    }
    // The object changes a value itself and says so (as from its idle pass).
    void changeAndTell(long index, float value)
    {
        storeParameter(index, value);
        notifyObservers(qkObserver::kParameterChanged, static_cast<int>(index), value, nullptr, 0);
    }

    int sets = 0;
};

// The effect's node "DSP" under the slot, publishing the object's parameters
// as the deck effects do: "Active" (two-state), "Depth" (0 to 100 %, linear)
// and "Mode" (a list).
class TestEffectNode : public RefcountedStateNode, public ZqParamWrapper
{
public:
    TestEffectNode(StateNode* slot, TestEffect* effect)
        : RefcountedStateNode(slot, "DSP", slot->stateMap().get(), false)
        , ZqParamWrapper(this)
    {
        setDSP(effect);
        const int flags = Observe | Listed;
        active = _wrapParam(
            kActive, "Active", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), flags, 11);
        depth = _wrapParam(kDepth, "Depth",
            NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, -1.0f, "%.0f %%", 0, 0, nullptr),
            flags, 11);
        mode = _wrapParam(kMode, "Mode",
            StringListTranslator::createInitialState(
                0, 0, QStringList { "Straight", "Swing", "Triplet" }, 0, true, nullptr),
            flags, 11);
    }
    void stateChanged(Property* property) override { ZqParamWrapper::stateChanged(property); }

    ulvo::refptr<Property> active;
    ulvo::refptr<Property> depth;
    ulvo::refptr<Property> mode;
};

struct SlotRig {
    SlotRig()
    {
        slot->addChildNode(parameters.get());
        slot->addChildNode(dsp.get());
    }

    Property* property(const std::string& path) const { return map->getProperty(path).get(); }
    // "/Slot/Parameters/<control>/<name>"
    Property* control(const std::string& control, const std::string& name) const
    {
        return property("/Slot/Parameters/" + control + "/" + name);
    }
    FxSmartControl* smartControl(const std::string& name) const
    {
        for (const ulvo::refptr<FxSmartControl>& control : parameters->smartControls()) {
            if (control->id() == name)
                return control.get();
        }
        return nullptr;
    }
    void setText(Property* property, const QString& text) const
    {
        ASSERT_NE(translatorOf<StringTranslator>(property), nullptr) << property->path();
        translatorOf<StringTranslator>(property)->setString(text);
    }
    void assign(const std::string& control, const QString& id) const
    {
        setText(this->control(control, "ParameterID"), id);
    }
    QString text(const std::string& control, const std::string& name) const
    {
        auto* translator = translatorOf<StringTranslator>(this->control(control, name));
        return translator ? translator->string() : QString();
    }
    NormalizedFloatTranslator* number(Property* property) const
    {
        return translatorOf<NormalizedFloatTranslator>(property);
    }
    NormalizedFloatTranslator* number(const std::string& control, const std::string& name) const
    {
        return number(this->control(control, name));
    }
    void fire(const std::string& control, const std::string& trigger) const
    {
        auto* action = translatorOf<TwoStateTranslator>(this->control(control, trigger));
        ASSERT_NE(action, nullptr) << control << "/" << trigger;
        action->toggle(true);
    }

    TestEffect effect; // outlives the node that observes it
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RefcountedStateNode> slot { new RefcountedStateNode(nullptr, "Slot", map.get(), false) };
    ulvo::refptr<FxParameterControl> parameters { new FxParameterControl(slot.get(), map.get()) };
    ulvo::refptr<TestEffectNode> dsp { new TestEffectNode(slot.get(), &effect) };
};

} // namespace fxcontrolstest
