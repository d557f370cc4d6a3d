#include "engine/preferences/locationcontrol.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <QStandardPaths>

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
}

void LocationControl::setBasePath(const QString& folder)
{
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
    const ulvo::refptr<Property> property
        = map ? map->findProperty(("/Client/Locations/" + name).toStdString()) : ulvo::refptr<Property>();
    if (!property || property->stateType() != StringTranslator::kStateType)
        return QDir(QString());
    return QDir(StringTranslator::stringFromState(property->state()));
}
