#include "engine/paddecks/djpaddecksaveandrestore.h"

#include "libjobs/adding/paddecksutils.h"
#include "libjobs/adding/padsetpackagereader.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/property.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/translators/stringtranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <utility>

namespace
{

Q_LOGGING_CATEGORY(lcPadSets, "ulvo.engine.padsets")

} // namespace

DJPadDeckSaveAndRestore::DJPadDeckSaveAndRestore(int deckIndex, int padCount, QString stateFileExtension,
    QString packageExtension, QString versionText, QString setsFolder, QString importedAudioFolder, QString deckKind,
    RefcountedStateNode* node)
    : m_map(node->stateMap())
    , m_padCount(padCount)
    , m_stateFileExtension(std::move(stateFileExtension))
    , m_packageExtension(std::move(packageExtension))
    , m_deckRootPath(QStringLiteral("/Engine/Deck%1/%2/").arg(deckIndex + 1).arg(QString::fromStdString(node->id())))
    , m_versionText(std::move(versionText))
    , m_setsFolder(std::move(setsFolder))
    , m_deckKind(std::move(deckKind))
    , m_importedAudioDeckFolder(importedAudioFolder + QLatin1Char('/') + m_deckKind)
    , m_importedAudioToken(QStringLiteral("$ImportedAudio/") + m_deckKind + QLatin1Char('/'))
    , m_nodeId(QString::fromStdString(node->id()))
    , m_node(node)
{
    clearPackedNames();
}

DJPadDeckSaveAndRestore::~DJPadDeckSaveAndRestore() = default;

QString DJPadDeckSaveAndRestore::saveTarget(const QString& name) const
{
    if (name.isEmpty())
        return QString();
    const QFileInfo given(name);
    if (given.isAbsolute() && given.exists() && name.endsWith(m_stateFileExtension))
        return name;
    // A set name is one path component: it must not lead out of the sets folder.
    if (!PadDecksUtils::isPlainFileName(name) || m_setsFolder.isEmpty())
        return QString();
    const QString folder = m_setsFolder.endsWith(QLatin1Char('/')) ? m_setsFolder : m_setsFolder + QLatin1Char('/');
    return folder + name + m_stateFileExtension;
}

bool DJPadDeckSaveAndRestore::saveState(const QString& name)
{
    const QString target = saveTarget(name);
    if (target.isEmpty()) {
        if (!name.isEmpty())
            qCWarning(lcPadSets).noquote() << "Refusing to save the set under" << name;
        return false;
    }
    if (QFileInfo::exists(target) && !(m_question && m_question->mayOverwrite(target)))
        return false;
    QDir().mkpath(QFileInfo(target).absolutePath());
    const ulvo::refptr<StateSerializer> serializer(new StateSerializer(m_map.get()));
    return serializer->saveToFile(target, QStringList { m_deckRootPath }, m_versionText);
}

bool DJPadDeckSaveAndRestore::loadState(const QString& path)
{
    if (path.isEmpty() || inLoad() || !path.endsWith(m_stateFileExtension))
        return false;
    m_loadCountdown.store(kLoadCountdownTicks, std::memory_order_release);
    const ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(m_map.get(), m_versionText, false));
    const QJsonObject root = reader->rootFromFile(path);
    if (!root.value(QLatin1String("data")).toObject().contains(m_nodeId))
        return false;
    m_map->setStateDeSerializer(reader.get());
    const bool loaded = reader->loadFromRootObject(root, m_nodeId, m_deckRootPath);
    m_map->setStateDeSerializer(nullptr);
    m_node->forceRecursiveStateChanged();
    return loaded;
}

void DJPadDeckSaveAndRestore::countDownLoad() noexcept
{
    int left = m_loadCountdown.load(std::memory_order_acquire);
    while (left > 0 && !m_loadCountdown.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) { }
}

void DJPadDeckSaveAndRestore::clearPackedNames()
{
    m_packedNames.clear();
    for (int i = 0; i < m_padCount; ++i)
        m_packedNames << QString();
}

QString DJPadDeckSaveAndRestore::samplePathProperty(int pad) const
{
    return m_deckRootPath + QStringLiteral("Pad%1/SamplePath").arg(pad);
}

QString DJPadDeckSaveAndRestore::samplePath(int pad) const
{
    const ulvo::refptr<Property> property = m_map->findProperty(samplePathProperty(pad).toStdString());
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

QString DJPadDeckSaveAndRestore::audioPath(int pad) const
{
    QString path = samplePath(pad);
    if (!path.contains(m_importedAudioToken))
        return path;
    // A token path stays below the imported audio: one that climbs out of it
    // (a peer may write any path) packs nothing.
    const QString below = path.mid(path.indexOf(m_importedAudioToken) + m_importedAudioToken.size());
    if (below.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QString();
    path.replace(m_importedAudioToken, m_importedAudioDeckFolder + QLatin1Char('/'));
    return path;
}

State DJPadDeckSaveAndRestore::transformState(QString path, State state)
{
    if (!path.endsWith(QLatin1String("/SamplePath")))
        return state;
    int pad = 1;
    while (pad <= m_padCount && path != samplePathProperty(pad))
        ++pad;
    if (pad > m_padCount)
        return state;
    const QString sample = StringTranslator::stringFromState(state);
    if (sample.isEmpty())
        return state;
    QString name = sample.mid(sample.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        return state; // names a folder, no file to pack
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    for (;;) {
        const int owner = m_packedNames.indexOf(name);
        if (owner < 0) {
            m_packedNames[pad - 1] = name;
            break;
        }
        if (samplePath(owner + 1) == sample)
            break; // both pads play the one packed file
        QString base = name.chopped(suffix.size());
        PadDecksUtils::appendOrIncreaseBracketedNumber(base);
        name = base + suffix;
    }
    return StringTranslator::createInitialState((m_importedAudioToken + name).toStdString(), false);
}

bool DJPadDeckSaveAndRestore::exportStateAndAudio(const QString& packagePath)
{
    clearPackedNames();
    // The package writer refuses other names; refusing here first leaves no
    // state file to clean up.
    const QString packageName = QFileInfo(packagePath).fileName();
    if (!packageName.endsWith(m_packageExtension) || packageName.size() == m_packageExtension.size())
        return false;
    // The state file keeps the package's name, in a folder of our own (0700)
    // so a set file of that name beside the package stays as it is.
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        qCWarning(lcPadSets).noquote() << "No temporary folder for the set export:" << scratch.errorString();
        return false;
    }
    const QString stateFile = scratch.filePath(packageName.chopped(m_packageExtension.size()) + m_stateFileExtension);
    const ulvo::refptr<StateSerializer> serializer(new StateSerializer(m_map.get(), this));
    if (!serializer->saveToFile(stateFile, QStringList { m_deckRootPath }, m_versionText))
        return false;
    QStringList audioPaths;
    for (int pad = 1; pad <= m_padCount; ++pad)
        audioPaths << audioPath(pad);
    return PadDecksUtils::exportStateAndAudio(stateFile, m_packedNames, audioPaths, packagePath);
}
