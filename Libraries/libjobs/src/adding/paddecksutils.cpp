#include "libjobs/adding/paddecksutils.h"

#include "libjobs/adding/padsetpackagereader.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace PadDecksUtils
{

QStringList fileExtensions()
{
    return { QLatin1String(kJsonDrumDeckSet), QLatin1String(kDrumDeckSet), QLatin1String(kJsonClipDeckSet),
        QLatin1String(kClipDeckSet) };
}

QStringList stateFileExtensions()
{
    return { QLatin1String(kJsonDrumDeckSet), QLatin1String(kJsonClipDeckSet) };
}

void registerFileExtensions(QQmlContext* context)
{
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("FileExtensionJsonDrumDeckSet"), QLatin1String(kJsonDrumDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionDrumDeckSet"), QLatin1String(kDrumDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionJsonClipDeckSet"), QLatin1String(kJsonClipDeckSet));
    context->setContextProperty(QStringLiteral("FileExtensionClipDeckSet"), QLatin1String(kClipDeckSet));
}

bool isDrumSetExtension(const QString& extension)
{
    return extension == QLatin1String(kJsonDrumDeckSet) || extension == QLatin1String(kDrumDeckSet);
}

bool isClipSetExtension(const QString& extension)
{
    return extension == QLatin1String(kJsonClipDeckSet) || extension == QLatin1String(kClipDeckSet);
}

void appendOrIncreaseBracketedNumber(QString& name)
{
    const int close = name.lastIndexOf(QLatin1Char(')'));
    const int open = name.lastIndexOf(QLatin1Char('('));
    const bool bracketed = close == name.size() - 1 && open > 0 && close > open && close - open <= 3;
    if (bracketed) {
        const int number = name.mid(open + 1, close - open - 1).toInt();
        if (number >= 2) {
            name = name.left(open) + QLatin1Char('(') + QString::number(number + 1) + QLatin1Char(')');
            return;
        }
    }
    name += QLatin1String("(2)");
}

QString getUIDFromRawJsonByteArray(const QByteArray& json, const QString& defaultId)
{
    // The id text in braces follows the property's own opening brace, which
    // the skip passes over.
    constexpr int kSkip = 19;
    constexpr int kIdLength = 36;
    const int zero = json.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? json : json.left(zero));
    const int key = text.lastIndexOf(QLatin1String("UniqueStateID"));
    if (key <= 0)
        return defaultId;
    const int brace = text.indexOf(QLatin1Char('{'), key + kSkip);
    if (brace < 0 || text.size() - (brace + 1) < kIdLength)
        return defaultId;
    return text.mid(brace + 1, kIdLength);
}

namespace
{

// A name free of sets of other ids is found long before this.
constexpr int kMaxNameTries = 1000;

PackageImport failed(const QString& error)
{
    PackageImport import;
    import.error = error;
    return import;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The id of the installed state file at `path` ("Existing UID" when it has
// none or is too large to be a set).
QString installedId(QFile& file)
{
    if (file.size() > PadSetPackageReader::kMaxStateFileBytes || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("Existing UID");
    return getUIDFromRawJsonByteArray(file.readAll(), QStringLiteral("Existing UID"));
}

// Points a packed sample path at the set's audio folder, whatever form of
// token path the writer used.
struct SamplePathRewrite {
    QString packageSetName;
    QString deckKind;
    QString setName;

    QString operator()(QString path) const
    {
        path.remove(QLatin1String("$SetName/"));
        path.replace(QLatin1Char('/') + packageSetName + QLatin1Char('/'), QLatin1String("/"));
        path.replace(QLatin1Char('/') + deckKind + QLatin1Char('/'), QLatin1String("/"));
        path.replace(QLatin1String("$ImportedAudio/"),
            QLatin1String("$ImportedAudio/") + deckKind + QLatin1Char('/') + setName + QLatin1Char('/'));
        return path;
    }

    QJsonValue apply(const QJsonValue& value) const
    {
        if (value.isString()) {
            const QString text = value.toString();
            if (text.contains(QLatin1String("$ImportedAudio")) || text.contains(QLatin1String("$SetName")))
                return (*this)(text);
            return value;
        }
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                it.value() = apply(it.value());
            return object;
        }
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            for (auto it = array.begin(); it != array.end(); ++it)
                *it = apply(*it);
            return array;
        }
        return value;
    }
};

// Copies the package's audio entries into `folder`; an existing file, an
// empty name or one that is no plain file name writes nothing.
void unpackAudio(PadSetPackageReader& reader, const QString& folder)
{
    QString name;
    while (reader.nextEntry(name)) {
        if (!isPlainFileName(name))
            continue;
        QFile target(folder + name);
        if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        const bool copied = reader.copyEntry(target);
        target.close();
        if (!copied)
            target.remove();
    }
}

} // namespace

PackageImport importPackage(
    const QString& setsFolderIn, const QString& audioFolderIn, const QString& packagePath, const QString& deckKind)
{
    if (setsFolderIn.isEmpty() || audioFolderIn.isEmpty() || deckKind.isEmpty())
        return failed(QStringLiteral("no folders to unpack into"));
    const QString setsFolder = withSlash(setsFolderIn);
    const QString audioFolder = withSlash(audioFolderIn);
    const bool clip = packagePath.endsWith(QLatin1String(kClipDeckSet));
    if (!clip && !packagePath.endsWith(QLatin1String(kDrumDeckSet)))
        return failed(QStringLiteral("not a set package"));
    const PackageKind& kind = clip ? kClipPackage : kDrumPackage;
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("cannot be read"));
    PadSetPackageReader reader(package, kind);
    if (reader.readHeader() != PadSetPackageReader::Error::None)
        return failed(QStringLiteral("not a valid set package"));
    // Checked before anything is written, so a broken set leaves no audio.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reader.stateFile(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failed(QStringLiteral("its state file is no JSON: ") + parseError.errorString());
    if (!QDir().mkpath(setsFolder))
        return failed(QStringLiteral("cannot create ") + setsFolder);
    const QString importedId = getUIDFromRawJsonByteArray(reader.stateFile(), QStringLiteral("Imported UID"));
    const QLatin1String extension(kind.stateFileExtension);
    const QString packageSetName = reader.stateFileName().chopped(extension.size());

    // Reserve the state file's name (a new file) or find the set installed.
    PackageImport import;
    QString name = packageSetName;
    bool bracketed = false;
    bool installed = false;
    QFile stateFile;
    for (int tries = 0;; ++tries) {
        if (tries == kMaxNameTries)
            return failed(QStringLiteral("no free set name"));
        stateFile.setFileName(setsFolder + name + extension);
        if (stateFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (!stateFile.exists())
            return failed(QStringLiteral("cannot write ") + stateFile.fileName());
        if (installedId(stateFile) == importedId) {
            installed = true;
            break;
        }
        bracketed = true;
        appendOrIncreaseBracketedNumber(name);
    }
    import.setFilePath = stateFile.fileName();
    import.setName = name;
    import.bracketed = bracketed;

    const QString setAudioFolder = audioFolder + name + QLatin1Char('/');
    if (!QDir().mkpath(setAudioFolder)) {
        if (!installed)
            stateFile.remove();
        return failed(QStringLiteral("cannot create ") + setAudioFolder);
    }
    unpackAudio(reader, setAudioFolder);
    if (installed) {
        import.outcome = PackageImport::Outcome::AlreadyInstalled;
        return import;
    }

    const SamplePathRewrite rewrite { packageSetName, deckKind, name };
    const QByteArray text = QJsonDocument(rewrite.apply(document.object()).toObject()).toJson(QJsonDocument::Indented);
    if (stateFile.write(text) != text.size() || !stateFile.flush()) {
        stateFile.remove();
        return failed(QStringLiteral("cannot write ") + import.setFilePath);
    }
    import.outcome = bracketed ? PackageImport::Outcome::Renamed : PackageImport::Outcome::Installed;
    return import;
}

namespace
{

// The chunk an audio file is copied into a package in.
constexpr qint64 kCopyChunkBytes = 1 << 20;
// The largest entry a Qt data stream reader takes as one byte array.
constexpr qint64 kMaxEntryBytes = std::numeric_limits<int>::max();

// Appends the file `source` as a byte array field: its length, then its
// bytes in chunks. False when it changed size while being copied or the
// package could not be written (the package is then not committed).
bool appendFile(QDataStream& out, QFile& source)
{
    const qint64 size = source.size();
    out << static_cast<quint32>(size);
    QByteArray chunk;
    qint64 copied = 0;
    while (copied < size) {
        chunk = source.read(std::min(kCopyChunkBytes, size - copied));
        if (chunk.isEmpty())
            return false;
        if (out.writeRawData(chunk.constData(), chunk.size()) != chunk.size())
            return false;
        copied += chunk.size();
    }
    return source.atEnd() && out.status() == QDataStream::Ok;
}

} // namespace

bool exportStateAndAudio(const QString& stateFilePath, const QStringList& packedNames, const QStringList& audioPaths,
    const QString& packagePath)
{
    const bool clip
        = stateFilePath.endsWith(QLatin1String(kJsonClipDeckSet)) && packagePath.endsWith(QLatin1String(kClipDeckSet));
    const bool drum
        = stateFilePath.endsWith(QLatin1String(kJsonDrumDeckSet)) && packagePath.endsWith(QLatin1String(kDrumDeckSet));
    if (!clip && !drum)
        return false;
    const PackageKind& kind = clip ? kClipPackage : kDrumPackage;
    const QString stateFileName = stateFilePath.mid(stateFilePath.lastIndexOf(QLatin1Char('/')) + 1);
    if (stateFileName.size() == static_cast<int>(qstrlen(kind.stateFileExtension)))
        return false; // an importer refuses a set without a name
    QFile state(stateFilePath);
    if (!QFileInfo(stateFilePath).isFile() || !state.open(QIODevice::ReadOnly))
        return false;
    if (state.size() > PadSetPackageReader::kMaxStateFileBytes) {
        qWarning() << "Set package not written: its state file" << stateFilePath << "is over"
                   << PadSetPackageReader::kMaxStateFileBytes << "bytes";
        return false;
    }

    QSaveFile package(packagePath);
    if (!package.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&package);
    out.setVersion(QDataStream::Qt_5_1);
    out.setByteOrder(QDataStream::BigEndian);
    out << kind.magic << kPackageFormatVersion << stateFileName;
    if (!appendFile(out, state))
        return false;
    for (int i = 0; i < audioPaths.size(); ++i) {
        const QString name = packedNames.value(i);
        // A shared file is packed once, under the first pad's name; a name
        // a reader would refuse is left out rather than spoil the package.
        if (audioPaths[i].isEmpty() || !isPlainFileName(name)
            || name.size() * 2 > static_cast<int>(PadSetPackageReader::kMaxNameBytes))
            continue;
        // Only regular files: a sample path naming a pipe or device must not
        // hang or flood the export.
        QFile audio(audioPaths[i]);
        if (!QFileInfo(audioPaths[i]).isFile() || !audio.open(QIODevice::ReadOnly))
            continue;
        if (audio.size() > kMaxEntryBytes) {
            qWarning() << "Set package: leaving out" << audioPaths[i] << "of" << audio.size() << "bytes";
            continue;
        }
        out << name;
        if (!appendFile(out, audio))
            return false;
    }
    return out.status() == QDataStream::Ok && package.commit();
}

bool importStateAndAudio(const QString& setsFolder, const QString& audioFolder, const QString& packagePath,
    const QString& deckKind, QString& setFilePath, QString& setName, bool& bracketed)
{
    const PackageImport import = importPackage(setsFolder, audioFolder, packagePath, deckKind);
    setFilePath = import.setFilePath;
    setName = import.setName;
    bracketed = import.bracketed;
    return import.outcome != PackageImport::Outcome::Failed;
}

} // namespace PadDecksUtils
