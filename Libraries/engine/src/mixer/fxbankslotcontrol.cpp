#include "engine/mixer/fxbankslotcontrol.h"

#include "engine/clientpaths.h"
#include "engine/effects/fxfactory.h"
#include "engine/effects/vantoreffect.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxchildfactory.h"
#include "engine/mixer/fxparametercontrol.h"

#include "controltranslators.h"
#include "fxpresetfiles.h"
#include "scopedflag.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/platformutils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVariant>

#include <string>

using mixercontrols::setText;
using mixercontrols::textOf;
using mixercontrols::translatorAs;

namespace
{

QString applicationVersion()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property("Version").toString() : QString();
}

} // namespace

FxBankSlotControl::FxBankSlotControl(ulvo::INode* bank, StateMap* map, unsigned index, FxFactory* factory)
    : RefcountedStateNode(bank, "Slot" + std::to_string(index + 1), map, false)
    , m_index(index)
    , m_version(applicationVersion())
    , m_deckCount(static_cast<int>(Configuration::numberOfDecks(map)))
{
    m_childFactory = ulvo::refptr<FxChildFactory>(new FxChildFactory(this, factory));
}

FxBankSlotControl::~FxBankSlotControl()
{
    if (m_childFactory)
        m_childFactory->removeFilter();
    m_childFactory.reset();
}

FxBankControl* FxBankSlotControl::bank() const
{
    return dynamic_cast<FxBankControl*>(const_cast<FxBankSlotControl*>(this)->parentNode());
}

void FxBankSlotControl::setup()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    m_dspType = registerProperty("DSPType", StringTranslator::createInitialState(), Observe | Listed);
    State loadInitial = StringTranslator::createInitialState();
    m_loadPreset = registerProperty("LoadPreset", loadInitial, Observe | Listed);
    m_savePreset = registerProperty("SavePreset", StringTranslator::createInitialState(), Observe);
    m_preset
        = registerProperty("Preset", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Observe);

    m_presetList = map->getProperty("/Engine/Mixer/Fx/FxPresetList");
    if (m_presetList)
        m_presetList->addObserver(this);
    m_presetFolder = map->getProperty(EngineClientPaths::kFxPresetFolder);

    if (const ulvo::refptr<Property> parameterList = getProperty("ParameterList"))
        parameterList->replace(
            StringListTranslator::createInitialState(0, 0, QStringList { QString() }, 0, false), true);

    m_parameters = ulvo::refptr<FxParameterControl>(new FxParameterControl(this, map.get()));
    addChildNode(m_parameters.get());

    for (const ulvo::refptr<Property>& property : { m_dspType, m_loadPreset, m_savePreset, m_preset, m_presetList }) {
        if (property)
            property->setNotifyInIdle(true);
    }
    restoreFromState(true, nullptr);
}

bool FxBankSlotControl::isLoading() const
{
    if (m_loading || isRestoring())
        return true;
    const FxBankControl* owner = bank();
    return owner && owner->isLoading();
}

void FxBankSlotControl::stateChanged(Property* property)
{
    if (!property)
        return;
    const ulvo::refptr<StateMap> map = stateMap();
    const bool reannouncing = map && map->isUpdatingObservers();
    if (property == m_dspType.get()) {
        if (!isLoading())
            setDspType(textOf(property));
    } else if (property == m_loadPreset.get()) {
        if (reannouncing)
            return;
        loadPreset(textOf(property));
    } else if (property == m_preset.get()) {
        if (!reannouncing)
            selectedPresetChanged();
    } else if (property == m_savePreset.get()) {
        savePreset(textOf(property));
    } else if (property == m_presetList.get()) {
        updateFxList();
    }
}

void FxBankSlotControl::setDspType(const QString& type)
{
    ulvoUtils::qt::checkThread(QStringLiteral("setDspType"));
    if (type == m_currentType || isLoading() || !m_childFactory)
        return;
    // Held: removing the child may release the last other reference to the factory's owner.
    const ulvo::refptr<FxChildFactory> factory = m_childFactory;
    factory->removeChild("DSP");
    if (!type.isEmpty()) {
        const QByteArray utf8 = type.toUtf8();
        static_cast<void>(factory->createChild("DSP", utf8.constData()));
    }
}

void FxBankSlotControl::dspSet(VantorEffect* effect)
{
    ulvoUtils::qt::checkThread(QStringLiteral("dspSet"));
    const ulvo::refptr<VantorEffect> previous = m_effect;
    m_effect = ulvo::refptr<VantorEffect>(effect);
    FxBankControl* owner = bank();
    if (!owner)
        return;
    if (previous != m_effect)
        m_currentType = m_effect ? m_effect->typeID() : QString();
    updateParameterListForAssignment();
    if (!isLoading())
        owner->dspSlotChanged(static_cast<int>(m_index));
}

void FxBankSlotControl::idle()
{
    if (m_effect)
        m_effect->idle();
    if (m_countdown > 0 && --m_countdown == 0 && m_deferredPreset != m_currentPreset) {
        // A copy: the load changes the deferred choice.
        const QString chosen = m_deferredPreset;
        if (chosen.isEmpty())
            setText(m_dspType.get(), QString());
        loadPresetDeferred(chosen);
    }
    updateActiveVantorEffect();
}

void FxBankSlotControl::updateActiveVantorEffect()
{
    if (m_effect == m_activeEffect)
        return;
    const bool hadEffect = m_activeEffect != nullptr;
    m_activeEffect = m_effect;
    FxBankControl* owner = bank();
    if (!owner)
        return;
    for (int deck = 0; deck < m_deckCount; ++deck) {
        const auto channel = static_cast<unsigned>(deck);
        if (m_effect)
            owner->setDspToChannelAtSlot(m_effect->dsp(channel), channel, m_index);
        else if (hadEffect)
            owner->setDspToChannelAtSlot(nullptr, channel, m_index);
    }
}

void FxBankSlotControl::loadPreset(const QString& name)
{
    if (isLoading()) {
        m_countdown = 0;
        m_deferredPreset = name;
        loadPresetDeferred(name);
    } else {
        m_deferredPreset = name;
        m_countdown = IdleCallsTillPresetChange;
    }
}

QString FxBankSlotControl::presetFolder() const
{
    return textOf(m_presetFolder.get());
}

void FxBankSlotControl::loadPresetDeferred(const QString& name)
{
    if (name == m_currentPreset)
        return;
    const QString previous = m_currentPreset;
    m_currentPreset = name;
    if (isLoading()) {
        // Restoring or loading a bank: the values come from there; only the selection follows.
        updateFxList();
        return;
    }
    if (name.isEmpty() || m_saving)
        return;
    const QString path = fxpresets::presetPath(presetFolder(), name);
    if (path.isEmpty()) {
        keepChoiceAfterRefusal(name, previous);
        return;
    }
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
        qCWarning(lcFxPresets).noquote() << "The preset" << path << "is not a \".json\" file; nothing is loaded";
        return;
    }
    const QFileInfo file(path);
    if (!file.isFile())
        return;
    if (file.size() > fxpresets::kMaxPresetFileSize) {
        qCWarning(lcFxPresets).noquote() << "The preset" << path << "is larger than" << fxpresets::kMaxPresetFileSize
                                         << "bytes; nothing is loaded";
        keepChoiceAfterRefusal(name, previous);
        return;
    }
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    if (m_parameters)
        m_parameters->resetRouting();
    const ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), m_version, false));
    bool refused = true;
    try {
        fxpresets::PresetLoad load(*map, *reader, m_loading);
        const QJsonObject root = reader->rootFromFile(path);
        if (root.isEmpty())
            qCWarning(lcFxPresets).noquote() << "The preset" << path << "holds no state document; nothing is loaded";
        else if (!root.value(QStringLiteral("info")).isObject())
            qCWarning(lcFxPresets).noquote() << "The preset" << path << "has no \"info\"; nothing is loaded";
        else if (!m_version.isEmpty() && !reader->validateVersion(root)) {
            const QString fileVersion
                = root.value(QStringLiteral("info")).toObject().value(QStringLiteral("version")).toString();
            qCWarning(lcFxPresets) << "StateSerializer denied the File due to version mismatch";
            qCWarning(lcFxPresets) << "File Version: " << fileVersion;
            qCWarning(lcFxPresets) << "Application Version: " << m_version;
        } else if (!reader->setupForReading(root)) {
            qCWarning(lcFxPresets).noquote() << "The preset" << path << "holds no slot to load; nothing is loaded";
        } else if (acceptsStoredEffect(root, reader->subsetName(), path)) {
            refused = false;
            removeEffectForLoad();
            map->setThreadStateDeSerializer(reader.get());
            const QString subset = reader->subsetName();
            // The file's "LoadPreset" is not loaded: it would write over a
            // newer choice stored meanwhile. The slot shows its own name below.
            const QJsonObject values = reader->withoutStoredChild(root, subset, QStringLiteral("LoadPreset"));
            if (reader->loadFromRootObject(values, subset, QString::fromStdString(this->path() + "/")))
                ++m_presetsLoaded;
        }
        load.finishReading();
    } catch (...) {
        fxpresets::clearFailedReader(*reader);
        // A load that failed midway is no choice: the same name may be chosen again.
        m_currentPreset.clear();
        throw;
    }
    if (m_parameters)
        m_parameters->updateParameters();
    if (m_dspType)
        m_dspType->notifyStateChange();
    if (FxBankControl* owner = bank())
        owner->dspSlotChanged(static_cast<int>(m_index));
    if (refused) {
        keepChoiceAfterRefusal(name, previous);
    } else if (m_currentPreset == name) {
        showChoice(name, { name });
    }
}

void FxBankSlotControl::keepChoiceAfterRefusal(const QString& refused, const QString& previous)
{
    // The slot still holds what `previous` gave it: that stays the choice,
    // so choosing the refused preset again tries it again. Taken first:
    // `refused` may be the deferred choice itself.
    const QStringList actedOn { refused };
    m_currentPreset = previous;
    m_deferredPreset = previous;
    showChoice(previous, actedOn);
}

void FxBankSlotControl::showChoice(const QString& name, const QStringList& actedOn)
{
    // Written only over a text the slot acted on: a newer choice stored
    // meanwhile (from another thread or a peer, its notification still
    // queued) stays, and its handler loads it. The write's own handler
    // starts a countdown that finds the names equal and loads nothing.
    const QString held = textOf(m_loadPreset.get());
    if (held != name) {
        if (!actedOn.contains(held))
            return;
        setText(m_loadPreset.get(), name);
    }
    // The selection moves only to an entry that stands for `name`: a new
    // selection writes its entry back to "LoadPreset".
    // A bare file name: its list entry is the part before its first dot.
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = name.left(dot);
    if (!name.isEmpty() && name.midRef(dot) != QLatin1String(".json"))
        return;
    ulvo::refptr<Translator> ownHolder;
    auto* own = translatorAs<StringListTranslator>(m_preset.get(), ownHolder);
    if (!own || own->string() == base)
        return;
    ulvo::refptr<Translator> holder;
    auto* global = translatorAs<StringListTranslator>(m_presetList.get(), holder);
    if (global && global->getQStringList().contains(base))
        updateFxList();
}

bool FxBankSlotControl::acceptsStoredEffect(const QJsonObject& root, const QString& slotPath, const QString& file) const
{
    // Checked before the current effect goes: an unknown type would leave the slot empty.
    const QString type = fxpresets::storedEffectType(root, slotPath);
    if (type.isEmpty() || (m_childFactory && m_childFactory->isEffectType(type)))
        return true;
    qCWarning(lcFxPresets).noquote() << "The preset" << file << "names the Unknown effect type" << type
                                     << "; nothing is loaded";
    return false;
}

void FxBankSlotControl::removeEffectForLoad()
{
    // The stored child list replaces the current one in one change, which
    // keeps a "DSP" child of another type: the stored effect must be made anew.
    if (const ulvo::refptr<FxChildFactory> factory = m_childFactory)
        static_cast<void>(factory->removeChild("DSP"));
}

void FxBankSlotControl::selectedPresetChanged()
{
    if (isLoading())
        return;
    ulvo::refptr<Translator> holder;
    auto* list = translatorAs<StringListTranslator>(m_preset.get(), holder);
    if (!list)
        return;
    const QString entry = list->string();
    setText(m_loadPreset.get(), entry.isEmpty() ? QString() : entry + QStringLiteral(".json"));
}

void FxBankSlotControl::savePreset(const QString& name)
{
    if (name.isEmpty())
        return;
    const QString path = fxpresets::presetPath(presetFolder(), name);
    if (path.isEmpty()) {
        setText(m_savePreset.get(), QString());
        return;
    }
    {
        const ScopedFlag saving(m_saving);
        const ulvo::refptr<StateMap> map = stateMap();
        const QString shown = textOf(m_loadPreset.get());
        // The file holds its own name as "LoadPreset", so a slot that loads
        // it shows that name. Selected only once written: a failed save
        // (logged) keeps the selection.
        if (fxpresets::savePreset(map.get(), path, QString::fromStdString(this->path() + "/"), m_version, name)) {
            m_currentPreset = name;
            m_deferredPreset = name;
            // Not over a newer choice stored meanwhile: that one loads. The
            // "LoadPreset" change arrives on the idle thread; the countdown
            // it starts finds the names equal and loads nothing.
            if (textOf(m_loadPreset.get()) == shown)
                setText(m_loadPreset.get(), name);
        }
    }
    setText(m_savePreset.get(), QString());
}

void FxBankSlotControl::updateFxList()
{
    if (!m_loadPreset || !m_loadPreset->translator())
        return;
    ulvo::refptr<Translator> globalHolder;
    auto* global = translatorAs<StringListTranslator>(m_presetList.get(), globalHolder);
    const QStringList entries = global ? global->getQStringList() : QStringList();
    ulvo::refptr<Translator> holder;
    auto* own = translatorAs<StringListTranslator>(m_preset.get(), holder);
    if (!own)
        return;
    const QString base = QFileInfo(textOf(m_loadPreset.get())).baseName();
    int index = entries.indexOf(base);
    if (index < 0)
        index = own->currentIdx();
    own->setQStringListWithIndex(entries, index, index);
}

void FxBankSlotControl::updateParameterListForAssignment()
{
    const ulvo::refptr<StateMap> map = stateMap();
    const bool routing = !isLoading() && !(map && map->isUpdatingObservers());
    if (routing && m_parameters)
        m_parameters->resetRouting();
    QStringList entries { QString() };
    if (m_effect) {
        const ulvo::refptr<Property> children = m_effect->childrenProperty();
        ulvo::refptr<Translator> holder;
        if (auto* list = translatorAs<ChildListTranslator>(children.get(), holder)) {
            const int count = list->numChildren();
            for (int i = 0; i < count; ++i)
                entries.append(list->childAt(i));
        }
    }
    if (const ulvo::refptr<Property> parameterList = getProperty("ParameterList")) {
        ulvo::refptr<Translator> holder;
        if (auto* list = translatorAs<StringListTranslator>(parameterList.get(), holder))
            list->setQStringListWithIndex(entries, 0, 0);
    }
    if (m_effect && routing)
        m_effect->setupStandardSmartControls();
}

void FxBankSlotControl::setNormalizedRate(float rate)
{
    if (m_effect)
        m_effect->setNormalizedRate(rate);
}
