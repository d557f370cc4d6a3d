#include "engine/mixer/translatortransformer.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringmaptranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace
{

template <class T> T* translatorOf(const Property* property)
{
    if (!property)
        return nullptr;
    const ulvo::refptr<Translator> translator = property->translator();
    return qobject_cast<T*>(translator.get());
}

QString textOf(const Property* property)
{
    auto* text = translatorOf<StringTranslator>(property);
    return text ? text->string() : QString();
}

void setStringEditable(const Property* property, bool editable)
{
    mixercontrols::setEditableFlag<StringTranslator>(property, editable);
}

void setNormalizedEditable(const Property* property, bool editable)
{
    mixercontrols::setEditableFlag<NormalizedFloatTranslator>(property, editable);
}

void setTwoStateEditable(const Property* property, bool editable)
{
    mixercontrols::setEditableFlag<TwoStateTranslator>(property, editable);
}

void setListEditable(const Property* property, bool editable)
{
    mixercontrols::setEditableFlag<StringListTranslator>(property, editable);
}

// A momentary trigger of `node`, idle. Never saved, each transformer starts
// it from its initial state. One that already holds it is taken as it is, so
// that a rebind writes nothing; its editable flag (and the change type that
// flag records) is set by the transformer right after, so those may differ.
// Anything else (fired, learned, labelled, or made by a peer) is registered
// again from the initial state.
ulvo::refptr<Property> idleTrigger(StateNode* node, const std::string& name)
{
    const State initial = ActionTriggerTranslator::createInitialState();
    if (const ulvo::refptr<Property> existing = node->getProperty(name); existing) {
        State seen = existing->state();
        if (seen.type() == initial.type() && seen.size() == initial.size()) {
            const ControllerHeader start = ControllerHeader::fromBytes(initial.data());
            seen = seen.deepCopy();
            ControllerHeader::setEditable(seen.mutableData(), start.editable != 0);
            ControllerHeader::setLastChangeType(seen.mutableData(), start.lastChangeType);
            if (seen.sameValueAs(initial) && translatorOf<ActionTriggerTranslator>(existing.get()))
                return existing;
        }
    }
    return node->registerProperty(name, initial, StateNode::Force);
}

} // namespace

// --- TranslatorTransformer -------------------------------------------------------------

TranslatorTransformer::TranslatorTransformer(StateNode* node, Property* original, Property* transformed)
    : m_node(node)
    , m_original(original)
    , m_transformed(transformed)
{
}

TranslatorTransformer::~TranslatorTransformer() = default;

void TranslatorTransformer::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_original.get())
        originalStateChanged();
    else if (property == m_transformed.get())
        transformedStateChanged();
}

ulvo::refptr<StateMap> TranslatorTransformer::stateMap() const
{
    const ulvo::refptr<StateNode> node = m_node.lock();
    return node ? node->stateMap() : ulvo::refptr<StateMap>();
}

ulvo::refptr<Property> TranslatorTransformer::nodeProperty(const std::string& name) const
{
    const ulvo::refptr<StateNode> node = m_node.lock();
    if (!node || !node->stateMap())
        return {};
    return node->getProperty(name);
}

void TranslatorTransformer::cloneState(const Property* source, Property* target) const
{
    // Looking the paths up again would miss a removed parameter, or find
    // whatever sits at its path now.
    if (stateMap())
        static_cast<void>(StateMap::cloneState(source, target));
}

// --- NormalizedFloatTranslatorTransformer ------------------------------------------------

NormalizedFloatTranslatorTransformer::NormalizedFloatTranslatorTransformer(
    StateNode* node, Property* original, Property* transformed)
    : TranslatorTransformer(node, original, transformed)
{
    cloneState(original, transformed);
    if (node && node->stateMap()) {
        m_setMinimum = idleTrigger(node, "SetNormalizedMinValue");
        m_setMaximum = idleTrigger(node, "SetNormalizedMaxValue");
    }
    m_minimumProperty = nodeProperty("NormalizedMinValue");
    m_maximumProperty = nodeProperty("NormalizedMaxValue");
    updateEditableState(false);
}

void NormalizedFloatTranslatorTransformer::connect()
{
    for (const ulvo::refptr<Property>& property :
        { m_original, m_transformed, m_setMinimum, m_setMaximum, m_minimumProperty, m_maximumProperty }) {
        if (property)
            property->addObserver(this);
    }
    updateEditableState(true);
}

void NormalizedFloatTranslatorTransformer::disconnect()
{
    for (const ulvo::refptr<Property>& property :
        { m_original, m_transformed, m_setMinimum, m_setMaximum, m_minimumProperty, m_maximumProperty }) {
        if (property)
            property->removeObserver(this);
    }
    updateEditableState(false);
}

void NormalizedFloatTranslatorTransformer::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_setMinimum.get())
        capture(m_setMinimum.get(), m_minimumProperty.get());
    else if (property == m_setMaximum.get())
        capture(m_setMaximum.get(), m_maximumProperty.get());
    else if (property == m_minimumProperty.get())
        minimumChanged();
    else if (property == m_maximumProperty.get())
        maximumChanged();
    else
        TranslatorTransformer::stateChanged(property);
}

void NormalizedFloatTranslatorTransformer::updateProperty(Property* from, Property* to)
{
    auto* source = translatorOf<NormalizedFloatTranslator>(from);
    auto* target = translatorOf<NormalizedFloatTranslator>(to);
    if (source && target)
        target->setUnnormalized(source->unnormalized());
}

void NormalizedFloatTranslatorTransformer::originalStateChanged()
{
    if (m_transferring)
        return;
    m_transferring = true;
    updateProperty(m_original.get(), m_transformed.get());
    m_transferring = false;
}

void NormalizedFloatTranslatorTransformer::transformedStateChanged()
{
    if (m_transferring)
        return;
    m_transferring = true;
    updateProperty(m_transformed.get(), m_original.get());
    m_transferring = false;
}

void NormalizedFloatTranslatorTransformer::capture(Property* trigger, Property* end)
{
    auto* action = translatorOf<TwoStateTranslator>(trigger);
    if (!action || !action->state())
        return;
    auto* parameter = translatorOf<NormalizedFloatTranslator>(m_original.get());
    if (auto* position = translatorOf<NormalizedFloatTranslator>(end); position && parameter)
        position->setValue(parameter->value());
    action->toggle(false);
}

void NormalizedFloatTranslatorTransformer::minimumChanged()
{
    auto* position = translatorOf<NormalizedFloatTranslator>(m_minimumProperty.get());
    if (!position)
        return;
    const float v = position->value();
    if (v > m_maximum) {
        position->setValue(m_minimum); // refused: the minimum stays below the maximum
        return;
    }
    if (v == m_minimum)
        return;
    m_minimum = v;
    setRangeEnd(true, v);
}

void NormalizedFloatTranslatorTransformer::maximumChanged()
{
    auto* position = translatorOf<NormalizedFloatTranslator>(m_maximumProperty.get());
    if (!position)
        return;
    const float v = position->value();
    if (v < m_minimum) {
        position->setValue(m_maximum); // refused: the maximum stays above the minimum
        return;
    }
    if (v == m_maximum)
        return;
    m_maximum = v;
    setRangeEnd(false, v);
}

void NormalizedFloatTranslatorTransformer::setRangeEnd(bool minimumEnd, float position)
{
    auto* parameter = translatorOf<NormalizedFloatTranslator>(m_original.get());
    auto* knob = translatorOf<NormalizedFloatTranslator>(m_transformed.get());
    if (!parameter || !knob)
        return;
    const float units = parameter->unnormalize(m_original->state(), position);
    m_transferring = true;
    if (minimumEnd)
        knob->setMinimum(units);
    else
        knob->setMaximum(units);
    // The knob shows the parameter, at its nearest end when the parameter lies outside.
    knob->setUnnormalized(parameter->unnormalized());
    m_transferring = false;
    // A parameter outside the new range moves to that end; one inside stays
    // where it is, also when the range grows past a value the knob had been
    // holding at its old end.
    const float low = std::min(knob->minimum(), knob->maximum());
    const float high = std::max(knob->minimum(), knob->maximum());
    const float current = parameter->unnormalized();
    if (current < low || current > high)
        transformedStateChanged();
}

void NormalizedFloatTranslatorTransformer::updateEditableState(bool editable)
{
    setTwoStateEditable(m_setMinimum.get(), editable);
    setTwoStateEditable(m_setMaximum.get(), editable);
    setNormalizedEditable(m_minimumProperty.get(), editable);
    setNormalizedEditable(m_maximumProperty.get(), editable);
}

// --- TwoStateTranslatorTransformer -------------------------------------------------------

TwoStateTranslatorTransformer::TwoStateTranslatorTransformer(StateNode* node, Property* original, Property* transformed)
    : TranslatorTransformer(node, original, transformed)
    , m_labelOff(nodeProperty("TwoStateLabelOff"))
    , m_labelOn(nodeProperty("TwoStateLabelOn"))
{
    auto* parameter = translatorOf<TwoStateTranslator>(original);
    if (!parameter || !transformed)
        return;
    const QByteArray off = initialStringForState(m_labelOff.get(), false).toUtf8();
    const QByteArray on = initialStringForState(m_labelOn.get(), true).toUtf8();
    // Toggling: increments and decrements of a controller flip the state.
    transformed->replace(TwoStateTranslator::createInitialState(parameter->state(), parameter->defaultValue() != 0.0f,
                             off.constData(), on.constData(), true),
        true);
}

QString TwoStateTranslatorTransformer::initialStringForState(const Property* label, bool state) const
{
    const QString text = textOf(label);
    if (!text.isEmpty())
        return text;
    auto* parameter = translatorOf<TwoStateTranslator>(m_original.get());
    return parameter ? parameter->stringForState(state) : QString();
}

void TwoStateTranslatorTransformer::connect()
{
    for (const ulvo::refptr<Property>& property : { m_original, m_transformed, m_labelOff, m_labelOn }) {
        if (property)
            property->addObserver(this);
    }
    setLabelsEditable(true);
}

void TwoStateTranslatorTransformer::disconnect()
{
    for (const ulvo::refptr<Property>& property : { m_original, m_transformed, m_labelOff, m_labelOn }) {
        if (property)
            property->removeObserver(this);
    }
    setLabelsEditable(false);
}

void TwoStateTranslatorTransformer::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_labelOff.get())
        setStringForState(textOf(property), false);
    else if (property == m_labelOn.get())
        setStringForState(textOf(property), true);
    else
        TranslatorTransformer::stateChanged(property);
}

void TwoStateTranslatorTransformer::originalStateChanged()
{
    auto* from = translatorOf<TwoStateTranslator>(m_original.get());
    auto* to = translatorOf<TwoStateTranslator>(m_transformed.get());
    // The inequality ends the echo.
    if (from && to && from->state() != to->state())
        to->toggle(from->state());
}

void TwoStateTranslatorTransformer::transformedStateChanged()
{
    auto* from = translatorOf<TwoStateTranslator>(m_transformed.get());
    auto* to = translatorOf<TwoStateTranslator>(m_original.get());
    if (from && to && from->state() != to->state())
        to->toggle(from->state());
}

void TwoStateTranslatorTransformer::setStringForState(const QString& text, bool state)
{
    if (text.isEmpty()) {
        resetStringForState(state);
        return;
    }
    if (auto* shown = translatorOf<TwoStateTranslator>(m_transformed.get()))
        shown->setStringForState(text, state);
}

void TwoStateTranslatorTransformer::resetStringForState(bool state)
{
    auto* parameter = translatorOf<TwoStateTranslator>(m_original.get());
    auto* shown = translatorOf<TwoStateTranslator>(m_transformed.get());
    if (parameter && shown)
        shown->setStringForState(parameter->stringForState(state), state);
}

void TwoStateTranslatorTransformer::setLabelsEditable(bool editable)
{
    setStringEditable(m_labelOff.get(), editable);
    setStringEditable(m_labelOn.get(), editable);
}

// --- StringListTranslatorTransformer -----------------------------------------------------

StringListTranslatorTransformer::StringListTranslatorTransformer(
    StateNode* node, Property* original, Property* transformed)
    : TranslatorTransformer(node, original, transformed)
{
    cloneState(original, transformed);
}

void StringListTranslatorTransformer::connect()
{
    for (const ulvo::refptr<Property>& property : { m_original, m_transformed }) {
        if (property)
            property->addObserver(this);
    }
}

void StringListTranslatorTransformer::disconnect()
{
    for (const ulvo::refptr<Property>& property : { m_original, m_transformed }) {
        if (property)
            property->removeObserver(this);
    }
}

void StringListTranslatorTransformer::updateIndex(Property* from, Property* to)
{
    auto* source = translatorOf<StringListTranslator>(from);
    auto* target = translatorOf<StringListTranslator>(to);
    if (source && target && source->currentIdx() != target->currentIdx())
        target->setCurrentIdx(source->currentIdx());
}

void StringListTranslatorTransformer::originalStateChanged()
{
    if (m_transferring)
        return;
    m_transferring = true;
    updateIndex(m_original.get(), m_transformed.get());
    m_transferring = false;
}

void StringListTranslatorTransformer::transformedStateChanged()
{
    if (m_transferring)
        return;
    m_transferring = true;
    updateIndex(m_transformed.get(), m_original.get());
    m_transferring = false;
}

// --- ButtonTranslatorTransformer ---------------------------------------------------------

ButtonTranslatorTransformer::ButtonTranslatorTransformer(StateNode* node, Property* original, Property* transformed)
    : TranslatorTransformer(node, original, transformed)
    , m_stringMap(nodeProperty("StringMap"))
{
    cloneState(m_stringMap.get(), transformed);
    setStringMapEditable(false);
}

void ButtonTranslatorTransformer::connect()
{
    for (const ulvo::refptr<Property>& property : { m_original, m_transformed, m_stringMap }) {
        if (property)
            property->addObserver(this);
    }
    setStringMapEditable(true);
}

void ButtonTranslatorTransformer::disconnect()
{
    for (const ulvo::refptr<Property>& property : { m_original, m_transformed, m_stringMap }) {
        if (property)
            property->removeObserver(this);
    }
    setStringMapEditable(false);
}

void ButtonTranslatorTransformer::stateChanged(Property* property)
{
    if (property && property == m_stringMap.get())
        cloneState(m_stringMap.get(), m_transformed.get());
    else
        TranslatorTransformer::stateChanged(property);
}

void ButtonTranslatorTransformer::transformedStateChanged()
{
    auto* shown = translatorOf<StringMapTranslator>(m_transformed.get());
    if (!shown)
        return;
    // A notification from inside this handler (the echo of step below) ends here.
    if (m_applying.test_and_set(std::memory_order_acquire))
        return;
    struct Release {
        std::atomic_flag& flag;
        ~Release() { flag.clear(std::memory_order_release); }
    } release { m_applying };

    const QString value = shown->currentValue();
    const int index = shown->currentIdx();
    if (!value.isEmpty())
        setOriginalState(value);
    if (auto* entries = translatorOf<StringMapTranslator>(m_stringMap.get()); entries && entries->currentIdx() != index)
        entries->setCurrentIdx(index);
}

void ButtonTranslatorTransformer::setOriginalState(const QString& text)
{
    if (auto* number = translatorOf<NormalizedFloatTranslator>(m_original.get())) {
        const float v = valueFromText(text);
        if (std::fabs(v - number->unnormalized()) >= kSmallestDifference)
            number->setUnnormalized(v);
    } else if (auto* list = translatorOf<StringListTranslator>(m_original.get())) {
        if (text != list->string())
            list->setString(text);
    }
}

void ButtonTranslatorTransformer::saveState()
{
    auto* entries = translatorOf<StringMapTranslator>(m_stringMap.get());
    if (!entries)
        return;
    const int index = entries->currentIdx();
    QString text;
    if (auto* number = translatorOf<NormalizedFloatTranslator>(m_original.get()))
        text = valueText(number->unnormalized());
    else if (auto* list = translatorOf<StringListTranslator>(m_original.get()))
        text = list->string();
    // An empty map has no entry to store into.
    if (index >= 0 && index < entries->numEntries())
        entries->setValueString(static_cast<uint>(index), text);
}

QString ButtonTranslatorTransformer::valueText(float value)
{
    return QString::number(static_cast<double>(value), 'g', 6);
}

float ButtonTranslatorTransformer::valueFromText(const QString& text)
{
    bool ok = false;
    const float v = text.toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

void ButtonTranslatorTransformer::setStringMapEditable(bool editable)
{
    setListEditable(m_stringMap.get(), editable);
}
