#include "state/files/simplewriter.h"

#include "state/translators/childlisttranslator.h"
#include "state/files/configuration.h"
#include "state/files/regularfile.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/translator.h"

#include <QTextStream>

bool SimpleWriter::save(const QString& fileName, StateMap* map, const QString& path)
{
    QByteArray bytes;
    {
        QTextStream out(&bytes, QIODevice::WriteOnly);
        if (!dump(&out, map, path))
            return false;
    }
    return RegularFile::save(fileName, bytes, log_ulvo_statemap, "Text dump");
}

bool SimpleWriter::dump(QTextStream* out, StateMap* map, const QString& path)
{
    if (!out || !map)
        return false;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString key = slash < 0 ? path : path.left(slash);
    const std::string keyPath = key.toStdString();
    if (const ulvo::refptr<Property> property = map->findProperty(keyPath)) {
        if (const ulvo::refptr<Translator> translator = property->translator())
            *out << key << '\t' << Configuration::maskedValue(keyPath, translator->string()) << '\n';
        return true;
    }
    const ulvo::refptr<Property> list = map->findProperty((path + QStringLiteral("children")).toStdString());
    if (!list)
        return true;
    const State listState = list->state();
    std::vector<CLTUtils::Entry> entries;
    if (listState.type() != ChildListTranslator::kStateType || !CLTUtils::entries(listState, entries))
        return false;
    for (const CLTUtils::Entry& entry : entries) {
        if (!dump(out, map, path + QString::fromUtf8(entry.name) + QStringLiteral("/")))
            return false;
    }
    return true;
}
