#include "engine/preferences/locationcontrol.h"

#include "engine/clientpaths.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include "state/files/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcLocations, "ulvo.vantor.preferences")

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
    registerProperty(kStatePath, folderState(userData + QStringLiteral("/State")), Force);
    registerProperty(kLibraryPath, folderState(libraryFolder()), Force);
    registerProperty(kUserAssignmentPath, folderState(userData + QStringLiteral("/Assignments")), Force);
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
    registerProperty(kAssignmentPath, folderState(folder + QStringLiteral("/Assignments")), Force);

    const ulvo::refptr<Property> presets
        = registerProperty(kRiserPresetPath, StringTranslator::createInitialState(), Listed);
    const ulvo::refptr<Translator> translator = presets ? presets->translator() : ulvo::refptr<Translator>();
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    if (!text || !text->string().isEmpty())
        return;
    for (const QString& content : { folder, userDataFolder() }) {
        const QDir candidate(content + QLatin1Char('/') + QLatin1String(kRiserPresetsFolder));
        if (!content.isEmpty() && candidate.exists()) {
            text->setString(QDir::cleanPath(candidate.absolutePath()));
            return;
        }
    }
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
