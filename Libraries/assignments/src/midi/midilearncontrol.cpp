#include "assignments/midilearncontrol.h"

#include "state/property.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QThread>

#include <cstring>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

template <class T> T* as(const ulvo::refptr<Property>& property)
{
    return property ? dynamic_cast<T*>(property->translator().get()) : nullptr;
}

template <class T> T* as(const ulvo::refptr<Translator>& translator)
{
    return dynamic_cast<T*>(translator.get());
}

QString textOf(const ulvo::refptr<Property>& property)
{
    Translator* translator = property ? property->translator().get() : nullptr;
    return translator ? translator->string() : QString();
}

void setText(const ulvo::refptr<Property>& property, const QString& text)
{
    if (auto* string = as<StringTranslator>(property))
        string->setString(text);
    else if (auto* list = as<StringListTranslator>(property))
        list->setString(text);
}

int indexOf(const ulvo::refptr<Property>& property)
{
    const auto* list = as<StringListTranslator>(property);
    return list ? list->currentIdx() : 0;
}

bool isOn(const ulvo::refptr<Translator>& translator)
{
    const auto* toggle = as<TwoStateTranslator>(translator);
    return toggle && toggle->state();
}

const QStringList& subTypesOf(const QString& mainType)
{
    static const QStringList knob { "None", "Unipolar", "Bipolar", "Endless" };
    static const QStringList button { "None", "Button", "Pad" };
    static const QStringList none { "None" };
    if (mainType == QLatin1String("Knob"))
        return knob;
    if (mainType == QLatin1String("Button"))
        return button;
    return none;
}

} // namespace

Receiver::Receiver(MidiLearnControl* control)
    : m_control(control)
{
    if (MidiLearn* learner = control->learner())
        connect(learner, &MidiLearn::newAnalysis, this, &Receiver::onNewAnalysis, Qt::QueuedConnection);
    connect(control->infoBlock(), &PropertyBlock::changed, this, &Receiver::onInfoChanged, Qt::AutoConnection);
}

void Receiver::onNewAnalysis(LearnResult result)
{
    m_control->onNewAnalysis(result);
}

void Receiver::onInfoChanged()
{
    m_control->infosChanged();
}

MidiLearnControl::MidiLearnControl(ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent)
    : RefcountedStateNode(parent, name, map, addToParent)
{
    const QMetaObject& meta = MidiLearn::staticMetaObject;
    m_restart = meta.method(meta.indexOfSlot("restart()"));
    m_changeCurrentResult = meta.method(
        meta.indexOfSlot(QMetaObject::normalizedSignature("changeCurrentResult(ulvoAssignments::Midi::LearnResult)")));
    m_startAnalyzeEncoderType = meta.method(meta.indexOfSlot("startAnalyzeEncoderType()"));
    m_stage = meta.enumerator(meta.indexOfEnumerator("Stage"));
    qRegisterMetaType<LearnResult>("LearnResult");
    qRegisterMetaType<LearnResult>("ulvoAssignments::Midi::LearnResult");
    registerProperties();
}

MidiLearnControl::~MidiLearnControl() = default;

void MidiLearnControl::registerProperties()
{
    m_enable = registerProperty("Enable",
        StringListTranslator::createInitialStateCStr(
            0, 0, { "Off", "Full", "NoteAndChannel", "CCAndChannel" }, 0, false),
        Observe);
    m_enableAdvanced = registerProperty(
        "EnableAdvancedLearn", TwoStateTranslator::createInitialState(true, true, "OFF", "ON", true), Observe);
    m_reset
        = registerProperty("Reset", ActionTriggerTranslator::createInitialState(false, false, "OFF", "ON"), Observe);
    m_currentMsgType = registerProperty("CurrentMsgType", StringTranslator::createInitialState("", false), 0);
    m_controlMainType = registerProperty("ControlMainType",
        StringListTranslator::createInitialStateCStr(0, 0, { "None", "Knob", "Fader", "Button", "Wheel" }, 0, false),
        Observe);
    m_controlSubType = registerProperty(
        "ControlSubType", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Observe);
    m_progress
        = registerProperty("Progress", NormalizedFloatTranslator::createInitialState(0, 0, 0, 100, 0, "%.0f %%", 0), 0);
    m_currentStage = registerProperty("CurrentStage", StringTranslator::createInitialState("", false), 0);

    m_block = ulvo::refptr<PropertyBlock>(new PropertyBlock(stateMap().get(), absolutePropertyPath("") + "/"));
    m_block->addProperty("HasVelocity", TwoStateTranslator::createInitialState(false, false, "No", "Yes", true));
    m_block->addProperty("HasAftertouch", TwoStateTranslator::createInitialState(false, false, "No", "Yes", true));
    m_block->addProperty("DoublePrecision", TwoStateTranslator::createInitialState(false, false, "No", "Yes", true));
    m_block->addProperty("Invert", TwoStateTranslator::createInitialState(false, false, "No", "Yes", true));
    m_block->addProperty("Channel", IntegerTranslator::createInitialState(-1, -1, 16));
    m_block->addProperty("Index", IntegerTranslator::createInitialState(-1, -1, 127));
    m_block->addProperty("LSBIndex", IntegerTranslator::createInitialState(-1, -1, 127));
    m_block->addProperty(
        "EncoderType", StringListTranslator::createInitialStateCStr(0, 0, { "Type 0", "Type 1", "Type 2" }, 0, false));
    m_block->addProperty("SimulatedValue", NormalizedFloatTranslator::createInitialState(0, 0, 0, 127, 0, "%.2f", 0));
    m_block->addProperty("Name", StringTranslator::createInitialState("", false));
}

void MidiLearnControl::setLearner(MidiLearn* learner)
{
    const std::lock_guard<std::recursive_mutex> lock(m_learnerMutex);
    if (m_receiver)
        m_receiver->deleteLater();
    m_receiver = nullptr;
    delete m_learner.exchange(learner, std::memory_order_acq_rel);
    if (learner) {
        auto* receiver = new Receiver(this);
        if (QCoreApplication* application = QCoreApplication::instance())
            receiver->moveToThread(application->thread());
        m_receiver = receiver;
    }
    resetLocked();
}

void MidiLearnControl::reset()
{
    const std::lock_guard<std::recursive_mutex> lock(m_learnerMutex);
    resetLocked();
}

void MidiLearnControl::resetLocked()
{
    m_result = LearnResult();
    if (const ulvo::refptr<Translator> name = m_block ? m_block->translatorOf("Name") : nullptr)
        if (auto* text = as<StringTranslator>(name))
            text->setString(QString());
    MidiLearn* learner = m_learner.load(std::memory_order_acquire);
    if (!learner)
        return;
    const QString mode = textOf(m_enable);
    learner->setFilter(mode == QLatin1String("CCAndChannel") ? 0xB0
            : mode == QLatin1String("NoteAndChannel")        ? 0x90
                                                             : 0);
    learner->setAdvancedLearnMode(isOn(m_enableAdvanced ? m_enableAdvanced->translator() : nullptr));
    invokeLocked(m_restart);
}

void MidiLearnControl::invokeLocked(const QMetaMethod& method, const LearnResult* argument)
{
    MidiLearn* learner = m_learner.load(std::memory_order_acquire);
    if (!learner || !method.isValid())
        return;
    if (argument)
        method.invoke(learner, Qt::QueuedConnection, Q_ARG(ulvoAssignments::Midi::LearnResult, *argument));
    else
        method.invoke(learner, Qt::QueuedConnection);
}

void MidiLearnControl::setSubTypes(const QString& mainType)
{
    if (auto* list = as<StringListTranslator>(m_controlSubType))
        list->setQStringListWithIndex(subTypesOf(mainType), 0, 0);
}

void MidiLearnControl::copyName(const QString& name, char (&out)[LearnResult::kNameBytes])
{
    const QByteArray bytes = name.toUtf8();
    int length = std::min<int>(bytes.size(), LearnResult::kNameBytes - 1);
    // Never end inside a character: step back over continuation bytes.
    if (length < bytes.size())
        while (length > 0 && (static_cast<uchar>(bytes[length]) & 0xC0) == 0x80)
            --length;
    std::memset(out, 0, LearnResult::kNameBytes);
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(length));
}

void MidiLearnControl::stateChanged(Property* property)
{
    if (isCleaned() || !property)
        return;
    if (property == m_enable.get()) {
        const bool active = indexOf(m_enable) > 0;
        m_active.store(active, std::memory_order_release);
        if (active)
            reset();
    } else if (property == m_enableAdvanced.get()) {
        reset();
    } else if (property == m_reset.get()) {
        if (!isOn(m_reset->translator()))
            return;
        if (auto* trigger = as<TwoStateTranslator>(m_reset))
            trigger->toggle(false);
        reset();
    } else if (property == m_controlMainType.get()) {
        const QString mainType = textOf(m_controlMainType);
        setSubTypes(mainType);
        const std::lock_guard<std::recursive_mutex> lock(m_learnerMutex);
        if (mainType == QLatin1String("Wheel")) {
            invokeLocked(m_startAnalyzeEncoderType);
        } else if (mainType != QLatin1String("None") && mainType != QLatin1String("Knob")
            && mainType != QLatin1String("Button")) {
            if (!m_result.isNote)
                m_result.stage = MidiLearn::Finished;
            invokeLocked(m_changeCurrentResult, &m_result);
        }
    } else if (property == m_controlSubType.get()) {
        const QString subType = textOf(m_controlSubType);
        const QString mainType = textOf(m_controlMainType);
        if (subType == QLatin1String("None") || subType.isEmpty())
            return;
        const std::lock_guard<std::recursive_mutex> lock(m_learnerMutex);
        if ((mainType == QLatin1String("Knob") && subType == QLatin1String("Endless"))
            || mainType == QLatin1String("Wheel")) {
            invokeLocked(m_startAnalyzeEncoderType);
            return;
        }
        copyName(mainType, m_result.controlMainType);
        copyName(subType, m_result.controlSubType);
        if (!m_result.isNote)
            m_result.stage = MidiLearn::Finished;
        invokeLocked(m_changeCurrentResult, &m_result);
    }
}

void MidiLearnControl::onNewAnalysis(const LearnResult& result)
{
    if (isCleaned())
        return;
    const LearnResult previous = m_result;
    m_result = result;
    setText(m_currentMsgType, result.isNote ? QStringLiteral("Note") : result.isCC ? QStringLiteral("CC") : QString());
    if (result.isNote) {
        if (!previous.isNote) {
            setText(m_controlMainType, QStringLiteral("Button"));
            setText(m_controlSubType, QStringLiteral("Button"));
        }
        if (!previous.hasVelocity && result.hasVelocity)
            setText(m_controlSubType, QStringLiteral("Pad"));
    }
    if (result.stage == MidiLearn::UnAnalyzed)
        setText(m_controlMainType, QStringLiteral("None"));
    setText(m_currentStage, QString::fromLatin1(m_stage.valueToKey(result.stage)));

    m_updating = true;
    const auto toggle = [this](const char* name, bool on) {
        if (auto* two = as<TwoStateTranslator>(m_block->translatorOf(QString::fromLatin1(name))))
            two->toggle(on);
    };
    const auto number = [this](const char* name, int value) {
        if (auto* integer = as<IntegerTranslator>(m_block->translatorOf(QString::fromLatin1(name))))
            integer->setUnnormalized(value);
    };
    toggle("HasVelocity", result.hasVelocity);
    toggle("HasAftertouch", result.hasAftertouch);
    toggle("DoublePrecision", result.doublePrecision);
    toggle("Invert", result.invert);
    number("Channel", result.channel);
    number("Index", result.index);
    number("LSBIndex", result.lsbIndex);
    if (result.encoderType >= 0 && result.encoderType <= 2)
        if (auto* list = as<StringListTranslator>(m_block->translatorOf(QStringLiteral("EncoderType"))))
            list->setCurrentIdx(result.encoderType);
    if (auto* simulated = as<NormalizedFloatTranslator>(m_block->translatorOf(QStringLiteral("SimulatedValue"))))
        simulated->setValue(result.simulatedValue);
    if (auto* progress = as<NormalizedFloatTranslator>(m_progress))
        progress->setValue(result.progress);
    m_updating = false;
}

void MidiLearnControl::infosChanged()
{
    const std::lock_guard<std::recursive_mutex> lock(m_learnerMutex);
    if (m_updating || !m_learner.load(std::memory_order_acquire) || isCleaned())
        return;
    m_updating = true;
    const auto on = [this](const char* name) { return isOn(m_block->translatorOf(QString::fromLatin1(name))); };
    const auto number = [this](const char* name) {
        const auto* integer = as<IntegerTranslator>(m_block->translatorOf(QString::fromLatin1(name)));
        return integer ? integer->getUnnormalized() : 0;
    };
    m_result.hasVelocity = on("HasVelocity");
    m_result.hasAftertouch = on("HasAftertouch");
    m_result.doublePrecision = on("DoublePrecision");
    m_result.invert = on("Invert");
    m_result.channel = static_cast<std::uint8_t>(number("Channel"));
    m_result.index = static_cast<std::uint8_t>(number("Index"));
    m_result.lsbIndex = static_cast<std::uint8_t>(number("LSBIndex"));
    if (const auto* list = as<StringListTranslator>(m_block->translatorOf(QStringLiteral("EncoderType"))))
        m_result.encoderType = list->currentIdx();
    invokeLocked(m_changeCurrentResult, &m_result);
    m_updating = false;
}

void MidiLearnControl::cleanForDestruction(bool recursive)
{
    if (m_block)
        m_block->removeAllProperties();
    RefcountedStateNode::cleanForDestruction(recursive);
}

} // namespace Midi
} // namespace ulvoAssignments
