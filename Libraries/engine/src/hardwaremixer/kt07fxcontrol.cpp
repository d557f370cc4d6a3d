#include "engine/hardwaremixer/kt07fxcontrol.h"

#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>
#include <string>

namespace tdp = PropertyValues;

namespace
{
const QStringList& beats()
{
    static const QStringList list { "1/32", "1/16", "1/8", "1/4", "1/2", "3/4", "1", "2", "4", "8" };
    return list;
}

std::vector<KT07FXDescription> buildEffects()
{
    const QStringList& b = beats();
    struct Row {
        const char* name;
        const char* param;
        const char* twoState;
        const char* defaultBeat;
        QStringList beatLengths;
    };
    const Row rows[] = {
        { "Echo", "Feedback", "Freeze", "1", b },
        { "Delay", "", "", "1", b },
        { "Hall Echo", "Decay", "Freeze", "1", b },
        { "Ping Pong", "Pan", "", "1", b },
        { "Auto Gate", "", "", "1", b },
        { "Flanger", "", "", "1", b },
        { "Filter LFO", "Resonance", "", "1", b },
        { "Phaser", "", "", "1", b },
        { "Bit Crush", "AVG", "", "8", { "8", "16", "32" } },
        { "Roll", "", "", "1", b },
        { "Rev. Roll", "", "", "1", b },
        { "Beat Break", "Pattern", "", "", {} },
        { "Scratch", "", "", "1", b },
        { "Reverb", "Decay", "Freeze", "1", {} },
    };
    std::vector<KT07FXDescription> out;
    for (const Row& row : rows)
        out.push_back(
            { row.name, static_cast<int>(out.size()), row.param, row.twoState, row.defaultBeat, row.beatLengths });
    return out;
}

State level(float value)
{
    return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 127.0f, 0.0f, "%.0f", 0);
}

State offOn()
{
    return TwoStateTranslator::createInitialState(false, false, "Off", "On", false);
}

// Parameter values stay on whole steps of the mixer's 0..127 range.
float onStep(float normalized)
{
    return std::round(normalized * 127.0f) / 127.0f;
}

} // namespace

void KT07FXBeatIndexStore::store(const QString& effect, int index)
{
    (effect == QLatin1String(kOwnSlotEffect) ? m_bitCrush : m_shared) = index;
}

int KT07FXBeatIndexStore::restore(const QString& effect, int defaultIndex) const
{
    const int stored = index(effect);
    return stored < 0 ? defaultIndex : stored;
}

int KT07FXBeatIndexStore::index(const QString& effect) const
{
    return effect == QLatin1String(kOwnSlotEffect) ? m_bitCrush : m_shared;
}

const std::vector<KT07FXDescription>& KT07FXControl::effects()
{
    static const std::vector<KT07FXDescription> table = buildEffects();
    return table;
}

KT07FXControl::KT07FXControl(RefcountedStateNode* parent, StateMap* stateMap, int slotIndex)
    : RefcountedStateNode(parent, "FXSlot" + std::to_string(slotIndex + 1), stateMap, false)
{
    if (!stateMap)
        return;
    QStringList names;
    for (const KT07FXDescription& effect : effects())
        names << effect.name;
    const int n = static_cast<int>(effects().size());
    m_effectList = registerProperty("EffectList", StringListTranslator::createInitialState(0, 0, names, 0, false), 0);
    m_effectJogWrapper = registerProperty(
        "EffectJogWrapper", IntegerTranslator::createInitialState(0, 0, kEncoderStepsPerEffect * n), Listed);
    m_paramName = registerProperty("ParamName", StringTranslator::createInitialState("", false), 0);
    m_paramValue = registerProperty(
        "ParamValue", NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 127.0f, 1.0f, "", 0), 0);
    m_paramValueJogWrapper = registerProperty("ParamValueJogWrapper", level(0.0f), Observe);
    m_twoStateParamName = registerProperty("TwoStateParamName", StringTranslator::createInitialState("", false), 0);
    m_twoStateParam = registerProperty("TwoStateParam", offOn(), 0);
    m_reset = registerProperty("Reset", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), 0);
    m_frequency = registerProperty("Frequency", level(0.5f), 0);
    m_frequencyJogWrapper = registerProperty("FrequencyJogWrapper", level(0.0f), Observe);
    m_enable = registerProperty("Enable", offOn(), 0);
    m_beatLength
        = registerProperty("BeatLength", StringListTranslator::createInitialStateCStr(-1, -1, {}, 0, false), Listed);
    m_wetDry = registerProperty("WetDry", level(0.0f), 0);
    m_effectList->addObserver(this);
    m_effectJogWrapper->addObserver(this);
}

KT07FXControl::~KT07FXControl()
{
    for (const ulvo::refptr<Property>& watched : { m_effectList, m_effectJogWrapper }) {
        if (watched)
            watched->removeObserver(this);
    }
}

void KT07FXControl::stateChanged(Property* p)
{
    if (!p)
        return;
    if (p == m_effectList.get())
        updateParamNamesAndReset();
    else if (p == m_effectJogWrapper.get())
        wrapEffectJog();
    else if (p == m_paramValueJogWrapper.get())
        wrapParamJog();
    else if (p == m_frequencyJogWrapper.get())
        wrapFrequencyToAddSilentCentre();
}

void KT07FXControl::wrapEffectJog()
{
    const auto jog = tdp::translatorAs<IntegerTranslator>(m_effectJogWrapper);
    const auto list = tdp::translatorAs<StringListTranslator>(m_effectList);
    if (!jog || !list)
        return;
    const int n = static_cast<int>(effects().size());
    const double x = static_cast<double>(jog->getUnnormalized()) / (kEncoderStepsPerEffect * n);
    const int i = n > 1 ? static_cast<int>((n - 1) * x + 0.5) : 0;
    if (i >= 0 && i < n && i != list->currentIdx())
        list->setCurrentIdx(i);
}

void KT07FXControl::updateParamNamesAndReset()
{
    const auto list = tdp::translatorAs<StringListTranslator>(m_effectList);
    if (!list)
        return;
    const int e = list->currentIdx();
    if (e < 0 || e >= static_cast<int>(effects().size()))
        return;
    storePreviousEffectsData();
    const KT07FXDescription& d = effects()[static_cast<size_t>(e)];

    if (const auto name = tdp::translatorAs<StringTranslator>(m_twoStateParamName))
        name->setString(d.twoStateParamName);
    if (const auto name = tdp::translatorAs<StringTranslator>(m_paramName))
        name->setString(d.paramName);
    if (const auto jog = tdp::translatorAs<NormalizedFloatTranslator>(m_paramValueJogWrapper))
        jog->setValue(0.5f);
    if (const auto jog = tdp::translatorAs<NormalizedFloatTranslator>(m_frequencyJogWrapper))
        jog->setValue(0.5f);
    if (const auto two = tdp::translatorAs<TwoStateTranslator>(m_twoStateParam))
        two->toggle(false);
    if (const auto enable = tdp::translatorAs<TwoStateTranslator>(m_enable))
        enable->toggle(false);
    const int w = static_cast<int>(d.beatLengths.indexOf(d.defaultBeatLength));
    // A remembered index that does not fit this effect's list (an empty one)
    // selects nothing rather than a beat length that is not there.
    int selected = m_beatIndexStore.restore(d.name, w);
    if (selected >= d.beatLengths.size())
        selected = d.beatLengths.isEmpty() ? -1 : w;
    if (const auto beat = tdp::translatorAs<StringListTranslator>(m_beatLength))
        beat->setQStringListWithIndex(d.beatLengths, selected, w);
}

void KT07FXControl::storePreviousEffectsData()
{
    const auto& table = effects();
    // An effect without beat lengths had nothing chosen: the slot it shares
    // keeps the choice of the effect before it.
    if (const auto beat = tdp::translatorAs<StringListTranslator>(m_beatLength);
        beat && m_previousEffectIndex < table.size() && !table[m_previousEffectIndex].beatLengths.isEmpty())
        m_beatIndexStore.store(table[m_previousEffectIndex].name, beat->currentIdx());
    if (const auto list = tdp::translatorAs<StringListTranslator>(m_effectList))
        m_previousEffectIndex = static_cast<std::uint64_t>(list->currentIdx() < 0 ? 0 : list->currentIdx());
}

void KT07FXControl::wrapParamJog()
{
    const auto jog = tdp::translatorAs<NormalizedFloatTranslator>(m_paramValueJogWrapper);
    const auto name = tdp::translatorAs<StringTranslator>(m_paramName);
    const auto value = tdp::translatorAs<NormalizedFloatTranslator>(m_paramValue);
    if (!jog || !value)
        return;
    float v = jog->value();
    // The pattern of "Beat Break" covers the lower 0.625 of the range.
    if (name && name->string() == QLatin1String("Pattern"))
        v = static_cast<float>(static_cast<double>(v) * 0.0625 * 10.0);
    value->setValue(onStep(v));
}

void KT07FXControl::wrapFrequencyToAddSilentCentre()
{
    const auto jog = tdp::translatorAs<NormalizedFloatTranslator>(m_frequencyJogWrapper);
    const auto frequency = tdp::translatorAs<NormalizedFloatTranslator>(m_frequency);
    if (!jog || !frequency)
        return;
    const float u = jog->unnormalized();
    float f = 0.5f;
    if (u <= 60.0f)
        f = u / 60.0f * 0.5f;
    else if (u > 67.0f)
        f = (u - 67.0f) / 60.0f * 0.5f + 0.5f;
    frequency->setValue(f);
}
