#include "engine/racks/riserfxcontrol.h"

#include "engine/mixer/riserfxdsp.h"

#include "soundengine/parts/riser/djriser.h"
#include "soundengine/framework/soundenginelogging.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDir>
#include <QFileInfo>

#include <string>

namespace
{

constexpr std::uint8_t kNoteOnStatus = 0x90;
constexpr std::uint8_t kNoteOffStatus = 0x80;
constexpr int kFullVelocity = 127;

TwoStateTranslator* twoState(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& keep)
{
    keep = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<TwoStateTranslator*>(keep.get());
}

bool isOn(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> keep;
    const TwoStateTranslator* translator = twoState(property, keep);
    return translator && translator->state();
}

void setOn(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> keep;
    if (TwoStateTranslator* translator = twoState(property, keep))
        translator->toggle(on);
}

// The delay times the control offers; the last three steps are not offered.
QStringList noteLengths()
{
    return { QStringLiteral("1/32"), QStringLiteral("1/16T"), QStringLiteral("1/32D"), QStringLiteral("1/16"),
        QStringLiteral("1/8T"), QStringLiteral("1/16D"), QStringLiteral("1/8"), QStringLiteral("1/4T"),
        QStringLiteral("1/8D"), QStringLiteral("1/4"), QStringLiteral("1/2T"), QStringLiteral("1/4D"),
        QStringLiteral("2/4"), QStringLiteral("5/8"), QStringLiteral("3/4"), QStringLiteral("7/8"),
        QStringLiteral("4/4"), QStringLiteral("---"), QStringLiteral("---"), QStringLiteral("---") };
}

} // namespace

RiserFXControl::RiserFXControl(int riserIndex, RefcountedStateNode* parent, StateMap* map, RiserFXDSP* dsp)
    : RefcountedStateNode(parent, "RiserFX" + std::to_string(riserIndex + 1), map, false)
    , ZqParamWrapper(this)
    , m_dsp(dsp)
    , m_riserIndex(riserIndex)
{
    if (m_dsp) {
        std::unique_ptr<ZqPatch> created = m_dsp->createPatch(kPatchText, kPatchTextSize);
        ZqPatch* patch = created.get();
        // Without its riser part (a factory that lacks the type) the patch is of no use.
        if (patch && patch->getPartPointer(0) && m_dsp->setPatchSlot(0, std::move(created), true, false)) {
            m_patch = patch;
            m_riserPart = patch->getPartPointer(0);
            m_dsp->setSequencer(m_riserPart);
            m_dsp->setZqPatch(patch);
            if (m_riserPart)
                m_riserPart->setData(DJRiser::kBuiltInSound, nullptr, 0);
        }
    }
    if (!m_patch)
        qCWarning(log_vantor_engine).noquote()
            << "The riser patch of" << QString::fromStdString(path()) << "could not be created; the riser stays silent";
    setDSP(m_riserPart);
    if (map)
        m_presetFolder = map->getProperty(kPresetFolderPath);

    m_active = registerProperty(
        "Active", TwoStateTranslator::createInitialState(false, false, "On", "Off", false), Observe | Listed);
    m_direction = registerProperty(
        "Direction", TwoStateTranslator::createInitialState(false, false, "Rise", "Fall", true), Observe | Listed);
    for (int p = 0; p < kPads; ++p) {
        m_toggles[static_cast<size_t>(p)] = registerProperty("Toggle" + std::to_string(p + 1),
            TwoStateTranslator::createInitialState(false, false, "Off", "On", true), Observe | Force);
    }
    for (int p = 0; p < kPads; ++p) {
        m_holds[static_cast<size_t>(p)] = registerProperty("Hold" + std::to_string(p + 1),
            ActionHoldTranslator::createInitialState(false, false, "Off", "On", true), Observe | Force);
    }
    for (int p = 0; p < kPads; ++p) {
        m_padStates[static_cast<size_t>(p)] = registerProperty("PadState" + std::to_string(p + 1),
            TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Force);
    }

    const float d = kDefaultValue;
    _wrapParam(DJRiser::kSpeed11, "Length1", false, true, 5, d);
    _wrapParam(DJRiser::kSpeed11 + 1, "Length2", false, true, 5, d);
    _wrapParam(DJRiser::kSpeed11 + 2, "Length3", false, true, 5, d);
    _wrapParam(DJRiser::kRiserActive1, "RiserActive", true, true, 0, d);
    _wrapParam(DJRiser::kRiserPos1, "Position", true, true, 3, d);
    _wrapParam(DJRiser::kRiserAbsoluteLength1, "AbsolutLength", true, true, 2, d);
    _wrapParam(DJRiser::kRiserTimeSinceEnd1, "TimeSinceEnd", true, true, 2, d);
    _wrapParam(DJRiser::kLevel1, "Level", false, false, 7, d);
    _wrapParam(DJRiser::kReverbLevel, "ReverbLevel", false, false, 12, d);
    _wrapParam(DJRiser::kReverbTime, "ReverbTime", false, false, 12, d);
    _wrapParam(DJRiser::kDelayLevel, "DelayLevel", false, false, 12, d);
    _wrapParam(DJRiser::kDelayTime, "DelayTime", false, false, 5, d, noteLengths());
    _wrapParam(DJRiser::kPumperDepth, "PumperDepth", false, false, 12, d);
    _wrapParam(DJRiser::kPumperRate, "PumperRate", false, false, 5, d);

    _wrapTextInfo(static_cast<int>(DJRiser::kCurrentKey1), "CurrentKey", false, false);

    m_presetNames = listPresets();
    m_presetList = registerProperty(
        "PresetList", StringListTranslator::createInitialState(0, 0, m_presetNames, 0, true), Observe | Listed);
}

RiserFXControl::~RiserFXControl()
{
    setDSP(nullptr);
}

QString RiserFXControl::presetFolder() const
{
    const ulvo::refptr<Translator> translator = m_presetFolder ? m_presetFolder->translator() : nullptr;
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    return text ? text->string() : QString();
}

QStringList RiserFXControl::listPresets() const
{
    const QString folder = presetFolder();
    if (folder.isEmpty())
        return {}; // an empty text names no folder (not the working folder)
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        if (names.size() >= kMaxPresets) {
            qCWarning(log_vantor_engine).noquote() << "The riser preset folder" << folder << "holds more than"
                                                   << kMaxPresets << "files; the rest are not listed";
            break;
        }
        QString name = entry.fileName();
        if (name.contains(QChar::ReplacementCharacter)) {
            qCWarning(log_vantor_engine).noquote() << "A riser preset whose name is not UTF-8 is not listed:"
                                                   << QFile::encodeName(entry.filePath()).toPercentEncoding("/");
            continue;
        }
        names.append(name.remove(QStringLiteral(".tfx"), Qt::CaseSensitive));
    }
    return names;
}

void RiserFXControl::stateChanged(Property* property)
{
    ZqParamWrapper::stateChanged(property);
    if (!property)
        return;
    if (property == m_active.get()) {
        onActiveChanged();
        return;
    }
    for (int p = 0; p < kPads; ++p) {
        if (property == m_toggles[static_cast<size_t>(p)].get()) {
            onToggleChanged(p);
            return;
        }
        if (property == m_holds[static_cast<size_t>(p)].get()) {
            onHoldChanged(p);
            return;
        }
    }
    if (property == m_direction.get())
        onDirectionChanged();
    else if (property == m_presetList.get())
        onPresetChosen();
}

void RiserFXControl::onActiveChanged()
{
    if (!m_patch)
        return;
    const bool active = isOn(m_active);
    const float mute = active ? 0.0f : 1.0f;
    m_patch->setParameter(ZqPatch::kMuteParameter, mute);
    m_patch->setPartParameter(0, ZqPatch::kPartMute, mute);
    if (active)
        return;
    for (int p = 0; p < kPads; ++p) {
        setOn(m_toggles[static_cast<size_t>(p)], false);
        setOn(m_holds[static_cast<size_t>(p)], false);
    }
    if (m_riserPart)
        m_riserPart->setData(DJRiser::kStop, nullptr, 0);
}

void RiserFXControl::onToggleChanged(int pad)
{
    if (!m_riserPart)
        return;
    const auto p = static_cast<size_t>(pad);
    const bool on = isOn(m_toggles[p]);
    if (on && isOn(m_padStates[p])) {
        setOn(m_toggles[p], false);
        return;
    }
    sendNote(on, kFirstPadNote + pad, kFullVelocity);
    setOn(m_padStates[p], on);
    if (!on)
        return;
    for (int other = 0; other < kPads; ++other) {
        if (other != pad)
            setOn(m_toggles[static_cast<size_t>(other)], false);
    }
}

void RiserFXControl::onHoldChanged(int pad)
{
    if (!m_riserPart)
        return;
    const auto p = static_cast<size_t>(pad);
    const bool pressed = isOn(m_holds[p]);
    if (pressed) {
        for (int other = 0; other < kPads; ++other) {
            if (other != pad && isOn(m_toggles[static_cast<size_t>(other)]))
                setOn(m_toggles[static_cast<size_t>(other)], false);
        }
    }
    sendNote(pressed, kFirstPadNote + pad, kFullVelocity);
    setOn(m_padStates[p], pressed);
    if (!pressed)
        setOn(m_toggles[p], false);
}

void RiserFXControl::onDirectionChanged()
{
    if (m_riserPart)
        m_riserPart->setParameter(DJRiser::kDirection1, isOn(m_direction) ? 1.0f : 0.0f);
}

void RiserFXControl::onPresetChosen()
{
    if (!m_riserPart)
        return;
    const ulvo::refptr<Translator> translator = m_presetList ? m_presetList->translator() : nullptr;
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    const QString folder = presetFolder();
    if (!list || folder.isEmpty())
        return;
    const QString entry = list->string();
    if (entry.isEmpty())
        return;
    // Only what the folder listed is loaded, and never through another folder.
    if (!m_presetNames.contains(entry) || entry.contains(QLatin1Char('/')) || entry.contains(QLatin1String(".."))) {
        qCWarning(log_vantor_engine).noquote() << "Not a riser preset of" << folder << ":" << entry;
        return;
    }
    const QByteArray file = (folder + QLatin1Char('/') + entry + QStringLiteral(".tfx")).toUtf8();
    m_riserPart->setData(DJRiser::kPresetFile1, file.constData(), file.size());
}

void RiserFXControl::sendNote(bool on, int note, int velocity)
{
    if (!m_riserPart)
        return;
    const auto n = static_cast<std::uint8_t>(note & 0xFF);
    const qkMidiMessage message = on ? qkMidiMessage { kNoteOnStatus, n, static_cast<std::uint8_t>(velocity & 0xFF), 0 }
                                     : qkMidiMessage { kNoteOffStatus, n, 0, 0 };
    if (!m_riserPart->midi(message) && on)
        qCWarning(log_vantor_engine).noquote() << "The riser part did not take note" << note << "of"
                                               << QString::fromStdString(path()) << "(its queue is full)";
}

void RiserFXControl::triggerPad(int velocity, int pad)
{
    if (!m_riserPart)
        return;
    sendNote(velocity > 0, kFirstPadNote + pad, velocity);
}
