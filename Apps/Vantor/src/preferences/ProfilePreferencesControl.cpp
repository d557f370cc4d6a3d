#include "preferences/ProfilePreferencesControl.h"

#include "preferences/PreferenceTranslators.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <set>

namespace
{

State twoState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, false);
}

State list(int index, const QStringList& entries)
{
    return StringListTranslator::createInitialState(index, index, entries, 0, true);
}

template <std::size_t N> QStringList plusMinus(const std::array<int, N>& values)
{
    QStringList texts;
    for (const int value : values)
        texts << QStringLiteral("\u00B1%1").arg(value);
    return texts;
}

template <std::size_t N> QStringList texts(const std::array<const char*, N>& values)
{
    QStringList out;
    for (const char* value : values)
        out << QString::fromUtf8(value);
    return out;
}

std::string colourName(int player, const char* layer)
{
    return "PlayerColor" + std::to_string(player) + layer;
}

// Properties that the reset and the copy pass by, besides the holds.
bool keptByResetAndCopy(const std::string& name)
{
    return name == "ColorizeKey" || name == "QuantizeEnabled" || name == "RemoteStartStop" || name == "Product";
}
} // namespace

const std::array<std::array<QColor, 2>, ProfilePreferencesControl::kPlayers>&
ProfilePreferencesControl::defaultPlayerColours()
{
    static const QColor a(QStringLiteral("#02c63e"));
    static const QColor b(QStringLiteral("#2b84ef"));
    static const std::array<std::array<QColor, 2>, kPlayers> colours { { { a, b }, { a, b }, { a, b }, { a, b } } };
    return colours;
}

const std::array<QColor, ProfilePreferencesControl::kPlayers>& ProfilePreferencesControl::defaultDeckColours()
{
    static const std::array<QColor, kPlayers> colours { QColor(QStringLiteral("#2b84ef")),
        QColor(QStringLiteral("#2b84ef")), QColor(QStringLiteral("#02c63e")), QColor(QStringLiteral("#02c63e")) };
    return colours;
}

ProfilePreferencesControl::ProfilePreferencesControl(
    const std::string& name, RefcountedStateNode* parent, StateMap* map, ulvo::TimeService* timer)
    : RefcountedStateNode(parent, name, map, false)
    , m_timer(timer)
{
    if (m_timer) {
        m_increment = std::make_unique<Vantor::Utils::TimedRepeater>(
            m_timer, [this] { incTrackEndWarningTime(); }, kRepeatPeriodSeconds, kRepeatStartDelaySeconds, true);
        m_decrement = std::make_unique<Vantor::Utils::TimedRepeater>(
            m_timer, [this] { decTrackEndWarningTime(); }, kRepeatPeriodSeconds, kRepeatStartDelaySeconds, true);
    }
    m_serializer = ulvo::refptr<StateSerializer>(new StateSerializer(map));
    m_deserializer = ulvo::refptr<StateDeSerializer>(new StateDeSerializer(map, QString(), false));
    createProfileProperties();
}

ProfilePreferencesControl::~ProfilePreferencesControl()
{
    prepareExit();
}

void ProfilePreferencesControl::prepareExit()
{
    m_decrement.reset();
    m_increment.reset();
}

void ProfilePreferencesControl::add(const char* name, const State& initial, int options)
{
    m_properties.emplace_back(name, registerProperty(name, initial, options));
}

void ProfilePreferencesControl::createProfileProperties()
{
    StateMap* const map = stateMap().get();
    const bool application = id() == kApplicationProfileNodeName;
    const bool user = isUserProfileNode();

    add("Name", StringTranslator::createInitialState(), Listed);
    add("DefaultPlayBackPosition", list(0, { "Cue Position", "Track Start" }), Listed);
    add("TrackEndWarningTime",
        NormalizedFloatTranslator::createInitialState(kTrackEndWarningDefault / kTrackEndWarningMaximum,
            kTrackEndWarningDefault / kTrackEndWarningMaximum, 0.0f, kTrackEndWarningMaximum, 1.0f, "%.0fs", 0),
        Listed);
    add("IncrementTrackEndWarningTime", ActionHoldTranslator::createInitialState(false, false, "Idle", "Held", false),
        Observe | Force);
    add("DecrementTrackEndWarningTime", ActionHoldTranslator::createInitialState(false, false, "Idle", "Held", false),
        Observe | Force);
    m_incrementHold = m_properties[3].second;
    m_decrementHold = m_properties[4].second;
    add("OnAirMode", twoState(false, "Off", "On"), Listed);

    const bool locked = map && Configuration::hasDeckProtectEnabled(map);
    const bool alwaysLocked = map && (Configuration::isKS05(map) || Configuration::isTessaro(map)) && !application;
    const int lockIndex = alwaysLocked || locked ? 0 : 1;
    add("LockPlayingDeck", list(lockIndex, { kOn, kOff }), Listed);
    add("NeedleLock", twoState(true, "Off", "On"), Listed);
    // The library reads the notation by its position in Key::Format, and
    // shows keys in its standard notation until the user picks another.
    add("KeyDisplayMode", LibraryPreferences::initialState(LibraryPreference::KeyDisplayMode, map), Listed);
    add("ColorizeKey", twoState(true, "Off", "On"), Listed);

    QStringList quantize { "1/8", "1/4", "1/2", "1", "4" };
    if (map && Configuration::quantizeIncludesOffState(map) && !user)
        quantize.prepend(kOff);
    add("QuantizeToGrid", list(static_cast<int>(quantize.indexOf(QStringLiteral("1"))), quantize), Listed);
    add("QuantizeEnabled", twoState(false, "Off", "On"), Listed);
    add("LoopOutMode", list(0, { kOff, kOn }), Listed);
    add("CueToLoopIn", twoState(false, "Off", "On"), Listed);
    add("SyncMode", list(1, { "Bar", "Beat", "Tempo" }), Listed);
    add("SyncButtonAction", list(0, { "Toggle", "Shift disable" }), Listed);
    add("PitchBendAction", list(0, { "Pitch Bend", "Range" }), Listed);
    add("AutoPlay", twoState(false, "Off", "On"), 0);
    const auto toleranceAt = std::find(kBpmToleranceValues.begin(), kBpmToleranceValues.end(), 3);
    add("BpmTolerance",
        list(static_cast<int>(toleranceAt - kBpmToleranceValues.begin()), plusMinus(kBpmToleranceValues)), Listed);
    const QStringList compatibility = texts(kKeyCompatibilityValues);
    add("KeyCompatibility",
        list(static_cast<int>(compatibility.indexOf(QString::fromUtf8(kKeyModeCompatible))), compatibility), Listed);
    add("DefaultSpeedRange", list(1, plusMinus(kDefaultSpeedRangeValues)), Listed);
    QStringList loopSizes;
    for (const int size : kDefaultLoopSizeValues)
        loopSizes << QString::number(size);
    add("DefaultLoopSize", list(2, loopSizes), Listed);
    add("BPMRange", list(3, texts(kBPMRangeValues)), Listed);

    for (int player = 1; player <= kPlayers; ++player) {
        for (int layer = 0; layer < 2; ++layer) {
            const std::string name = colourName(player, layer ? "B" : "A");
            add(name.c_str(), ColorTranslator::createInitialState(defaultPlayerColours()[player - 1][layer]), Listed);
        }
    }
    for (int deck = 1; deck <= kPlayers; ++deck)
        add(colourName(deck, "").c_str(), ColorTranslator::createInitialState(defaultDeckColours()[deck - 1]), Listed);

    add("TimeDisplayMode", twoState(true, "Dynamic", "Static"), Listed);
    add("PadLock", twoState(false, "Off", "On"), Listed);
    add("DisplayFileName", twoState(false, "Metadata", "Filename"), Listed);
    add("RemoteStartStop", twoState(true, "Off", "On"), Listed);
    add("PausedHotCueBehaviour", twoState(true, "Momentary", "Trigger"), Listed);
    add("PlatterMode", twoState(false, "Normal", "Instant"), Listed);
    add("Product", list(0, texts(kProducts)), Listed);
}

ulvo::refptr<Property> ProfilePreferencesControl::property(const char* name) const
{
    for (const auto& [key, property] : m_properties) {
        if (key == name)
            return property;
    }
    return {};
}

void ProfilePreferencesControl::stateChanged(Property* property)
{
    const bool increment = property == m_incrementHold.get();
    if (!increment && property != m_decrementHold.get())
        return;
    const bool held = PreferenceTranslators::isOn(increment ? m_incrementHold : m_decrementHold);
    auto& repeater = increment ? m_increment : m_decrement;
    if (!repeater) {
        // Without a timer a press steps once.
        if (held)
            stepTrackEndWarningTime(increment ? 1.0f : -1.0f);
    } else if (held) {
        repeater->start();
    } else {
        repeater->stop();
    }
}

void ProfilePreferencesControl::incTrackEndWarningTime()
{
    stepTrackEndWarningTime(1.0f);
}

void ProfilePreferencesControl::decTrackEndWarningTime()
{
    stepTrackEndWarningTime(-1.0f);
}

void ProfilePreferencesControl::stepTrackEndWarningTime(float seconds)
{
    ulvo::refptr<Translator> holder;
    if (auto* time = PreferenceTranslators::as<NormalizedFloatTranslator>(property("TrackEndWarningTime"), holder))
        time->setUnnormalized(time->unnormalized() + seconds);
}

void ProfilePreferencesControl::resetToDefault()
{
    setName(QString());
    for (const auto& [name, property] : m_properties) {
        if (name == "Name" || keptByResetAndCopy(name) || property == m_incrementHold || property == m_decrementHold)
            continue;
        ulvo::refptr<Translator> holder;
        if (PreferenceTranslators::as<ColorTranslator>(property, holder))
            continue;
        PreferenceTranslators::setToDefault(property);
    }
    // Colours have no default of their own in the translator: the table's.
    for (int player = 1; player <= kPlayers; ++player) {
        for (int layer = 0; layer < 2; ++layer) {
            ulvo::refptr<Translator> holder;
            if (auto* colour = PreferenceTranslators::as<ColorTranslator>(
                    property(colourName(player, layer ? "B" : "A").c_str()), holder))
                colour->setColor(defaultPlayerColours()[player - 1][layer]);
        }
    }
    for (int deck = 1; deck <= kPlayers; ++deck) {
        ulvo::refptr<Translator> holder;
        if (auto* colour = PreferenceTranslators::as<ColorTranslator>(property(colourName(deck, "").c_str()), holder))
            colour->setColor(defaultDeckColours()[deck - 1]);
    }
}

void ProfilePreferencesControl::setName(const QString& name)
{
    ulvo::refptr<Translator> holder;
    if (auto* text = PreferenceTranslators::as<StringTranslator>(property("Name"), holder))
        text->setString(name.toStdString());
}

bool ProfilePreferencesControl::isUserProfileNode() const
{
    return id() == kUserProfileNodeName;
}

std::string ProfilePreferencesControl::nodePath() const
{
    const std::string own = path();
    const std::size_t slash = own.rfind('/');
    return slash == std::string::npos ? std::string() : own.substr(0, slash);
}

std::string ProfilePreferencesControl::propertyName(const ulvo::refptr<Property>& property) const
{
    if (!property)
        return {};
    const std::string& full = property->path();
    const std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash);
}

void ProfilePreferencesControl::copyPreferencesToUserProfileNode()
{
    StateMap* const map = stateMap().get();
    if (!map)
        return;
    const std::string target = nodePath() + "/" + kUserProfileNodeName;
    for (const auto& [name, source] : m_properties) {
        if (keptByResetAndCopy(name) || source == m_incrementHold || source == m_decrementHold || !source)
            continue;
        const ulvo::refptr<Property> destination = map->findProperty(target + propertyName(source));
        if (!destination || destination == source)
            continue;
        ulvo::refptr<Translator> from;
        ulvo::refptr<Translator> to;
        if (auto* text = PreferenceTranslators::as<StringTranslator>(source, from)) {
            if (auto* out = PreferenceTranslators::as<StringTranslator>(destination, to))
                out->setString(text->string());
        } else if (auto* entries = PreferenceTranslators::as<StringListTranslator>(source, from)) {
            if (auto* out = PreferenceTranslators::as<StringListTranslator>(destination, to))
                out->setCurrentIdx(entries->currentIdx());
        } else if (auto* number = PreferenceTranslators::as<NormalizedFloatTranslator>(source, from)) {
            if (auto* out = PreferenceTranslators::as<NormalizedFloatTranslator>(destination, to))
                out->setValue(number->value());
        } else if (auto* colour = PreferenceTranslators::as<ColorTranslator>(source, from)) {
            if (auto* out = PreferenceTranslators::as<ColorTranslator>(destination, to))
                out->setColor(colour->color());
        } else if (auto* onOff = PreferenceTranslators::as<TwoStateTranslator>(source, from)) {
            if (auto* out = PreferenceTranslators::as<TwoStateTranslator>(destination, to))
                out->toggle(onOff->value() != 0.0f);
        }
    }
}

bool ProfilePreferencesControl::createPathForProfileIfNotExists(const QString& filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    return QDir(folder).exists() || QDir().mkpath(folder);
}

bool ProfilePreferencesControl::saveProfilePreferences(const QString& filePath)
{
    if (filePath.isEmpty())
        return false;
    if (!isUserProfileNode())
        copyPreferencesToUserProfileNode();
    if (!createPathForProfileIfNotExists(filePath)) {
        qWarning().noquote() << "The profile's folder cannot be made:" << QFileInfo(filePath).absolutePath();
        return false;
    }
    const QString userPath = QString::fromStdString(nodePath()) + "/" + kUserProfileNodeName + "/";
    if (!m_serializer->saveToFile(filePath, { userPath }, QString())) {
        qWarning().noquote() << "The profile was not written (the old file is kept):" << filePath;
        return false;
    }
    return true;
}

bool ProfilePreferencesControl::loadProfilePreferences(const QString& filePath)
{
    StateMap* const map = stateMap().get();
    if (!map)
        return false;
    const std::string listPath = path() + "/children";
    const auto listed = [&] {
        std::set<std::string> names;
        ulvo::refptr<Translator> holder;
        if (auto* children = PreferenceTranslators::as<ChildListTranslator>(map->findProperty(listPath), holder)) {
            for (int i = 0; i < children->numChildren(); ++i)
                names.insert(children->childAt(i).toStdString());
        }
        return names;
    };
    const std::set<std::string> before = listed();

    bool loaded = false;
    if (!filePath.isEmpty()) {
        const QFileInfo file(filePath);
        if (!file.isFile())
            qWarning().noquote() << "No profile file:" << filePath;
        else if (file.size() > kMaxProfileFileSize)
            qWarning().noquote() << "The profile file is too large to be a profile:" << filePath;
        else
            loaded = loadRoot(m_deserializer->rootFromFile(filePath), filePath);
    }

    // Put back what a file of fewer preferences left out, so it is still saved.
    const std::set<std::string> after = listed();
    ulvo::refptr<Translator> holder;
    if (auto* children = PreferenceTranslators::as<ChildListTranslator>(map->findProperty(listPath), holder)) {
        for (const std::string& name : before) {
            if (!after.count(name))
                children->addChild(name.c_str(), "");
        }
    }
    return loaded;
}

bool ProfilePreferencesControl::loadRoot(const QJsonObject& root, const QString& source)
{
    const QJsonObject user = root.value(QStringLiteral("data")).toObject().value(kUserProfileNodeName).toObject();
    if (user.isEmpty() || !user.value(QStringLiteral("children")).isObject()) {
        qWarning().noquote() << "Not a profile (no \"User\" preferences):" << source;
        return false;
    }
    // Keep only what fits: a name that is one path element, and for a
    // preference of this node a value of its type.
    QJsonObject children = user.value(QStringLiteral("children")).toObject();
    QJsonArray order;
    for (const QJsonValue& entry : user.value(QStringLiteral("childorder")).toArray()) {
        const QString name = entry.toString();
        if (name.isEmpty() || name.contains('/') || name == "." || name == "..") {
            qWarning().noquote() << "A profile entry with an unusable name is skipped:" << name << "in" << source;
            children.remove(name);
            continue;
        }
        const ulvo::refptr<Property> own = property(name.toUtf8().constData());
        const QJsonObject stored = children.value(name).toObject();
        if (own
            && (!stored.contains(QStringLiteral("type")) || !stored.value(QStringLiteral("type")).isDouble()
                || stored.value(QStringLiteral("type")).toInt() != own->stateType())) {
            qWarning().noquote() << "A profile value of the wrong type is skipped:" << name << "in" << source;
            children.remove(name);
        }
        order.append(name);
    }
    QJsonObject node = user;
    node.insert(QStringLiteral("childorder"), order);
    node.insert(QStringLiteral("children"), children);
    QJsonObject data;
    data.insert(kUserProfileNodeName, node);
    QJsonObject clean = root;
    clean.insert(QStringLiteral("data"), data);

    StateMap* const map = stateMap().get();
    map->setStateDeSerializer(m_deserializer.get());
    (void)m_deserializer->loadFromRootObject(
        clean, QString::fromUtf8(kUserProfileNodeName), QString::fromStdString(path()) + "/");
    map->setStateDeSerializer(nullptr);
    forceRecursiveStateChanged();
    return true;
}

void ProfilePreferencesControl::registerDefaults(StateMap* map)
{
    if (!map)
        return;
    QStringList tolerances;
    for (const int bpm : kBpmToleranceValues)
        tolerances << QStringLiteral("\u00B1%1").arg(bpm);
    map->registerProperty(kBpmTolerancePath,
        StringListTranslator::createInitialState(
            kDefaultBpmToleranceIndex, kDefaultBpmToleranceIndex, tolerances, 0, false),
        false);
    map->registerProperty(kKeyCompatibilityPath,
        StringListTranslator::createInitialStateCStr(kKeyModeCompatibleIndex, kKeyModeCompatibleIndex,
            { kKeyCompatibilityValues.begin(), kKeyCompatibilityValues.end() }, 0, false),
        false);
    map->registerProperty(
        kKeyDisplayModePath, LibraryPreferences::initialState(LibraryPreference::KeyDisplayMode, map), false);

    // What the transport, loop and pad controls read, as the engine starts
    // them; a stored value wins.
    for (const EnginePreference preference :
        { EnginePreference::LockPlayingDeck, EnginePreference::PausedHotCueBehaviour,
            EnginePreference::DefaultPlayBackPosition, EnginePreference::PadLock, EnginePreference::LoopOutMode,
            EnginePreference::CueToLoopIn, EnginePreference::DefaultLoopSize, EnginePreference::QuickloopSize,
            EnginePreference::QuantizeToGrid, EnginePreference::QuantizeEnabled })
        map->registerProperty(
            PreferencePaths::path(preference), EnginePreferences::initialState(preference, map), false);
}
