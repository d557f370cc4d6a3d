#include "state/files/statedeserializer.h"

#include "state/translators/childlisttranslator.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/files/stateserializer.h"
#include "state/translator.h"

#include "ulvo/formatting.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace
{

const QString kType = QStringLiteral("type");
const QString kChildren = QStringLiteral("children");
const QString kChildOrder = QStringLiteral("childorder");

bool hasNoJsonForm(int type)
{
    return type == 6 || type == 9 || type == 20 || type == 24;
}

// A child name from a file must name exactly one path element.
bool isValidChildName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/'));
}

// The stored state type of a property object; -1 when it is not a whole number in range.
int storedType(const QJsonObject& json)
{
    const double t = json.value(kType).toDouble(0.0);
    if (!std::isfinite(t) || t < -1.0 || t > 1.0e6)
        return -1;
    return static_cast<int>(t);
}

} // namespace

StateDeSerializer::StateDeSerializer() = default;

StateDeSerializer::StateDeSerializer(
    StateMap* map, const QString& applicationVersion, bool strictVersion, StateTransformer* transformer)
    : m_map(map)
    , m_applicationVersion(applicationVersion)
    , m_strictVersion(strictVersion)
    , m_transformer(transformer)
{
}

StateDeSerializer::~StateDeSerializer()
{
    reset();
}

// --- reading the document -----------------------------------------------------

QJsonObject StateDeSerializer::rootFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    if (file.size() > kMaxFileSize) {
        qCWarning(log_ulvo_statemap) << "State file" << fileName << "is too large to be read:" << file.size()
                                     << "bytes";
        return QJsonObject();
    }
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize) {
        qCWarning(log_ulvo_statemap) << "State file" << fileName << "is too large to be read";
        return QJsonObject();
    }
    const QJsonObject root = rootFromByteArray(bytes);
    if (root.isEmpty() && !bytes.trimmed().isEmpty())
        qCWarning(log_ulvo_statemap) << "State file" << fileName
                                     << "is not a JSON state document; nothing is restored from it";
    return root;
}

QJsonObject StateDeSerializer::rootFromString(const QString& text)
{
    return rootFromByteArray(text.toUtf8());
}

QJsonObject StateDeSerializer::rootFromByteArray(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

bool StateDeSerializer::validateVersion(const QJsonObject& root)
{
    const QJsonObject info = root.value(QStringLiteral("info")).toObject();
    if (info.isEmpty())
        return false;
    const QString fileVersion = info.value(QStringLiteral("version")).toString();
    if (!m_strictVersion || fileVersion == m_applicationVersion)
        return ulvoUtils::compare::compareVersions(m_applicationVersion, fileVersion) <= 0;
    qCWarning(log_ulvo_statemap) << "StateSerializer denied the File due to version mismatch";
    qCWarning(log_ulvo_statemap) << "File Version: " << fileVersion;
    qCWarning(log_ulvo_statemap) << "Application Version: " << m_applicationVersion;
    return false;
}

bool StateDeSerializer::setupForReading(const QJsonObject& root)
{
    if (!m_applicationVersion.isEmpty() && !validateVersion(root))
        return false;
    m_root = root;
    m_fileVersion = root.value(QStringLiteral("info")).toObject().value(QStringLiteral("version")).toString();
    m_data = root.value(QStringLiteral("data")).toObject();
    m_current = m_data;
    return true;
}

QJsonObject StateDeSerializer::nodeFromPath(const QJsonObject& json, const QString& path) const
{
    QJsonObject node = json;
    QString rest = path;
    // Walks one element per step; the depth is bounded by the path.
    for (;;) {
        if (node.isEmpty())
            return QJsonObject();
        const QString whole = rest;
        QString first = ulvoUtils::path::popFrontElement(rest);
        if (first.isEmpty())
            first = whole;
        const auto it = node.constFind(first);
        if (it == node.constEnd())
            return QJsonObject();
        const QJsonObject entry = it.value().toObject();
        if (rest.isEmpty())
            return entry;
        node = entry.value(kChildren).toObject();
    }
}

QString StateDeSerializer::subsetName() const
{
    return m_data.isEmpty() ? QString() : m_data.constBegin().key();
}

void StateDeSerializer::setSubsetObject(const QString& path)
{
    m_current = nodeFromPath(m_data, path);
    if (m_current.isEmpty()) {
        m_current = m_data;
        m_subsetPath.clear();
    } else {
        m_subsetPath = path;
    }
}

int StateDeSerializer::estimate(const QJsonObject& node) const
{
    return node.value(kChildren).toObject().size();
}

bool StateDeSerializer::jsonObjectIsStateNode(const QJsonValue& type)
{
    return type.isUndefined() || !type.isDouble();
}

void StateDeSerializer::reset()
{
    m_basePath.clear();
    m_fileVersion.clear();
    m_root = QJsonObject();
    m_current = QJsonObject();
    m_data = QJsonObject();
    m_subsetPath.clear();
    if (m_map && m_map->stateDeSerializer().get() == this)
        m_map->setStateDeSerializer(nullptr);
}

// --- restoring properties -------------------------------------------------------

bool StateDeSerializer::restoreOnRegistration(const QString& path, const State& state)
{
    if (!m_map)
        return false;
    if (m_subsetPath.isEmpty())
        return parseState(m_data, m_basePath, path, state);
    return parseState(m_current.value(kChildren).toObject(), m_basePath, path, state);
}

bool StateDeSerializer::parseState(
    const QJsonObject& json, const QString& basePath, const QString& path, const State& state)
{
    QString relative = path;
    if (!basePath.isEmpty()) {
        const int at = path.indexOf(basePath);
        if (at >= 0)
            relative = path.mid(at + basePath.size());
    }
    const QJsonObject entry = nodeFromPath(json, relative);
    if (entry.isEmpty())
        return false;
    return parseState(entry, path, state, false);
}

bool StateDeSerializer::parseState(const QJsonObject& json, const QString& path, const State& state, bool force)
{
    if (!m_map)
        return false;
    const ulvo::refptr<Property> property = m_map->getProperty(path.toStdString());
    if (!property->translator())
        property->replace(state, true);
    return deserializeState(json, path, force);
}

bool StateDeSerializer::deserializeState(const QJsonObject& json, const QString& path, bool force)
{
    if (!m_map)
        return false;
    const ulvo::refptr<Property> property = m_map->getProperty(path.toStdString());
    const State current = property->state();
    const int type = storedType(json);
    if (!((type != -1 && current.type() == type) || force))
        return false;
    if (hasNoJsonForm(type)) {
        qCWarning(log_ulvo_statemap) << "State file entry" << path << "has state type" << type
                                     << "which has no stored form; it is ignored";
        return false;
    }

    State cleaned = current.deepCopy();
    if (TranslatorFactory* factory = m_map->translatorFactory())
        factory->cleanSerializedState(&cleaned, cleaned.mutableData());
    property->replace(cleaned, true);

    ulvo::refptr<Translator> translator = property->translator();
    if (translator) {
        translator->resetNonValueRelated();
        translator->fromJson(json);
    } else {
        // Forced restore of a property that has no value yet: it takes the
        // initial state of the stored type first.
        const State initial = m_map->createInitialState(type);
        if (initial.isEmpty()) {
            qCWarning(log_ulvo_statemap) << "State file entry" << path << "has state type" << type
                                         << "which has no initial state; it is ignored";
            return false;
        }
        property->set(initial, false);
        translator = property->translator();
        if (!translator)
            return false;
        translator->fromJson(json);
    }
    if (m_transformer)
        property->replace(m_transformer->transformState(path, property->state()), true);
    return true;
}

// --- restoring nodes and subtrees ---------------------------------------------------

bool StateDeSerializer::parseNode(const QJsonObject& json, const QString& path)
{
    if (!m_map)
        return false;
    if (!jsonObjectIsStateNode(json.value(kType))) {
        qCWarning(log_ulvo_statemap) << "State file entry for" << path << "is a property, not a node; it is not loaded";
        return false;
    }
    const ulvo::refptr<Property> list = m_map->getProperty((path + kChildren).toStdString());
    const int listType = list->stateType();
    if (listType != State::kEmptyType && listType != ChildListTranslator::kStateType)
        return false;
    list->replace(ChildListTranslator::createInitialState(), true);
    auto* childList = dynamic_cast<ChildListTranslator*>(list->translator().get());
    if (!childList)
        return false;

    const QJsonObject children = json.value(kChildren).toObject();
    for (const QString& name : unorderedChildStringList(json.value(kChildOrder).toArray())) {
        if (!isValidChildName(name)) {
            qCWarning(log_ulvo_statemap) << "State file names an invalid child" << name << "under" << path;
            continue;
        }
        const QJsonObject child = children.value(name).toObject();
        childList->addChild(name.toUtf8().constData(), typeToString(child.value(kType)).toUtf8().constData());
        if (jsonObjectIsStateNode(child.value(kType)))
            parseNode(child, path + name + QStringLiteral("/"));
        else
            deserializeState(child, path + name, false);
    }
    return true;
}

bool StateDeSerializer::restoreNode(StateNode* node, bool recursive, StateNodeProgressHandler* handler, bool force)
{
    if (!node || !m_map)
        return false;
    QString nodePath = QString::fromStdString(node->path());
    if (!m_basePath.isEmpty()) {
        const int at = nodePath.indexOf(m_basePath);
        if (at >= 0)
            nodePath = nodePath.mid(at + m_basePath.size());
    }
    const QJsonObject entry = nodeFromPath(m_data, nodePath);
    if (entry.isEmpty())
        return false;

    const QString absolutePath = QString::fromStdString(node->path());
    const ulvo::refptr<Property> listProperty
        = m_map->getProperty((absolutePath + QStringLiteral("/children")).toStdString());
    auto* childList = dynamic_cast<ChildListTranslator*>(listProperty->translator().get());
    QStringList listed = childList ? childList->children() : QStringList();

    if (handler && !(handler->total > handler->done && handler->total > 0.0f)) {
        handler->done = 0.0f;
        handler->total = static_cast<float>(estimate(entry));
    }

    const QJsonObject children = entry.value(kChildren).toObject();
    for (const QString& name : unorderedChildStringList(entry.value(kChildOrder).toArray())) {
        if (!isValidChildName(name)) {
            qCWarning(log_ulvo_statemap) << "State file names an invalid child" << name << "under" << absolutePath;
            continue;
        }
        const QJsonObject child = children.value(name).toObject();
        if (child.isEmpty())
            continue;
        const QByteArray utf8Name = name.toUtf8();
        if (jsonObjectIsStateNode(child.value(kType))) {
            if (handler && handler->total > handler->done && handler->total > 0.0f)
                handler->progress(
                    QCoreApplication::translate("QObject", "Reading %1...", "Progress in state de-serializer")
                        .arg(name),
                    1.0f / handler->total);
            if (childList && !childList->hasChild(utf8Name.constData()))
                childList->addChild(utf8Name.constData(), typeToString(child.value(kType)).toUtf8().constData());
            if (recursive) {
                if (auto* childNode = dynamic_cast<StateNode*>(node->firstChildNode(utf8Name.toStdString())))
                    childNode->restoreFromState(recursive, handler);
            }
        } else {
            const QString childPath = absolutePath + QStringLiteral("/") + name;
            const ulvo::refptr<Property> property = m_map->getProperty(childPath.toStdString());
            parseState(child, childPath, property->state(), force);
            if (childList && !childList->hasChild(utf8Name.constData()))
                childList->addChild(utf8Name.constData(), "Property");
        }
        listed.removeAll(name);
    }

    for (const QString& name : listed) {
        const std::string id = name.toStdString();
        if (auto* childNode = dynamic_cast<ulvo::Node*>(node->firstChildNode(id)))
            node->removeChild(childNode);
        else
            node->removeProperty(id);
    }
    return true;
}

bool StateDeSerializer::loadFromRootObject(
    const QJsonObject& root, const QString& subsetPath, const QString& targetPath)
{
    bool result = false;
    if (setupForReading(root)) {
        setSubsetObject(subsetPath);
        m_basePath = targetPath;
        result = parseNode(m_current, targetPath);
    }
    reset();
    return result;
}

bool StateDeSerializer::loadFromFile(const QString& fileName, const QString& subsetPath, const QString& targetPath)
{
    return loadFromRootObject(rootFromFile(fileName), subsetPath, targetPath);
}

bool StateDeSerializer::loadFromString(const QString& text, const QString& subsetPath, const QString& targetPath)
{
    return loadFromRootObject(rootFromString(text), subsetPath, targetPath);
}
