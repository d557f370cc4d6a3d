#include "fxpresetfiles.h"

#include "controltranslators.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <utility>

Q_LOGGING_CATEGORY(lcFxPresets, "ulvo.vantor.engine.fx")

namespace fxpresets
{

bool isBareFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString presetPath(const QString& folder, const QString& name)
{
    if (!isBareFileName(name)) {
        qCWarning(lcFxPresets).noquote() << "Refused the preset name" << name << ": not a bare file name";
        return {};
    }
    if (folder.isEmpty()) {
        qCWarning(lcFxPresets).noquote() << "No preset folder is set; the preset" << name << "is ignored";
        return {};
    }
    const QString cleanFolder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString path = cleanFolder + QLatin1Char('/') + name;
    const QFileInfo file(path);
    // A link inside the folder must not lead outside it. Only a link can:
    // `name` is a bare file name, so anything else lies in the folder itself,
    // and the paths need resolving (a look-up per folder level) only then.
    if (file.isSymLink()) {
        const QString canonicalFolder = QFileInfo(cleanFolder).canonicalFilePath();
        const QString canonical = file.canonicalFilePath();
        if (canonical.isEmpty() || canonicalFolder.isEmpty()
            || QFileInfo(canonical).absolutePath() != canonicalFolder) {
            qCWarning(lcFxPresets).noquote() << "Refused the preset" << path << ": it leads outside" << cleanFolder;
            return {};
        }
    }
    return path;
}

namespace
{

// The stored node at `nodePath` (names below the file's data, split at slashes).
QJsonObject storedNode(const QJsonObject& root, const QString& nodePath)
{
    QJsonObject node = root.value(QStringLiteral("data")).toObject();
    const QStringList names = nodePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < names.size(); ++i) {
        node = node.value(names.at(i)).toObject();
        if (i + 1 < names.size())
            node = node.value(QStringLiteral("children")).toObject();
    }
    return node;
}

QJsonObject storedChild(const QJsonObject& node, const QString& name)
{
    return node.value(QStringLiteral("children")).toObject().value(name).toObject();
}

// Writes `name` as the text of the one property at `key`; every other
// state is written as it is.
class StoredText final : public StateTransformer
{
public:
    StoredText(QString key, QString name)
        : m_key(std::move(key))
        , m_name(std::move(name))
    {
    }

    State transformState(QString path, State state) override
    {
        if (path != m_key || state.type() != StringTranslator::kStateType)
            return state;
        return StringTranslator::createInitialState(m_name.toStdString(), false);
    }

private:
    const QString m_key;
    const QString m_name;
};

} // namespace

bool savePreset(
    StateMap* map, const QString& path, const QString& nodePath, const QString& version, const QString& loadPresetName)
{
    if (!map || path.isEmpty())
        return false;
    // The name goes in through the writer itself, so the document is
    // exactly what a save without it writes, apart from that one text.
    StoredText name(nodePath + QStringLiteral("LoadPreset"), loadPresetName);
    const ulvo::refptr<StateSerializer> serializer(
        new StateSerializer(map, loadPresetName.isEmpty() ? nullptr : &name));
    QString text;
    if (!serializer->saveToString(text, { nodePath }, version)) {
        qCWarning(lcFxPresets).noquote() << "Could not save the preset" << path << ":" << nodePath
                                         << "could not be written";
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcFxPresets).noquote() << "Could not save the preset" << path << ": cannot create" << folder;
        return false;
    }
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcFxPresets).noquote() << "Could not save the preset" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

QString storedEffectType(const QJsonObject& root, const QString& slotPath)
{
    return storedChild(storedNode(root, slotPath), QStringLiteral("DSP")).value(QStringLiteral("type")).toString();
}

QString textOf(StateMap* map, const char* path)
{
    const ulvo::refptr<Property> property = map ? map->findProperty(path) : ulvo::refptr<Property>();
    return mixercontrols::textOf(property.get());
}

void clearFailedReader(StateDeSerializer& reader) noexcept
{
    try {
        reader.reset();
    } catch (...) {
        // The reader went off the map first; what is left goes with it. Its
        // warnings go too: its destructor must not log them while the throw
        // unwinds.
        reader.discardWarnings();
    }
}

PresetLoad::PresetLoad(StateMap& map, StateDeSerializer& reader, bool& loading) noexcept
    : m_map(map)
    , m_reader(&reader)
    , m_loading(loading)
{
}

// The flag is cleared after the reader, as its member goes. The reader of
// a load that threw is cleared by its owner's catch handler (clearFailedReader).
PresetLoad::~PresetLoad()
{
    if (m_readerCleared)
        return;
    try {
        static_cast<void>(m_map.detachStateDeSerializer(m_reader.get()));
    } catch (...) {
        // Only a failing mutex can throw here; the map keeps the reader,
        // which later loads replace.
    }
}

void PresetLoad::finishReading()
{
    if (m_readerCleared)
        return;
    m_readerCleared = true;
    // Clearing detaches it first when it is still the map's; a reader another
    // loader attached stays.
    m_reader->reset();
}

} // namespace fxpresets
