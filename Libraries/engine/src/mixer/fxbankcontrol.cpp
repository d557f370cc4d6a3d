#include "engine/mixer/fxbankcontrol.h"

#include "engine/clientpaths.h"
#include "engine/effects/fxfactory.h"
#include "engine/mixer/fxbankslotcontrol.h"
#include "engine/mixer/fxsmartassignmentcontrol.h"
#include "playback/mixer/blocks/channelfxbank.h"

#include "controltranslators.h"
#include "fxpresetfiles.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/exclusivegroup.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QFileInfo>
#include <QStringList>

#include <string>

using mixercontrols::setText;
using mixercontrols::textOf;
using mixercontrols::translatorAs;

namespace
{

constexpr int kRateEntries = 7;

// "/Slot<n>/Parameters/<control><parameter>/ParameterID", built in one
// buffer: the routing asks for every position's paths on each slot change.
QString parameterPath(const char* control, int slotNumber, unsigned parameter)
{
    const QLatin1String name(control);
    QString path;
    path.reserve(48 + name.size());
    path.append(QLatin1String("/Slot"))
        .append(QString::number(slotNumber))
        .append(QLatin1String("/Parameters/"))
        .append(name)
        .append(QString::number(parameter))
        .append(QLatin1String("/ParameterID"));
    return path;
}

} // namespace

FxBankControl::FxBankControl(ulvo::INode* parent, StateMap* map, unsigned index, FxFactory* factory)
    : RefcountedStateNode(parent, "Bank" + std::to_string(index + 1), map, false)
    , m_index(index)
    , m_deckCount(Configuration::numberOfDecks(map))
{
    if (!map)
        return;
    setup(factory);
    setupAssignmentControls();
    setupLEDs();
    m_loadPreset = registerProperty("LoadPreset", StringTranslator::createInitialState(), Observe | NotifyInIdle);
    m_savePreset = registerProperty("SavePreset", StringTranslator::createInitialState(), Observe | NotifyInIdle);
    m_layout = registerProperty(
        "GenericParameterLayout", TwoStateTranslator::createInitialState(true, true, "", "", false), Observe | Listed);
    m_presetFolder = map->getProperty(EngineClientPaths::kFxBankPresetFolder);

    m_routeGroup = ulvo::refptr<TSUtils::ExclusiveGroup>(new TSUtils::ExclusiveGroup(nullptr, false));
    for (unsigned k = 1; k <= NumSlots; ++k) {
        const ulvo::refptr<Property> trigger = registerProperty("RouteToSlot" + std::to_string(k),
            ActionTriggerTranslator::createInitialState(false, false, "", ""), Observe | NotifyInIdle);
        m_routeGroup->registerProperty(trigger);
        if (trigger)
            trigger->setNotifyInIdle(true);
        m_routeTriggers.push_back(trigger);
    }

    m_showSingle = registerProperty("ShowSingleEffectIndex",
        StringListTranslator::createInitialStateCStr(0, 0, { "Off", "Slot1", "Slot2", "Slot3" }, 0, true),
        Observe | NotifyInIdle);
    const QStringList rates { QStringLiteral("2 Bars"), QStringLiteral("1 Bar"), QStringLiteral("1/2"),
        QStringLiteral("1/4"), QStringLiteral("1/8 T"), QStringLiteral("1/8"), QStringLiteral("1/16") };
    m_rate = registerProperty("Rate", StringListTranslator::createInitialState(3, 3, rates, 0, false),
        Observe | Force | Listed | NotifyInIdle);
    if (!m_knobs.empty() && m_knobs.back())
        m_knobs.back()->setDirectAssignmentPath(QString::fromStdString(absolutePropertyPath("Rate")));
    // The layout rewrites the routing, which belongs to the main thread.
    for (const ulvo::refptr<Property>& property : { m_loadPreset, m_savePreset, m_showSingle, m_rate, m_layout }) {
        if (property)
            property->setNotifyInIdle(true);
    }
    m_mix = registerProperty(
        "Mix", NormalizedFloatTranslator::createInitialState(1.0f, 1.0f, 0.0f, 100.0f, 0.0f, "%.1f %%", 0), Observe);
}

FxBankControl::~FxBankControl()
{
    m_routeGroup.reset();
    m_routeTriggers.clear();
    m_buttons.clear();
    m_knobTouches.clear();
    m_knobs.clear();
    m_leds.clear();
    m_slots.clear();
    m_channelBanks.clear();
}

void FxBankControl::setup(FxFactory* factory)
{
    const ulvo::refptr<StateMap> map = stateMap();
    for (unsigned c = 0; c < m_deckCount; ++c)
        m_channelBanks.push_back(ulvo::refptr<ChannelFxBank>(new ChannelFxBank));
    for (unsigned k = 0; k < NumSlots; ++k) {
        ulvo::refptr<FxBankSlotControl> slot(new FxBankSlotControl(this, map.get(), k, factory));
        addChildNode(slot.get());
        m_slots.push_back(slot);
        slot->setup();
    }
}

void FxBankControl::setupAssignmentControls()
{
    const std::string base = path();
    for (unsigned i = 1; i <= NumControls; ++i) {
        const std::string number = std::to_string(i);
        m_knobs.push_back(
            ulvo::refptr<FxSmartAssignmentControl>(new FxSmartAssignmentControl(this, "Knob" + number, base)));
        m_knobTouches.push_back(
            ulvo::refptr<FxSmartAssignmentControl>(new FxSmartAssignmentControl(this, "KnobTouch" + number, base)));
        m_buttons.push_back(
            ulvo::refptr<FxSmartAssignmentControl>(new FxSmartAssignmentControl(this, "Button" + number, base)));
    }
}

void FxBankControl::setupLEDs()
{
    for (unsigned i = 1; i <= NumSlots; ++i)
        m_leds.push_back(
            registerProperty("LED" + std::to_string(i), IntegerTranslator::createInitialState(0, 0, 4), 0));
}

void FxBankControl::idle()
{
    for (const ulvo::refptr<FxBankSlotControl>& slot : m_slots)
        slot->idle();
}

FxBankSlotControl* FxBankControl::slot(unsigned index) const
{
    return index < m_slots.size() ? m_slots[index].get() : nullptr;
}

ChannelFxBank* FxBankControl::bankDspForChannel(unsigned channel) const
{
    return channel < m_channelBanks.size() ? m_channelBanks[channel].get() : nullptr;
}

void FxBankControl::setDspToChannelAtSlot(ulvo::Dsp* dsp, unsigned channel, unsigned slot)
{
    // The chain publishes its new slot list to the rendering thread itself.
    if (ChannelFxBank* bank = bankDspForChannel(channel))
        bank->setDspToSlot(dsp, slot);
}

bool FxBankControl::isLoading() const
{
    return m_loading || isRestoring();
}

void FxBankControl::stateChanged(Property* p)
{
    if (!p || mixercontrols::isIgnoredControllerChange(p))
        return;
    ulvo::refptr<Translator> holder;
    if (p == m_loadPreset.get()) {
        const QString name = textOf(p);
        if (!name.isEmpty())
            loadPreset(name);
        return;
    }
    if (p == m_savePreset.get()) {
        const QString name = textOf(p);
        if (!name.isEmpty())
            savePreset(name);
        return;
    }
    if (p == m_layout.get()) {
        if (auto* twoState = translatorAs<TwoStateTranslator>(p, holder)) {
            if (twoState->state() != m_genericLayout) {
                m_genericLayout = !m_genericLayout;
                if (m_genericLayout && !isLoading())
                    setupGenericParameterRouting();
            }
        }
        return;
    }
    if (p == m_rate.get()) {
        if (auto* list = translatorAs<StringListTranslator>(p, holder))
            applyRate(static_cast<float>(list->currentIdx()) / static_cast<float>(kRateEntries - 1));
        return;
    }
    if (p == m_showSingle.get()) {
        if (auto* list = translatorAs<StringListTranslator>(p, holder))
            setShowSingleFxIndex(list->currentIdx());
        return;
    }
    if (p == m_mix.get()) {
        if (auto* number = translatorAs<NormalizedFloatTranslator>(p, holder))
            setMix(number->value());
    }
    for (unsigned k = 0; k < m_routeTriggers.size(); ++k) {
        if (p != m_routeTriggers[k].get())
            continue;
        auto* trigger = translatorAs<TwoStateTranslator>(p, holder);
        if (!trigger || !trigger->state())
            continue;
        if (m_slots[k]->isDspLoaded())
            updateShowSingleFx(static_cast<int>(k + 1));
        trigger->toggle(false);
    }
}

void FxBankControl::applyRate(float rate)
{
    if (rate == m_rateCache)
        return;
    m_rateCache = rate;
    for (const ulvo::refptr<FxBankSlotControl>& slot : m_slots)
        slot->setNormalizedRate(rate);
}

void FxBankControl::setRate(float rate)
{
    applyRate(rate);
}

void FxBankControl::setMix(float mix)
{
    for (const ulvo::refptr<ChannelFxBank>& bank : m_channelBanks)
        bank->setMix(mix);
}

void FxBankControl::updateShowSingleFx(int slotNumber)
{
    const int shown = slotNumber == m_shownSlot ? 0 : slotNumber;
    if (shown == m_shownSlot)
        return;
    m_shownSlot = shown;
    ulvo::refptr<Translator> holder;
    if (auto* list = translatorAs<StringListTranslator>(m_showSingle.get(), holder)) {
        if (list->currentIdx() != m_shownSlot)
            list->setCurrentIdx(m_shownSlot);
    }
    setupGenericParameterRouting();
}

void FxBankControl::setShowSingleFxIndex(int index)
{
    ulvo::refptr<Translator> holder;
    auto* list = translatorAs<StringListTranslator>(m_showSingle.get(), holder);
    if (!list || list->currentIdx() == m_shownSlot)
        return;
    if (index >= 1 && index <= static_cast<int>(NumSlots)) {
        for (int k = index; k <= static_cast<int>(NumSlots); ++k) {
            if (m_slots[static_cast<unsigned>(k - 1)]->isDspLoaded()) {
                updateShowSingleFx(k);
                return;
            }
        }
        list->setCurrentIdx(0);
        return;
    }
    if (index == 0 && m_shownSlot != 0) {
        updateShowSingleFx(m_shownSlot);
        return;
    }
    list->setCurrentIdx(0);
}

void FxBankControl::setLed(unsigned position, int slotNumber)
{
    if (position < 1 || position > m_leds.size())
        return;
    ulvo::refptr<Translator> holder;
    if (auto* led = translatorAs<IntegerTranslator>(m_leds[position - 1].get(), holder))
        led->setUnnormalized(slotNumber);
}

void FxBankControl::assignPosition(unsigned position, int slotNumber, unsigned parameter)
{
    const unsigned i = position - 1;
    if (slotNumber <= 0) {
        m_knobs[i]->setDspParameterPath(QString());
        m_buttons[i]->setDspParameterPath(QString());
        m_knobTouches[i]->setDspParameterPath(QString());
        setLed(position, 0);
        return;
    }
    m_knobs[i]->setDspParameterPath(parameterPath("Knob", slotNumber, parameter));
    m_buttons[i]->setDspParameterPath(parameterPath("Button", slotNumber, parameter));
    m_knobTouches[i]->setDspParameterPath(parameterPath("KnobTouch", slotNumber, parameter));
    setLed(position, slotNumber);
}

void FxBankControl::setupGenericParameterRouting()
{
    if (m_knobs.size() < NumSlots)
        return;
    if (m_shownSlot >= 1 && m_shownSlot <= static_cast<int>(NumSlots)) {
        for (unsigned i = 1; i <= NumSlots; ++i)
            assignPosition(i, m_shownSlot, i);
        return;
    }
    const int loaded = numberOfFx();
    unsigned next = 1;
    if (loaded > 0) {
        const unsigned perSlot = NumSlots / static_cast<unsigned>(loaded);
        for (unsigned s = 1; s <= NumSlots; ++s) {
            if (!m_slots[s - 1]->isDspLoaded())
                continue;
            for (unsigned j = 1; j <= perSlot && next <= NumSlots; ++j)
                assignPosition(next++, static_cast<int>(s), j);
        }
    }
    for (; next <= NumSlots; ++next)
        assignPosition(next, 0, 0);
}

void FxBankControl::resetParameterRouting()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (isLoading() || (map && map->isUpdatingObservers()))
        return;
    for (unsigned i = 0; i < NumControls && i < m_knobs.size(); ++i) {
        m_knobs[i]->setDspParameterPath(QString());
        m_knobTouches[i]->setDspParameterPath(QString());
        m_buttons[i]->setDspParameterPath(QString());
    }
}

int FxBankControl::numberOfFx() const
{
    int count = 0;
    for (const ulvo::refptr<FxBankSlotControl>& slot : m_slots)
        count += slot->isDspLoaded() ? 1 : 0;
    return count;
}

void FxBankControl::dspSlotChanged(int slot)
{
    if (slot < 0 || static_cast<unsigned>(slot) >= m_slots.size())
        return;
    const ulvo::refptr<StateMap> map = stateMap();
    if (m_genericLayout && !isLoading() && !(map && map->isUpdatingObservers())) {
        if (!m_slots[static_cast<unsigned>(slot)]->isDspLoaded() && m_shownSlot == slot + 1) {
            ulvo::refptr<Translator> holder;
            if (auto* list = translatorAs<StringListTranslator>(m_showSingle.get(), holder))
                list->setCurrentIdx(0);
            // The index change reaches the handler on the idle thread; the view is off now.
            m_shownSlot = 0;
        }
        setupGenericParameterRouting();
    }
    m_slots[static_cast<unsigned>(slot)]->setNormalizedRate(m_rateCache);
}

QString FxBankControl::presetFolder() const
{
    return textOf(m_presetFolder.get());
}

void FxBankControl::savePreset(const QString& name)
{
    const QString path = fxpresets::presetPath(presetFolder(), name);
    if (!path.isEmpty()) {
        const ulvo::refptr<StateMap> map = stateMap();
        // Bank presets carry no version: any of them loads into any bank.
        static_cast<void>(
            fxpresets::savePreset(map.get(), path, QString::fromStdString(this->path() + "/"), QString()));
    }
    setText(m_savePreset.get(), QString());
}

bool FxBankControl::acceptsBankPreset(const QJsonObject& root, const QString& subset, const QString& file) const
{
    // A bank preset holds "Bank1" or "Bank2"; a slot preset applied here would
    // only remove the bank's effects.
    if (subset != QLatin1String("Bank1") && subset != QLatin1String("Bank2")) {
        qCWarning(lcFxPresets).noquote() << "The bank preset" << file << "holds"
                                         << (subset.isEmpty() ? QStringLiteral("nothing") : subset)
                                         << "rather than a bank; nothing is loaded";
        return false;
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]->acceptsStoredEffect(root, subset + QStringLiteral("/Slot%1").arg(i + 1), file))
            return false;
    }
    return true;
}

void FxBankControl::loadPreset(const QString& name)
{
    setText(m_loadPreset.get(), QString());
    const QString path = fxpresets::presetPath(presetFolder(), name);
    const ulvo::refptr<StateMap> map = stateMap();
    if (path.isEmpty() || !map)
        return;
    const QFileInfo file(path);
    if (!file.isFile()) {
        qCWarning(lcFxPresets).noquote() << "No bank preset" << path;
        return;
    }
    if (file.size() > fxpresets::kMaxPresetFileSize) {
        qCWarning(lcFxPresets).noquote() << "The bank preset" << path << "is larger than"
                                         << fxpresets::kMaxPresetFileSize << "bytes; nothing is loaded";
        return;
    }
    const ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), QString(), false));
    fxpresets::PresetLoad load(*map, *reader, m_loading);
    try {
        const QJsonObject root = reader->rootFromFile(path);
        if (!root.isEmpty() && !root.value(QStringLiteral("info")).isObject())
            qCWarning(lcFxPresets).noquote() << "The bank preset" << path << "has no \"info\"; nothing is loaded";
        else if (reader->setupForReading(root) && acceptsBankPreset(root, reader->subsetName(), path)) {
            for (const ulvo::refptr<FxBankSlotControl>& slot : m_slots)
                slot->removeEffectForLoad();
            map->setThreadStateDeSerializer(reader.get());
            static_cast<void>(
                reader->loadFromRootObject(root, reader->subsetName(), QString::fromStdString(this->path() + "/")));
        }
    } catch (...) {
        fxpresets::clearFailedReader(*reader);
        throw;
    }
    // The announcement below reads nothing from the reader, but runs while
    // the bank still counts as loading.
    load.finishReading();
    forceRecursiveStateChanged();
}
