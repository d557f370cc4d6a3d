#include "ConfigurationFile.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "ulvo/logging.h"
#include "ulvo/pathutils.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

static void initConfigurationResource()
{
    // The resource lives in a static library: register it explicitly.
    Q_INIT_RESOURCE(vantor);
}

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

bool readStateMapTextFile(const QString& fileName, StateMap* map, const QString& prefix)
{
    QFile file(fileName);
    if (!map || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QString line;
    while (in.readLineInto(&line)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString trimmed = line.trimmed();
        const int split = firstWhiteSpace(trimmed);
        const QString key = (split < 0 ? trimmed : trimmed.left(split)).trimmed();
        if (key.isEmpty())
            continue;
        const QString value = split < 0 ? QString() : trimmed.mid(split).trimmed();
        setStringPropertyFromText(map, prefix + key, value);
    }
    return true;
}

void parseConfigurationFileToStateMap(StateMap* map, const QStringList& arguments)
{
    initConfigurationResource();
    const QString fileName = selectFileName(arguments);
    if (fileName.isEmpty() || !readStateMapTextFile(fileName, map, QString()))
        qFatal("Configuration file could not be loaded");
}

} // namespace ConfigurationFile
