#include "engine/mixer/crossfadercontrol.h"

#include "controltranslators.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

using mixercontrols::translatorAs;

namespace
{

// The style texts that "StyleSelect" may hold, in the order they are matched.
struct StyleAlgorithm {
    const char* text;
    int algorithm;
};
constexpr StyleAlgorithm kStyleAlgorithms[] = {
    { CrossfaderControl::kStyleFilterLowHigh, 1 },
    { CrossfaderControl::kStyleFilterMid, 2 },
    { CrossfaderControl::kStyleCut18, 5 },
    { CrossfaderControl::kStyleCut16316, 6 },
    { CrossfaderControl::kStyleCut16, 7 },
    { CrossfaderControl::kStyleDuck, 8 },
    { CrossfaderControl::kStyleDuckBand, 9 },
    { CrossfaderControl::kStyleMorphStrong, 3 },
    { CrossfaderControl::kStyleMorphGentle, 4 },
};

State offOn(bool on = false)
{
    return TwoStateTranslator::createInitialState(on, on, "Off", "On", false);
}

State hold()
{
    return ActionHoldTranslator::createInitialState(false, false, "Off", "On", false);
}

bool twoStateOf(const Property* property)
{
    ulvo::refptr<Translator> holder;
    const auto* twoState = translatorAs<TwoStateTranslator>(property, holder);
    return twoState && twoState->state();
}

float valueOf(const Property* property, float fallback)
{
    ulvo::refptr<Translator> holder;
    const auto* value = translatorAs<NormalizedFloatTranslator>(property, holder);
    return value ? value->value() : fallback;
}

void setValueOf(const Property* property, float value)
{
    ulvo::refptr<Translator> holder;
    if (auto* translator = translatorAs<NormalizedFloatTranslator>(property, holder))
        translator->setValue(value, 0, 0);
}

} // namespace

const QStringList CrossfaderControl::kStyles = { QString::fromLatin1(kStyleFilterLowHigh),
    QString::fromLatin1(kStyleFilterMid), QString::fromLatin1(kStyleDuck), QString::fromLatin1(kStyleDuckBand),
    QString::fromLatin1(kStyleMorphStrong), QString::fromLatin1(kStyleMorphGentle) };

CrossfaderControl::CrossfaderControl(RefcountedStateNode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Crossfader", map, false)
    , m_main(new Crossfader)
    , m_cue(new Crossfader)
    , m_styleIndex(static_cast<int>(kStyles.indexOf(QString::fromLatin1(kStyleFilterLowHigh))))
{
    if (map && Configuration::isEmbedded(map) && Configuration::hasCrossFader(map)) {
        m_algorithm = kPlainAlgorithm;
        m_main->setAlgorithm(m_algorithm);
        m_cue->setAlgorithm(m_algorithm);
    }
    m_position = registerProperty("Position",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 100.0f, 0.0f, "%.2f %%", 0),
        Observe | Force | Listed);
    m_transformLeft = registerProperty("TransformLeft", hold(), Observe | Force);
    m_transformRight = registerProperty("TransformRight", hold(), Observe | Force);
    m_invert = registerProperty("Invert", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"),
        Observe | Force | Listed);
    m_pfl = registerProperty("PFL", offOn(), Observe | Force | Listed);
    m_curve = registerProperty("Curve",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%.0f %", 0), Observe | Listed);
    m_styleEnabled = registerProperty("StyleEnabled", offOn(), Observe);
    m_styleSelect = registerProperty("StyleSelect",
        StringListTranslator::createInitialState(m_styleIndex, m_styleIndex, kStyles, 0, false), Observe | Listed);
    m_styleInverted = registerProperty("StyleInverted", offOn(), Observe | Listed);
    m_masterValue = registerProperty("MasterValue",
        NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f %%", 0), Force);
    m_volumeLeft = registerProperty(
        "VolumeLeft", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "", 0), 0);
    m_volumeRight = registerProperty(
        "VolumeRight", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "", 0), 0);
    // A restored curve comes back with the default flags.
    ulvo::refptr<Translator> holder;
    if (auto* curve = translatorAs<NormalizedFloatTranslator>(m_curve.get(), holder))
        curve->resetNonValueRelated();
}

CrossfaderControl::~CrossfaderControl() = default;

void CrossfaderControl::crossFade(float position)
{
    m_storedPosition = position;
    const float a = m_leftTransform ? 1.0f : 1.0f - position;
    const float b = m_rightTransform ? 1.0f : position;
    m_cue->setCrossfade(a, b);
    if (!m_pflActive)
        m_main->setCrossfade(a, b);
    updateVolumes();
}

void CrossfaderControl::setCrossfaderAlgorithm(int number)
{
    m_algorithm = number;
    if (!m_pflActive)
        m_main->setAlgorithm(number);
    m_cue->setAlgorithm(number);
}

void CrossfaderControl::setCurrentCrossfaderAlgorithm()
{
    if (!twoStateOf(m_styleEnabled.get())) {
        setEditable(m_curve, true);
        setCrossfaderAlgorithm(kPlainAlgorithm);
        return;
    }
    ulvo::refptr<Translator> holder;
    auto* styles = translatorAs<StringListTranslator>(m_styleSelect.get(), holder);
    const QString style = styles ? styles->string() : QString();
    for (const StyleAlgorithm& entry : kStyleAlgorithms) {
        if (style == QLatin1String(entry.text)) {
            setCrossfaderAlgorithm(entry.algorithm);
            break;
        }
    }
    setEditable(m_curve, false);
    if (styles) {
        m_styleSelectGuard = true;
        styles->setCurrentIdx(m_styleIndex);
        m_styleSelectGuard = false;
    }
}

void CrossfaderControl::setCrossfaderAlgorithmInverted(bool inverted)
{
    m_inverted = inverted;
    if (!m_pflActive)
        m_main->setCrossfaderAlgorithmInverted(inverted);
    m_cue->setCrossfaderAlgorithmInverted(inverted);
}

void CrossfaderControl::setCrossFaderPFL(bool on)
{
    m_pflActive = on;
    if (!on) {
        m_main->setAlgorithm(m_algorithm);
        m_main->setCrossfaderAlgorithmInverted(m_inverted);
    }
}

void CrossfaderControl::setCrossFaderCurve(float curve)
{
    m_main->setCurve(curve);
    m_cue->setCurve(curve);
    crossFade(positionValue());
}

void CrossfaderControl::startCrossfaderTransform(bool left)
{
    m_leftTransform = left;
    m_rightTransform = !left;
    crossFade(m_storedPosition);
}

void CrossfaderControl::stopCrossfaderTransform()
{
    m_leftTransform = false;
    m_rightTransform = false;
    crossFade(m_storedPosition);
}

void CrossfaderControl::updateVolumes()
{
    setValueOf(m_volumeLeft.get(), m_main->getVolumeLeft());
    setValueOf(m_volumeRight.get(), m_main->getVolumeRight());
}

float CrossfaderControl::positionValue() const
{
    return valueOf(m_position.get(), m_storedPosition);
}

void CrossfaderControl::setEditable(const ulvo::refptr<Property>& property, bool editable)
{
    ulvo::refptr<Translator> holder;
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    auto* controller = dynamic_cast<ExternalControllerTranslator*>(holder.get());
    if (controller && controller->editable() != editable)
        controller->setEditable(editable);
}

void CrossfaderControl::positionChanged(float position)
{
    crossFade(position);
    if (twoStateOf(m_pfl.get()))
        return;
    setEditable(m_pfl, position < kPflLowerBound || position > kPflUpperBound);
}

void CrossfaderControl::pflChanged(bool on)
{
    setCrossFaderPFL(on);
    const float position = positionValue();
    if (on == m_lastPfl)
        return;
    m_lastPfl = on;
    setEditable(m_curve, !on);
    if (on) {
        setValueOf(m_masterValue.get(), position);
        return;
    }
    const float master = valueOf(m_masterValue.get(), position);
    setValueOf(m_position.get(), master);
    // The same value sends no change: apply it to both crossfaders here too.
    crossFade(master);
    if (position >= kPflLowerBound && position <= kPflUpperBound)
        setEditable(m_pfl, false);
}

int CrossfaderControl::crossfaderAlgorithm() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_algorithm;
}

bool CrossfaderControl::pflActive() const
{
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_pflActive;
}

void CrossfaderControl::stateChanged(Property* property)
{
    if (!property || mixercontrols::isIgnoredControllerChange(property))
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (property == m_position.get()) {
        positionChanged(valueOf(property, m_storedPosition));
    } else if (property == m_styleEnabled.get()) {
        setCurrentCrossfaderAlgorithm();
    } else if (property == m_styleInverted.get()) {
        setCrossfaderAlgorithmInverted(twoStateOf(property));
    } else if (property == m_styleSelect.get()) {
        if (m_styleSelectGuard)
            return;
        ulvo::refptr<Translator> holder;
        if (const auto* styles = translatorAs<StringListTranslator>(property, holder))
            m_styleIndex = styles->currentIdx();
        setCurrentCrossfaderAlgorithm();
    } else if (property == m_pfl.get()) {
        pflChanged(twoStateOf(property));
    } else if (property == m_curve.get()) {
        setCrossFaderCurve(valueOf(property, 0.0f));
    } else if (property == m_invert.get()) {
        if (!twoStateOf(property))
            return;
        ulvo::refptr<Translator> holder;
        if (auto* inverted = translatorAs<TwoStateTranslator>(m_styleInverted.get(), holder))
            inverted->toggle(!inverted->state());
    } else if (property == m_transformLeft.get() || property == m_transformRight.get()) {
        if (twoStateOf(property))
            startCrossfaderTransform(property == m_transformLeft.get());
        else
            stopCrossfaderTransform();
    }
}
