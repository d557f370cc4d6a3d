#include "gui/VantorSkin.h"

#include "VantorLogging.h"
#include "VantorResources.h"
#include "gui/GuiSettings.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace
{

const char* const kSkinKey = "Skin";
const char* const kDefaultSkin = "ULVODJ";
const char* const kBuiltInSkins = ":/Skins/";
const char* const kMainQml = "main.qml";
const char* const kSkinsDirectoryVariable = "VANTOR_GUI_SKINS_DIRECTORY";

[[noreturn]] void fatal(const char* text)
{
    const QByteArray message = QCoreApplication::translate("FatalWarning", text).toUtf8();
    qFatal("%s", message.constData());
}

} // namespace

VantorSkin::VantorSkin(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Skin", map, parent != nullptr)
{
    initVantorResources();
    m_scheme = ulvo::refptr<VantorScheme>(new VantorScheme(this, map, skinDirPath().path()));
    initializeProperties();
}

VantorSkin::~VantorSkin() = default;

QString VantorSkin::rememberedSkin()
{
    const QSettings settings;
    return GuiSettings::plainNameFrom(
        GuiSettings::value(settings, QLatin1String(kSkinKey)), QLatin1String(kDefaultSkin));
}

QStringList VantorSkin::candidatesIn(const QString& folder)
{
    const QDir dir(folder);
    QStringList candidates;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo(dir.filePath(name + QLatin1Char('/') + QLatin1String(kMainQml))).isFile())
            candidates.append(name);
    }
    return candidates;
}

QStringList VantorSkin::skinList()
{
    initVantorResources();
    return candidatesIn(QLatin1String(kBuiltInSkins));
}

VantorSkin::Query VantorSkin::currentQuery(StateMap* map)
{
    Query query;
    query.arguments = QCoreApplication::arguments();
    query.rememberedName = rememberedSkin();
    query.configuredName = map ? Configuration::getSkinName(map) : QString();
    // Read afresh each time, as UTF-8 up to its first NUL.
    query.environmentFolder = QString::fromUtf8(qgetenv(kSkinsDirectoryVariable).constData());
    return query;
}

QString VantorSkin::findSkinFolder(const Query& query)
{
    QString name = query.rememberedName;
    const int at = query.arguments.indexOf(QStringLiteral("-skindir"));
    if (at >= 0 && at + 1 < query.arguments.size()) {
        QString path = query.arguments.at(at + 1);
        const int skins = path.indexOf(QLatin1String("/Skins/"));
        if (path.endsWith(QLatin1String(".qml")) && skins > 0) {
            const int slash = path.indexOf(QLatin1Char('/'), skins + 7);
            if (slash >= 0)
                path = path.left(slash);
        }
        if (QFileInfo::exists(path)) {
            qCInfo(log_vantor_gui).noquote() << "Using skin from Command line argument:" << path;
            return QDir(path).path();
        }
    } else if (!query.configuredName.isEmpty()) {
        name = query.configuredName;
    }

    const bool builtIn = query.environmentFolder.isEmpty();
    const QString folder = builtIn ? QString::fromLatin1(kBuiltInSkins) : query.environmentFolder;
    const QStringList candidates = builtIn ? skinList() : candidatesIn(folder);
    const QDir skins(folder);
    if (candidates.contains(name))
        return skins.filePath(name);
    if (candidates.isEmpty())
        return QString();
    const QString fallback
        = candidates.contains(QLatin1String(kDefaultSkin)) ? QString::fromLatin1(kDefaultSkin) : candidates.first();
    qCWarning(log_vantor_gui).noquote() << QStringLiteral(
        "There is no skin %1 in %2 (a skin is a folder with %3); using %4")
                                               .arg(name, folder, QLatin1String(kMainQml), fallback);
    return skins.filePath(fallback);
}

QDir VantorSkin::skinDirPath() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    const QString folder = findSkinFolder(currentQuery(map.get()));
    if (folder.isEmpty())
        fatal(QT_TRANSLATE_NOOP("FatalWarning", "The Application was not able to find any skins!!!"));
    return QDir(folder);
}

QUrl VantorSkin::skinPath() const
{
    const QString path = QDir::cleanPath(skinDirPath().filePath(QLatin1String(kMainQml)));
    if (!QFileInfo(path).isFile())
        fatal(QT_TRANSLATE_NOOP("FatalWarning", "The Application was not able to find any skin!!!"));
    if (path.startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

void VantorSkin::initializeProperties()
{
    const QStringList skins = skinList();
    const QString remembered = rememberedSkin();
    const int index = skins.indexOf(remembered);
    if (index >= 0)
        m_currentSkinName = remembered;
    m_select = registerProperty(
        "Select", StringListTranslator::createInitialState(index, index, skins, 0, false), Observe | Force);
}

void VantorSkin::stateChanged(Property* property)
{
    if (!property || property != m_select.get())
        return;
    const ulvo::refptr<Translator> holder = property->translator();
    auto* list = qobject_cast<StringListTranslator*>(holder.get());
    if (!list)
        return;
    const QString name = list->string();
    if (name.isEmpty() || name == m_currentSkinName)
        return;
    m_currentSkinName = name;
    QSettings().setValue(QLatin1String(kSkinKey), name);
    m_scheme->grabFiles(skinDirPath().path());
    emit skinChanged();
}
