#include "engine/preferences/locationcontrol.h"

#include "engine/clientpaths.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "state/files/configuration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QVariant>

Q_LOGGING_CATEGORY(lcLocations, "ulvo.vantor.preferences")
Q_LOGGING_CATEGORY(lcLocation, "ulvo.vantor.location")

namespace
{

State folderState(const QString& folder)
{
    return StringTranslator::createInitialState(QDir::cleanPath(folder).toStdString(), false);
}

} // namespace

LocationControl::LocationControl(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, kNodeId, map, false)
{
}

LocationControl::~LocationControl() = default;

QString LocationControl::userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trelmark/Solvane");
}

QString LocationControl::stateFolder()
{
    return userDataFolder() + QStringLiteral("/State");
}

QString LocationControl::libraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QStringLiteral("/Korvel Library");
}

void LocationControl::initFirstStage()
{
    initFirstStage(userDataFolder());
}

void LocationControl::initFirstStage(const QString& userData)
{
    m_userFolder = QDir::cleanPath(userData);
    if (!m_userFolder.isEmpty() && !QDir().mkpath(m_userFolder)) {
        qCCritical(lcLocation, "Could not create %s!", qUtf8Printable(m_userFolder));
    }
    m_globalUserFolder = m_userFolder;
    // Made here when missing; published as the intended folder even when it
    // could not be made, so a save there fails loudly rather than landing
    // elsewhere.
    (void)findPath(Kind::UserFiles, QDir(), QStringLiteral("State"));
    registerProperty(kStatePath, folderState(userData + QStringLiteral("/State")), Force);
    registerProperty(kLibraryPath, folderState(libraryFolder()), Force);
    registerProperty(kConstantsPath, folderState(userData + QStringLiteral("/Constants.txt")), Force);
    registerListedFolder(kFxPresetPath, userData + QLatin1Char('/') + QLatin1String(kFxPresetsFolder));
    const ulvo::refptr<Property> banks
        = registerListedFolder(kFxBankPresetPath, userData + QLatin1Char('/') + QLatin1String(kFxBankPresetsFolder));
    const ulvo::refptr<StateMap> map = stateMap();
    if (banks && map && Configuration::hasFxBanks(map.get())) {
        const QString folder = StringTranslator::stringFromState(banks->state());
        if (!folder.isEmpty() && !QDir().mkpath(folder))
            qCWarning(lcLocations).noquote() << "Cannot create the bank preset folder" << folder;
    }
}

ulvo::refptr<Property> LocationControl::registerListedFolder(const char* name, const QString& folder)
{
    const ulvo::refptr<Property> property = registerProperty(name, StringTranslator::createInitialState(), Listed);
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    if (text && text->string().isEmpty())
        text->setString(QDir::cleanPath(folder));
    return property;
}

int LocationControl::seedPresets(const QString& factoryFolder, const QString& userFolder)
{
    const QDir factory(factoryFolder);
    if (factoryFolder.isEmpty() || userFolder.isEmpty() || !factory.exists() || QFileInfo::exists(userFolder))
        return 0;
    if (!QDir().mkpath(userFolder)) {
        qCWarning(lcLocations).noquote() << "Cannot create the preset folder" << userFolder;
        return 0;
    }
    int copied = 0;
    const QStringList names = factory.entryList({ QStringLiteral("*.json") }, QDir::Files | QDir::Readable);
    for (const QString& name : names) {
        const QString target = userFolder + QLatin1Char('/') + name;
        QFile::remove(target);
        if (!QFile::copy(factory.filePath(name), target)) {
            qCWarning(lcLocations).noquote()
                << "Cannot copy the factory preset" << factory.filePath(name) << "to" << target;
            continue;
        }
        // The copy is the user's own: writable even when the factory file is not.
        QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ++copied;
    }
    return copied;
}

void LocationControl::setBasePath(const QString& folder)
{
    if (const ulvo::refptr<StateMap> map = stateMap()) {
        const ulvo::refptr<Property> property = map->findProperty(absolutePropertyPath(kFxPresetPath));
        const QString presets = property && property->stateType() == StringTranslator::kStateType
            ? StringTranslator::stringFromState(property->state())
            : QString();
        if (!folder.isEmpty())
            seedPresets(folder + QLatin1Char('/') + QLatin1String(kFxPresetsFolder), presets);
        // Made once seeded (or with nothing to seed), so the preset list watches it from the start.
        if (!presets.isEmpty() && Configuration::hasFxBanks(map.get()) && !QDir().mkpath(presets))
            qCWarning(lcLocations).noquote() << "Cannot create the preset folder" << presets;
    }
    registerProperty(kAssignmentPath,
        folderState(findPath(Kind::Resources, QDir(resourceFolder(folder)), QStringLiteral("AssignmentFiles"))),
        Listed | Force);

    const ulvo::refptr<Property> presets
        = registerProperty(kRiserPresetPath, StringTranslator::createInitialState(), Listed);
    if (presets && textOf(presets).isEmpty()) {
        for (const QString& content : { folder, userDataFolder() }) {
            const QDir candidate(content + QLatin1Char('/') + QLatin1String(kRiserPresetsFolder));
            if (!content.isEmpty() && candidate.exists()) {
                setText(presets, QDir::cleanPath(candidate.absolutePath()));
                break;
            }
        }
    }
    registerConfiguredLocations(folder);
}

void LocationControl::registerConfiguredLocations(const QString& folder)
{
    m_basePath = folder;
    const QDir resources(resourceFolder(folder));
    const ulvo::refptr<StateMap> map = stateMap();
    const bool ulvodj = map && Configuration::isULVODJ(map.get());

    const ulvo::refptr<Property> userAssignments = registerListedText(kUserAssignmentPath);
    registerListedText(kDatabasePath);
    m_musicPath
        = registerListedText(kMusicPath, QStandardPaths::writableLocation(QStandardPaths::MusicLocation), Observe);
    // Listed, so saved, but never restored: it says what the disk holds now.
    m_musicFolderFound = registerProperty(kMusicFolderFound,
        TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), Listed | Force | Observe);
    m_vstHost32 = registerListedText(kVstHost32Executable, QString(), Observe);
    m_vstHost64 = registerListedText(kVstHost64Executable, QString(), Observe);
    updateMusicFolderFound();

    if (ulvodj) {
        static const char* const kUserFolders[]
            = { "ImportedAudioPath", "SamplerSetsPath", "SampleMetaDataPath", "RenderedDrumLoopsPath", "DrumDecksPath",
                  "TransitionsPath", "EffectsPath", "RenderedLoopsLocation", "SessionRecordingPath" };
        for (const char* name : kUserFolders)
            registerListedText(name);
        const auto at = [this](const char* name) { return getProperty(name); };
        const auto user = [this](const char* name) { return findPath(Kind::UserFiles, QDir(), QLatin1String(name)); };
        setText(at("TransitionsPath"), findPath(Kind::Resources, resources, QStringLiteral("Transitions")));
        setText(userAssignments, user("UserAssignmentFiles"));
        setText(at("RenderedDrumLoopsPath"), user("RenderedDrumLoops"));
        setText(at("DrumDecksPath"), user("DrumDecks"));
        setText(at("ImportedAudioPath"), user("ImportedAudio"));
        setText(at("SamplerSetsPath"), user("SamplerSets"));
        setText(at("SampleMetaDataPath"), user("SampleMetaData"));
        setTextWhenEmpty(at("EffectsPath"), user("Effects"));
        setTextWhenEmpty(at("RenderedLoopsLocation"), user("Loops"));
        setTextWhenEmpty(at("SessionRecordingPath"), user("Sessions"));
    }

    const ulvo::refptr<Property> profiles = registerListedText(kUserProfilesLocation);
    const ulvo::refptr<Property> firmware = registerListedText(kFirmwarePath);
    setText(firmware, findPath(Kind::Resources, resources, QStringLiteral("Firmware")));
    const QString separator = QDir::separator();
    if (!folder.isEmpty()) {
        setTextWhenEmpty(
            m_vstHost32, folder + separator + QStringLiteral("VantorVstHost32.app/Contents/MacOS/VantorVstHost32"));
        setTextWhenEmpty(
            m_vstHost64, folder + separator + QStringLiteral("VantorVstHost64.app/Contents/MacOS/VantorVstHost64"));
    }
    setTextWhenEmpty(profiles, findPath(Kind::UserFiles, QDir(), QStringLiteral("UserProfiles")));
}

QString LocationControl::resourceFolder(const QString& programFolder)
{
    if (programFolder.isEmpty())
        return QString();
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/solvane"));
}

QString LocationControl::findPath(Kind kind, const QDir& folder, const QString& name) const
{
    if (kind != Kind::Resources) {
        const QString base = kind == Kind::UserFiles ? m_userFolder : m_globalUserFolder;
        // Without a user data folder nothing is made anywhere.
        if (base.isEmpty())
            return QString();
        QDir dir(base);
        if (!name.isEmpty() && !dir.exists(name) && !dir.mkpath(name)) {
            qCCritical(lcLocation, "Could not create %s/%s!", qUtf8Printable(dir.path()), qUtf8Printable(name));
        }
        if (!name.isEmpty())
            dir.cd(name);
        return QDir::cleanPath(dir.path());
    }
    if (folder.path().isEmpty() || folder.path() == QLatin1String("."))
        return QString();
    if (folder.exists(name))
        return QDir::cleanPath(folder.filePath(name));
    // A development build: the copy in the source tree.
    const QVariant userFileFolder
        = QCoreApplication::instance() ? QCoreApplication::instance()->property("UserFileFolder") : QVariant();
    const QString subFolder = userFileFolder.isValid() ? userFileFolder.toString() : QStringLiteral("Solvane");
    const QDir development(QDir::cleanPath(
        folder.absolutePath() + QStringLiteral("/../../../../Apps/Vantor/AdditionalFiles/") + subFolder));
    if (!subFolder.isEmpty() && development.exists() && development.exists(name)) {
        const QString found = QDir::cleanPath(development.filePath(name));
        qCInfo(lcLocation).noquote() << "Remapped:" << folder.filePath(name) << "to" << found;
        return found;
    }
    return QDir::cleanPath(folder.filePath(name));
}

QString LocationControl::baseIfNotExists(const QDir& folder, const QString& name)
{
    return folder.exists(name) ? QDir::cleanPath(folder.filePath(name)) : QDir::cleanPath(folder.path());
}

ulvo::refptr<Property> LocationControl::registerListedText(const char* name, const QString& initial, int extra)
{
    return registerProperty(name, StringTranslator::createInitialState(initial.toStdString(), false), Listed | extra);
}

QString LocationControl::textOf(const ulvo::refptr<Property>& property)
{
    return property && property->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(property->state())
        : QString();
}

void LocationControl::setText(const ulvo::refptr<Property>& property, const QString& text)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* string = qobject_cast<StringTranslator*>(translator.get()); string && string->string() != text)
        string->setString(text);
}

void LocationControl::setTextWhenEmpty(const ulvo::refptr<Property>& property, const QString& text)
{
    if (property && textOf(property).isEmpty())
        setText(property, text);
}

void LocationControl::updateMusicFolderFound()
{
    if (!m_musicPath || !m_musicFolderFound)
        return;
    // Only the path the user gave is looked at.
    const QString music = textOf(m_musicPath);
    const bool found = !music.isEmpty() && QFileInfo(QDir::cleanPath(music)).isDir();
    const ulvo::refptr<Translator> translator = m_musicFolderFound->translator();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()); twoState && twoState->state() != found)
        twoState->toggle(found);
}

void LocationControl::followHostBundle(const ulvo::refptr<Property>& property)
{
    const QString chosen = textOf(property);
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    const QString executable = chosen + QLatin1String(kVstHostBundleExecutable);
    if (QFileInfo(executable).isFile())
        setText(property, executable);
}

void LocationControl::stateChanged(Property* property)
{
    if (!property)
        return;
    if (property == m_musicPath.get())
        updateMusicFolderFound();
    else if (property == m_vstHost32.get())
        followHostBundle(m_vstHost32);
    else if (property == m_vstHost64.get())
        followHostBundle(m_vstHost64);
}

QDir locationDirectory(StateMap* map, const QString& name)
{
    const ulvo::refptr<Property> property = map
        ? map->findProperty((QLatin1String(EngineClientPaths::kLocations) + name).toStdString())
        : ulvo::refptr<Property>();
    if (!property || property->stateType() != StringTranslator::kStateType)
        return QDir(QString());
    return QDir(StringTranslator::stringFromState(property->state()));
}
