#include "state/files/stateserializer.h"

#include "state/files/regularfile.h"
#include "state/translators/childlisttranslator.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/translator.h"

#include "ulvo/pathutils.h"

#include <QJsonDocument>

#include <cmath>

namespace
{

// Types whose translators have no JSON form; they are never written or read
// as property objects.
bool hasNoJsonForm(int type)
{
    return type == 6 || type == 9 || type == 20 || type == 24;
}

} // namespace

QByteArray typeToUtf8(const QJsonValue& type)
{
    if (type.isString())
        return type.toString().toUtf8();
    if (type.isDouble()) {
        if (const std::optional<qint64> whole = wholeNumberType(type))
            return QByteArray::number(*whole);
        // A file may hold any number: beyond 64 bits the integer part is written out as digits.
        const double shifted = type.toDouble() + 0.1;
        if (!std::isfinite(shifted))
            return QByteArray();
        return QByteArray::number(std::trunc(shifted), 'f', 0);
    }
    return QByteArray();
}

std::optional<qint64> wholeNumberType(const QJsonValue& type)
{
    if (!type.isDouble())
        return std::nullopt;
    const double shifted = type.toDouble() + 0.1;
    if (!std::isfinite(shifted) || !(std::fabs(shifted) < 9.2e18))
        return std::nullopt;
    return static_cast<qint64>(shifted);
}

QString typeToString(const QJsonValue& type)
{
    // A string comes back as it is, never through UTF-8; numbers are digits.
    if (type.isString())
        return type.toString();
    return QString::fromLatin1(typeToUtf8(type));
}

QStringList unorderedChildStringList(const QJsonArray& array)
{
    QStringList names;
    names.reserve(array.size());
    for (const QJsonValue& value : array)
        names.append(value.toString());
    return names;
}

bool isNode(const QJsonObject& object)
{
    return object.value(QStringLiteral("type")).isString();
}

StateSerializer::StateSerializer(StateMap* map, StateTransformer* transformer)
    : m_map(map)
    , m_transformer(transformer)
{
}

StateSerializer::~StateSerializer() = default;

void StateSerializer::setupProgressHandler(StateNodeProgressHandler* handler, const QStringList& paths)
{
    m_handler = handler;
    if (handler) {
        handler->done = 0.0f;
        handler->total = static_cast<float>(paths.size());
    }
}

bool StateSerializer::saveToFile(
    const QString& fileName, const QStringList& paths, const QString& version, StateNodeProgressHandler* handler)
{
    QString text;
    return saveToString(text, paths, version, handler) && writeStringToFile(text, fileName);
}

bool StateSerializer::saveToString(
    QString& out, const QStringList& paths, const QString& version, StateNodeProgressHandler* handler)
{
    setupProgressHandler(handler, paths);
    if (paths.isEmpty() || !m_map)
        return false;
    QJsonObject data;
    // Every path must be written: a document silently missing a subtree
    // would lose that state at the next restore.
    bool allWritten = true;
    for (const QString& path : paths) {
        if (!dump(data, path, true, QString())) {
            qCWarning(log_ulvo_statemap) << "StateSerializer could not write" << path;
            allWritten = false;
        }
        if (handler)
            handler->progress(
                QStringLiteral("Writing ") + path + QStringLiteral("..."), 1.0f / static_cast<float>(paths.size()));
    }
    m_handler = nullptr;
    if (!allWritten)
        return false;
    QJsonObject info;
    info.insert(QStringLiteral("version"), version);
    QJsonObject root;
    root.insert(QStringLiteral("info"), info);
    root.insert(QStringLiteral("data"), data);
    out = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return true;
}

bool StateSerializer::writeStringToFile(const QString& text, const QString& fileName)
{
    return RegularFile::save(fileName, text.toUtf8(), log_ulvo_statemap, "State file");
}

bool StateSerializer::dump(QJsonObject& json, const QString& path, bool, const QString& typeText)
{
    QString name = ulvoUtils::path::lastPathElement(path);
    if (name.isEmpty())
        name = QStringLiteral("/");
    if (dumpProperty(json, path, name))
        return true;
    return dumpNode(json, path, typeText, name);
}

bool StateSerializer::dumpProperty(QJsonObject& json, const QString& path, QString name)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString key = slash < 0 ? path : path.left(slash);
    const ulvo::refptr<Property> property = m_map->findProperty(key.toStdString());
    if (!property)
        return false;
    const ulvo::refptr<Translator> translator = property->translator();
    if (!translator)
        return true; // a property without value writes nothing
    State state = property->state();
    if (hasNoJsonForm(state.type())) {
        qCWarning(log_ulvo_statemap) << "StateSerializer skips" << key << "of state type" << state.type()
                                     << ": it has no JSON form";
        return true;
    }
    if (m_transformer)
        state = m_transformer->transformState(key, state);
    QJsonObject object;
    object.insert(QStringLiteral("type"), state.type());
    translator->toJson(object, state);
    json.insert(name, object);
    return true;
}

bool StateSerializer::dumpNode(QJsonObject& json, const QString& path, const QString& typeText, QString name)
{
    const ulvo::refptr<Property> list = m_map->findProperty((path + QStringLiteral("children")).toStdString());
    if (!list)
        return true; // neither a property nor a node: nothing to write
    const State listState = list->state();
    std::vector<CLTUtils::Entry> entries;
    if (listState.type() != ChildListTranslator::kStateType || !CLTUtils::entries(listState, entries))
        return false;
    QJsonObject node;
    if (!typeText.isEmpty())
        node.insert(QStringLiteral("type"), typeText);
    QJsonArray order;
    QJsonObject children;
    for (const CLTUtils::Entry& entry : entries) {
        const QString child = QString::fromUtf8(entry.name);
        // A name with a slash would reach a subtree a second time by another
        // route; it names no child and is not written.
        if (child.contains(QLatin1Char('/'))) {
            qCWarning(log_ulvo_statemap) << "StateSerializer skips the child" << child << "of" << path
                                         << ": not a name";
            continue;
        }
        order.append(child);
        if (!dump(children, path + child + QStringLiteral("/"), false, QString::fromUtf8(entry.type)))
            return false;
    }
    node.insert(QStringLiteral("childorder"), order);
    if (!children.isEmpty())
        node.insert(QStringLiteral("children"), children);
    json.insert(name, node);
    return true;
}
