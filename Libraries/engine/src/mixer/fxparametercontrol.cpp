#include "engine/mixer/fxparametercontrol.h"

#include "controltranslators.h"
#include "scopedflag.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <utility>

namespace
{

template <class T> T* translatorOf(const Property* property)
{
    if (!property)
        return nullptr;
    const ulvo::refptr<Translator> translator = property->translator();
    return qobject_cast<T*>(translator.get());
}

void setText(const Property* property, const QString& text)
{
    if (auto* translator = translatorOf<StringTranslator>(property))
        translator->setString(text);
}

// A plain text written only when it holds another one.
void changeText(const Property* property, const QString& text)
{
    if (auto* translator = translatorOf<StringTranslator>(property); translator && translator->string() != text)
        translator->setString(text);
}

// Moves a range end as setValue does, unless that leaves its state as it is:
// the write also clears a controller's take-over state and lock.
void setRangeEnd(const Property* property, float value)
{
    auto* end = translatorOf<NormalizedFloatTranslator>(property);
    if (!end)
        return;
    const State current = end->propertyState();
    if (!end->stateWithValue(current, value).sameValueAs(current))
        end->setValue(value);
}

State emptyRangeEnd(float value)
{
    return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 1.0f, -1.0f, "", 0, 0, nullptr);
}

} // namespace

// --- FxSmartControl ----------------------------------------------------------------------

FxSmartControl::FxSmartControl(StateNode* parent, const std::string& name, unsigned index, const std::string& prefix)
    : RefcountedStateNode(parent, name + std::to_string(index + 1), parent ? parent->stateMap().get() : nullptr, false)
    , m_index(index)
    , m_parameter(getProperty("Parameter"))
    , m_prefix(prefix)
{
    // Registering an observed property tells this node of its state at once,
    // before the member below is set: registration binds nothing.
    m_parameterId = registerProperty("ParameterID", StringTranslator::createInitialState("", true), Observe | Listed);
    m_label = registerProperty("Label", StringTranslator::createInitialState(), Listed);
    m_twoStateLabelOff = registerProperty("TwoStateLabelOff", StringTranslator::createInitialState("", true), Listed);
    if (auto* text = translatorOf<StringTranslator>(m_twoStateLabelOff.get()))
        text->setEditable(false);
    m_twoStateLabelOn = registerProperty("TwoStateLabelOn", StringTranslator::createInitialState("", true), Listed);
    if (auto* text = translatorOf<StringTranslator>(m_twoStateLabelOn.get()))
        text->setEditable(false);
    m_save = registerProperty("Save", ActionTriggerTranslator::createInitialState(), Observe);
}

// The transformer goes without disconnect(): a deleted observer leaves its properties.
FxSmartControl::~FxSmartControl() = default;

void FxSmartControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_parameterId.get()) {
        updateParameterID(property);
    } else if (property == m_save.get()) {
        auto* trigger = translatorOf<TwoStateTranslator>(property);
        if (!trigger || !trigger->state())
            return;
        if (m_transformer)
            m_transformer->saveState();
        trigger->toggle(false);
    }
}

void FxSmartControl::translatorChanged(Property* property, Translator*)
{
    if (property && property == m_boundParameter.get())
        updateParameterBinding(m_boundParameter, QString());
}

bool FxSmartControl::parentIsLoading()
{
    const auto* parameters = dynamic_cast<const FxParameterControl*>(parentNode());
    return parameters && parameters->isLoading();
}

void FxSmartControl::updateParameterID(Property* property)
{
    auto* translator = translatorOf<StringTranslator>(property);
    const QString id = translator ? translator->string() : QString();
    if (!id.isEmpty()) {
        // Another parameter assigned outside a load starts from a clean control;
        // a preset load keeps the labels, range and string map it restored.
        if (!m_lastParameterId.isEmpty() && !parentIsLoading() && m_lastParameterId != id)
            resetRouting();
        updateParameterBinding(id);
    } else {
        resetRouting();
    }
    m_lastParameterId = id;
}

void FxSmartControl::updateParameterBinding(const QString& id)
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    updateParameterBinding(map->getProperty(m_prefix + id.toStdString()), id);
}

void FxSmartControl::updateParameterBinding(ulvo::refptr<Property> parameter, const QString&)
{
    if (!parameter)
        return;
    const ulvo::refptr<Translator> translator = parameter->translator();
    if (translator == m_boundTranslator)
        return;
    if (m_transformer)
        m_transformer->disconnect();
    if (!updateParameterBindingInternal(parameter.get())) {
        resetBinding();
        return;
    }
    m_boundTranslator = translator;
    m_transformer->connect();
    if (m_boundParameter != parameter) {
        if (m_boundParameter)
            m_boundParameter->removeObserver(this);
        m_boundParameter = std::move(parameter);
        // Tells translatorChanged of the same translator at once, which changes nothing.
        m_boundParameter->addObserver(this);
    }
}

void FxSmartControl::setTransformer(ulvo::refptr<TranslatorTransformer> transformer)
{
    m_transformer = std::move(transformer);
}

void FxSmartControl::resetRouting()
{
    changeText(m_label.get(), QString());
    // The two-state labels send every write, also of the text they hold:
    // with a two-state transformer connected, that gives "Parameter" its
    // off and on texts again.
    setText(m_twoStateLabelOff.get(), QString());
    setText(m_twoStateLabelOn.get(), QString());
    resetBinding();
}

void FxSmartControl::resetBinding()
{
    if (m_boundParameter) {
        m_boundParameter->removeObserver(this);
        m_boundParameter = nullptr;
    }
    if (m_transformer)
        m_transformer->disconnect();
    m_boundTranslator = nullptr;
    m_transformer = nullptr;
}

// --- FxSmartKnobControl ------------------------------------------------------------------

FxSmartKnobControl::FxSmartKnobControl(
    StateNode* parent, const std::string& name, unsigned index, const std::string& prefix)
    : FxSmartControl(parent, name, index, prefix)
{
    m_normalizedMinValue = registerProperty("NormalizedMinValue", emptyRangeEnd(0.0f), Listed);
    if (auto* end = translatorOf<NormalizedFloatTranslator>(m_normalizedMinValue.get()))
        end->setEditable(false);
    m_normalizedMaxValue = registerProperty("NormalizedMaxValue", emptyRangeEnd(1.0f), Listed);
    if (auto* end = translatorOf<NormalizedFloatTranslator>(m_normalizedMaxValue.get()))
        end->setEditable(false);
}

void FxSmartKnobControl::resetRouting()
{
    // While a transformer is connected this also gives "Parameter" the full range back.
    setRangeEnd(m_normalizedMinValue.get(), 0.0f);
    setRangeEnd(m_normalizedMaxValue.get(), 1.0f);
    FxSmartControl::resetRouting();
}

bool FxSmartKnobControl::updateParameterBindingInternal(Property* parameter)
{
    const ulvo::refptr<Translator> translator = parameter ? parameter->translator() : ulvo::refptr<Translator>();
    Translator* kind = translator.get();
    if (!kind)
        return false;
    Property* shown = this->parameter();
    if (qobject_cast<NormalizedFloatTranslator*>(kind))
        setTransformer(
            ulvo::refptr<TranslatorTransformer>(new NormalizedFloatTranslatorTransformer(this, parameter, shown)));
    else if (qobject_cast<TwoStateTranslator*>(kind))
        setTransformer(ulvo::refptr<TranslatorTransformer>(new TwoStateTranslatorTransformer(this, parameter, shown)));
    else if (qobject_cast<StringListTranslator*>(kind))
        setTransformer(
            ulvo::refptr<TranslatorTransformer>(new StringListTranslatorTransformer(this, parameter, shown)));
    else
        return false;
    return true;
}

// --- FxSmartButtonControl ----------------------------------------------------------------

FxSmartButtonControl::FxSmartButtonControl(
    StateNode* parent, const std::string& name, unsigned index, const std::string& prefix)
    : FxSmartControl(parent, name, index, prefix)
{
    m_stringMap = registerProperty("StringMap", StringMapTranslator::createInitialState(-1), Listed);
    if (auto* entries = translatorOf<StringListTranslator>(m_stringMap.get()))
        entries->setEditable(false);
}

void FxSmartButtonControl::resetRouting()
{
    if (m_stringMap) {
        const State empty = StringMapTranslator::createInitialState(-1);
        if (!m_stringMap->state().sameValueAs(empty))
            m_stringMap->replace(empty, true);
    }
    FxSmartControl::resetRouting();
    // Unbound, the map is not for editing.
    mixercontrols::setEditableFlag<StringListTranslator>(m_stringMap.get(), false);
}

bool FxSmartButtonControl::updateParameterBindingInternal(Property* parameter)
{
    const ulvo::refptr<Translator> translator = parameter ? parameter->translator() : ulvo::refptr<Translator>();
    Translator* kind = translator.get();
    if (!kind)
        return false;
    Property* shown = this->parameter();
    if (qobject_cast<NormalizedFloatTranslator*>(kind) || qobject_cast<StringListTranslator*>(kind))
        setTransformer(ulvo::refptr<TranslatorTransformer>(new ButtonTranslatorTransformer(this, parameter, shown)));
    else if (qobject_cast<TwoStateTranslator*>(kind))
        setTransformer(ulvo::refptr<TranslatorTransformer>(new TwoStateTranslatorTransformer(this, parameter, shown)));
    else
        return false;
    return true;
}

// --- FxParameterControl ------------------------------------------------------------------

FxParameterControl::FxParameterControl(StateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Parameters", map, false)
{
    const std::string prefix = (parent ? parent->path() : std::string()) + "/DSP/";
    for (unsigned n = 1; n <= FxBankSlotControl::NumControls; ++n) {
        const ulvo::refptr<FxSmartControl> controls[] = {
            ulvo::refptr<FxSmartControl>(new FxSmartButtonControl(this, "Button", n - 1, prefix)),
            ulvo::refptr<FxSmartControl>(new FxSmartButtonControl(this, "KnobTouch", n - 1, prefix)),
            ulvo::refptr<FxSmartControl>(new FxSmartKnobControl(this, "Knob", n - 1, prefix)),
        };
        for (const ulvo::refptr<FxSmartControl>& control : controls) {
            m_controls.push_back(control);
            addChildNode(control.get());
        }
    }
}

FxParameterControl::~FxParameterControl() = default;

void FxParameterControl::resetRouting()
{
    for (const ulvo::refptr<FxSmartControl>& control : m_controls)
        control->resetRouting();
}

void FxParameterControl::updateParameters()
{
    // Cleared however the notifications end: a flag left set would keep every
    // later identifier change from resetting the control.
    const ScopedFlag loading(m_loading);
    forceRecursiveStateChanged();
}
