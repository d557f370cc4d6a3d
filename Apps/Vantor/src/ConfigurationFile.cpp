#include "ConfigurationFile.h"

#include "VantorResources.h"
#include "VantorStateMap.h"

#include "state/bindings/qmlpropertyfilter.h"
#include "state/files/regularfile.h"
#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QRegExp>
#include <QTextCodec>

#include <cstring>

namespace ConfigurationFile
{

namespace
{

int firstWhiteSpace(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace())
            return i;
    }
    return -1;
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\'));
}

} // namespace

QString builtInFileName()
{
    return QStringLiteral(":/Configuration.txt");
}

QString selectFileName(const QStringList& arguments)
{
    const int switchAt = arguments.indexOf(QStringLiteral("-s"));
    if (switchAt < 0 || switchAt + 1 >= arguments.size())
        return builtInFileName();
    const QString name = arguments.at(switchAt + 1);
    if (!isPlainFileName(name)) {
        qCWarning(log_vantor) << "Configuration name is not a plain file name:" << name;
        return QString();
    }
    const QString resources = QDir::cleanPath(ulvoUtils::mac::applicationResourcePath());
    return QStringLiteral("%1/Configurations/%2.txt").arg(resources, name);
}

void setStringPropertyFromText(StateMap* map, const QString& path, const QString& text)
{
    const ulvo::refptr<Property> property = map->getProperty(path.toUtf8().toStdString());
    if (property->stateType() != StringTranslator::kStateType)
        property->replace(StringTranslator::createInitialState(), true);
    if (auto* translator = dynamic_cast<StringTranslator*>(property->translator().get()))
        translator->setString(text);
}

bool readStateMapTextFile(
    const QString& fileName, StateMap* map, const QString& prefix, Property* keyList, const QString& valuePattern)
{
    if (!map)
        return false;
    QByteArray bytes;
    if (RegularFile::read(fileName, kMaxFileSize, bytes, log_vantor, "Configuration file")
        != RegularFile::ReadResult::Read)
        return false;
    readStateMapText(bytes, fileName, map, prefix, keyList, valuePattern);
    return true;
}

void readStateMapText(QByteArray bytes, const QString& fileName, StateMap* map, const QString& prefix,
    Property* keyList, const QString& valuePattern)
{
    if (!map)
        return;
    const auto warn = [&fileName](const QString& what) {
        qCWarning(log_vantor).noquote() << QStringLiteral("Configuration file %1 %2").arg(fileName, what);
    };
    if (bytes.size() > kMaxFileSize) {
        warn(QStringLiteral("is larger than %1 bytes; it is not read").arg(kMaxFileSize));
        return;
    }
    // A file with a byte-order mark of another Unicode form is read in that form.
    if (QTextCodec* codec = QTextCodec::codecForUtfText(bytes, nullptr); codec && codec->mibEnum() != 106)
        bytes = codec->toUnicode(bytes).toUtf8();
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    const QRegExp pattern(valuePattern, Qt::CaseSensitive);
    QStringList matchingKeys;
    int longLines = 0;
    int entries = 0;
    bool full = false;
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    while (at < end) {
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* const lineStart = at;
        const qint64 length = (newline ? newline : end) - lineStart;
        at = newline ? newline + 1 : end;
        if (length > kMaxLineLength) {
            ++longLines;
            continue;
        }
        QString line = QString::fromUtf8(lineStart, static_cast<int>(length));
        line.remove(QLatin1Char('\r')); // as a text-mode read drops them
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString trimmed = line.trimmed();
        const int split = firstWhiteSpace(trimmed);
        const QString key = (split < 0 ? trimmed : trimmed.left(split)).trimmed();
        if (key.isEmpty())
            continue;
        if (entries == kMaxEntries) {
            full = true;
            break;
        }
        const QString value = split < 0 ? QString() : trimmed.mid(split).trimmed();
        setStringPropertyFromText(map, prefix + key, value);
        if (!valuePattern.isEmpty() && pattern.exactMatch(value))
            matchingKeys.append(key);
        ++entries;
    }
    if (longLines > 0)
        warn(QStringLiteral("has %1 lines longer than %2 bytes; they were skipped").arg(longLines).arg(kMaxLineLength));
    if (full)
        warn(QStringLiteral("has more than %1 entries; the rest are ignored").arg(kMaxEntries));
    if (keyList)
        keyList->replace(StringListTranslator::createInitialState(0, 0, matchingKeys, 0, false), true);
}

void parseConfigurationFileToStateMap(VantorStateMap* map, const QStringList& arguments)
{
    initVantorResources();
    const QString fileName = selectFileName(arguments);
    bool loaded = false;
    if (!fileName.isEmpty()) {
        const SimpleFilter::Opening open(*map->readOnlyFilter());
        loaded = readStateMapTextFile(fileName, map, QString());
    }
    if (!loaded)
        qFatal("Configuration file could not be loaded");
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder()) {
        if (VantorStateMap::isReadOnlyPath(property->path()))
            property->addFilter(map->readOnlyFilter());
    }
}

} // namespace ConfigurationFile
