#include "state/files/statedeserializer.h"

#include "state/files/regularfile.h"
#include "state/translators/childlisttranslator.h"
#include "state/statelogging.h"
#include "state/statemap.h"
#include "state/statenode.h"
#include "state/files/stateserializer.h"
#include "state/translator.h"

#include "ulvo/formatting.h"
#include "ulvo/pathutils.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace
{

const QString kType = QStringLiteral("type");
const QString kChildren = QStringLiteral("children");
const QString kChildOrder = QStringLiteral("childorder");

bool hasNoJsonForm(int type)
{
    return type == 6 || type == 9 || type == 20 || type == 24;
}

// A child name from a file must name exactly one path element that a child
// list can hold (its names end at their first zero).
bool isValidChildName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The text with every lone surrogate replaced by U+FFFD, so what is stored is
// valid UTF-16 and reads back the same through UTF-8.
QString validText(const QString& text)
{
    if (text.isValidUtf16())
        return text;
    QString valid;
    valid.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            valid.append(c);
            valid.append(text.at(++i));
        } else {
            valid.append(c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c);
        }
    }
    return valid;
}

bool hasInvalidText(const QJsonValue& value)
{
    if (value.isString())
        return !value.toString().isValidUtf16();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue& v) { return hasInvalidText(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || hasInvalidText(it.value()))
                return true;
        }
    }
    return false;
}

// The value with validText applied to every text and key; of keys that become
// the same, the first is kept.
QJsonValue withValidText(const QJsonValue& value)
{
    if (value.isString())
        return validText(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray())
            array.append(withValidText(element));
        return array;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject valid;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = validText(it.key());
            if (!valid.contains(key))
                valid.insert(key, withValidText(it.value()));
        }
        return valid;
    }
    return value;
}

// Whether JSON text could decode to a lone surrogate: a "\u" escape, UTF-8
// whose lead byte is 0xED (U+D000 to U+DFFF), or an escape of any other
// byte, which the parser takes leniently as that byte read as a signed char
// (a byte from 0x80 up gives a lone low surrogate).
bool mayHoldLoneSurrogate(const QByteArray& bytes)
{
    static constexpr char kPlainEscapes[] = "\"\\/bfnrt";
    const char* const begin = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    if (std::memchr(begin, '\xED', size))
        return true;
    std::size_t i = 0;
    while (i < size) {
        const void* backslash = std::memchr(begin + i, '\\', size - i);
        if (!backslash)
            return false;
        i = static_cast<std::size_t>(static_cast<const char*>(backslash) - begin) + 1;
        if (i < size && !std::memchr(kPlainEscapes, begin[i], sizeof(kPlainEscapes) - 1))
            return true;
        ++i; // the escaped character, which may be a backslash itself
    }
    return false;
}

// typeToUtf8 for a child list: a whole number in range is written into a
// buffer of its own instead of a new array each time. The text lives until
// the next call.
class TypeText
{
public:
    const char* operator()(const QJsonValue& type)
    {
        if (const std::optional<qint64> whole = wholeNumberType(type)) {
            const auto written = std::to_chars(m_digits, m_digits + sizeof(m_digits) - 1, *whole);
            *written.ptr = '\0';
            return m_digits;
        }
        m_other = typeToUtf8(type);
        return m_other.constData();
    }

private:
    char m_digits[24] {};
    QByteArray m_other;
};

// Room for the list of a child node below a child's path ("/children").
constexpr int kChildListSuffix = 9;

// The state type an entry's "type" stores; -1 when it is not a whole number in range.
int storedType(const QJsonValue& type)
{
    const double t = type.toDouble(0.0);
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
    m_source = fileName;
    QByteArray bytes;
    if (RegularFile::read(fileName, kMaxFileSize, bytes, log_ulvo_statemap, "State file")
        != RegularFile::ReadResult::Read)
        return QJsonObject();
    const QJsonObject root = parseDocument(bytes);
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
    m_source.clear();
    return parseDocument(bytes);
}

QJsonObject StateDeSerializer::parseDocument(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    // A lone surrogate can only come from a "\u" escape or from UTF-8 that
    // starts with 0xED; a document with neither needs no look at its texts.
    m_parsedRoot = document.object();
    m_parsedMayHoldInvalidText = mayHoldLoneSurrogate(bytes);
    return m_parsedRoot;
}

QString StateDeSerializer::sourceName() const
{
    return m_source.isEmpty() ? QStringLiteral("State document") : QStringLiteral("State file ") + m_source;
}

void StateDeSerializer::warn(const char* kind, const QString& text)
{
    if (m_warnings.first(kind))
        qCWarning(log_ulvo_statemap).noquote() << sourceName() + QStringLiteral(": ") + text;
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
    m_textMayBeInvalid = m_parsedMayHoldInvalidText || root != m_parsedRoot;
    m_fileVersion = root.value(QStringLiteral("info")).toObject().value(QStringLiteral("version")).toString();
    m_data = root.value(QStringLiteral("data")).toObject();
    m_current = m_data;
    return true;
}

namespace
{

// `children` (a map of names to nodes) with the child `name` of the node
// at `names` (from `index` on) removed, from its children and its order.
QJsonObject withoutChildOf(QJsonObject children, const QStringList& names, int index, const QString& name)
{
    const auto found = children.find(names.at(index));
    if (found == children.end() || !found->isObject())
        return children;
    QJsonObject node = found->toObject();
    if (index + 1 < names.size()) {
        if (!node.contains(kChildren))
            return children;
        node.insert(kChildren, withoutChildOf(node.value(kChildren).toObject(), names, index + 1, name));
    } else {
        if (node.contains(kChildren)) {
            QJsonObject own = node.value(kChildren).toObject();
            own.remove(name);
            node.insert(kChildren, own);
        }
        if (node.contains(kChildOrder)) {
            QJsonArray order = node.value(kChildOrder).toArray();
            for (int i = order.size() - 1; i >= 0; --i) {
                if (order.at(i).toString() == name)
                    order.removeAt(i);
            }
            node.insert(kChildOrder, order);
        }
    }
    children.insert(names.at(index), node);
    return children;
}

} // namespace

QJsonObject StateDeSerializer::withoutStoredChild(const QJsonObject& root, const QString& nodePath, const QString& name)
{
    const QStringList names = nodePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return root;
    QJsonObject result = root;
    const QString kData = QStringLiteral("data");
    result.insert(kData, withoutChildOf(root.value(kData).toObject(), names, 0, name));
    // The same document with less in it: its texts were looked at when it was parsed.
    if (root == m_parsedRoot)
        m_parsedRoot = result;
    return result;
}

QJsonObject StateDeSerializer::nodeFromPath(const QJsonObject& json, const QString& path) const
{
    return nodeFromPath(json, QStringView(path));
}

QJsonObject StateDeSerializer::nodeFromPath(const QJsonObject& json, QStringView path) const
{
    QJsonObject node = json;
    QStringView rest = path;
    // Walks one element per step; the depth is bounded by the path. Each
    // step takes the first element as ulvoUtils::path::popFrontElement does
    // (one leading and one trailing "/" dropped), without copying the texts.
    for (;;) {
        if (node.isEmpty())
            return QJsonObject();
        const QStringView whole = rest;
        QStringView trimmed = rest;
        if (trimmed.startsWith(QLatin1Char('/')))
            trimmed = trimmed.mid(1);
        if (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        const auto slash = trimmed.indexOf(QLatin1Char('/'));
        QStringView first = trimmed;
        rest = QStringView();
        if (slash > 0) {
            first = trimmed.left(slash);
            rest = trimmed.mid(slash);
        }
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
    // Detached first: no registration may read the fields cleared below.
    if (m_map)
        m_map->detachStateDeSerializer(this);
    m_warnings.summarise(log_ulvo_statemap, sourceName());
    m_source.clear();
    m_pathBytesLeft = kMaxLoadedPathBytes;
    m_basePath.clear();
    m_fileVersion.clear();
    m_root = QJsonObject();
    m_parsedRoot = QJsonObject();
    m_parsedMayHoldInvalidText = true;
    m_textMayBeInvalid = true;
    m_current = QJsonObject();
    m_data = QJsonObject();
    m_subsetPath.clear();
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
    QStringView relative = path;
    if (!basePath.isEmpty()) {
        const int at = path.indexOf(basePath);
        if (at >= 0)
            relative = relative.mid(at + basePath.size());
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
    const std::string utf8 = path.toStdString();
    const ulvo::refptr<Property> property = m_map->getProperty(utf8);
    return restoreProperty(property.get(), json, utf8, state, force);
}

bool StateDeSerializer::restoreProperty(
    Property* property, const QJsonObject& json, const std::string& path, const State& state, bool force)
{
    if (!property->translator())
        property->replace(state, true);
    return deserializeProperty(property, json, storedType(json.value(kType)), path, force);
}

bool StateDeSerializer::deserializeState(const QJsonObject& json, const QString& path, bool force)
{
    if (!m_map)
        return false;
    const std::string utf8 = path.toStdString();
    const ulvo::refptr<Property> property = m_map->getProperty(utf8);
    return deserializeProperty(property.get(), json, storedType(json.value(kType)), utf8, force);
}

bool StateDeSerializer::deserializeProperty(
    Property* property, const QJsonObject& json, int type, const std::string& path, bool force)
{
    const State current = property->state();
    if (!((type != -1 && current.type() == type) || force))
        return false;
    // A forced restore does not match the types: the property's own type must
    // have a stored form as well as the entry's.
    const int ownType = force && current.type() != type ? current.type() : type;
    if (hasNoJsonForm(type) || hasNoJsonForm(ownType)) {
        warn("entries of a state type without stored form were ignored",
            QStringLiteral("the entry of %1 (state type %2, the property's %3) has no stored form; it is ignored")
                .arg(QString::fromStdString(path))
                .arg(type)
                .arg(current.type()));
        return false;
    }
    const QJsonObject stored = m_textMayBeInvalid && hasInvalidText(json) ? withValidText(json).toObject() : json;

    State cleaned = current.deepCopy();
    if (TranslatorFactory* factory = m_map->translatorFactory())
        factory->cleanSerializedState(&cleaned, cleaned.mutableData());
    // Already clean, the state is left alone: the stored value below is its one write.
    if (!cleaned.sameValueAs(current))
        property->replace(cleaned, true);

    ulvo::refptr<Translator> translator = property->translator();
    if (translator) {
        translator->resetNonValueRelated();
        translator->fromJson(stored);
    } else {
        // Forced restore of a property that has no value yet: it takes the
        // initial state of the stored type first.
        const State initial = m_map->createInitialState(type);
        if (initial.isEmpty()) {
            warn("entries of a state type without initial state were ignored",
                QStringLiteral("the entry of %1 has state type %2, which has no initial state; it is ignored")
                    .arg(QString::fromStdString(path))
                    .arg(type));
            return false;
        }
        property->set(initial, false);
        translator = property->translator();
        if (!translator)
            return false;
        translator->fromJson(stored);
    }
    if (m_transformer)
        property->replace(m_transformer->transformState(QString::fromStdString(path), property->state()), true);
    return true;
}

// --- restoring nodes and subtrees ---------------------------------------------------

std::vector<StateDeSerializer::Child> StateDeSerializer::readChildren(
    const QJsonObject& node, const std::string& prefixUtf8)
{
    const QJsonArray order = node.value(kChildOrder).toArray();
    const QJsonObject children = node.value(kChildren).toObject();
    const int room = StateChannel::kMaxPathLength - static_cast<int>(prefixUtf8.size()) - kChildListSuffix;
    const auto prefix = [&prefixUtf8] { return QString::fromStdString(prefixUtf8); };
    std::vector<Child> result;
    result.reserve(static_cast<size_t>(order.size()));
    // A short list is searched as it is; a long one (from a peer or a careless
    // hand) through a set, so that it is read in linear time.
    constexpr int kShortList = 32;
    const bool shortList = order.size() <= kShortList;
    QSet<QString> seen;
    if (!shortList)
        seen.reserve(order.size());
    for (const QJsonValue& value : order) {
        const QString stored = value.toString();
        const QString name = validText(stored);
        if (!isValidChildName(name)) {
            warn("invalid child names were refused",
                QStringLiteral("names an invalid child \"%1\" under %2; it is skipped").arg(name, prefix()));
            continue;
        }
        QByteArray utf8 = name.toUtf8();
        if (utf8.size() > room) {
            warn("child names too long for a path were refused",
                QStringLiteral("names a child of %1 bytes under %2, too long for a path; it is skipped")
                    .arg(utf8.size())
                    .arg(prefix()));
            continue;
        }
        const bool repeated = shortList
            ? std::any_of(result.begin(), result.end(), [&name](const Child& c) { return c.name == name; })
            : seen.contains(name);
        if (repeated) {
            warn("repeated child names were read once",
                QStringLiteral("names the child \"%1\" under %2 more than once; the first is used")
                    .arg(name, prefix()));
            continue;
        }
        if (!shortList)
            seen.insert(name);
        QJsonObject entry = children.value(stored).toObject();
        const QJsonValue type = entry.value(kType);
        result.push_back({ name, std::move(utf8), std::move(entry), jsonObjectIsStateNode(type), type });
    }
    return result;
}

bool StateDeSerializer::refuseList(const QString& nodePath, int entries)
{
    warn("child lists too long for one state were refused",
        QStringLiteral("the %1 children of %2 do not fit in one child list; the node is not restored")
            .arg(entries)
            .arg(nodePath));
    return false;
}

bool StateDeSerializer::spendPathBytes(qint64 bytes, const QString& nodePath)
{
    m_pathBytesLeft -= bytes;
    if (m_pathBytesLeft >= 0)
        return true;
    warn("nodes past the bound on loaded paths were not loaded",
        QStringLiteral("loading %1 would create more than %2 bytes of property paths; it is not loaded")
            .arg(nodePath)
            .arg(kMaxLoadedPathBytes));
    return false;
}

bool StateDeSerializer::parseNode(const QJsonObject& json, const QString& path)
{
    return loadNode(json, path.toStdString());
}

bool StateDeSerializer::loadNode(const QJsonObject& json, const std::string& path)
{
    if (!m_map)
        return false;
    if (!jsonObjectIsStateNode(json.value(kType))) {
        warn("property entries were not loaded as nodes",
            QStringLiteral("the entry for %1 is a property, not a node; it is not loaded")
                .arg(QString::fromStdString(path)));
        return false;
    }
    const ulvo::refptr<Property> list = m_map->getProperty(path + "children");
    const int listType = list->stateType();
    if (listType != State::kEmptyType && listType != ChildListTranslator::kStateType)
        return false;

    // The node's children are exactly those of the entry afterwards, set in one change.
    const std::vector<Child> children = readChildren(json, path);
    CLTUtils::ListBuilder names;
    // Two length fields, a name and a short type per entry; the estimate comes
    // from the file, so no more than a list that fits is ever taken.
    const std::size_t estimate = children.size() * 24
        + std::accumulate(children.begin(), children.end(), std::size_t { 0 },
            [](std::size_t sum, const Child& child) { return sum + static_cast<std::size_t>(child.utf8.size()); });
    names.reserve(std::min(estimate, static_cast<std::size_t>(StateChannel::kMaxStateSize) + 1));
    const auto pathBytes = static_cast<qint64>(path.size());
    qint64 cost = pathBytes + kChildren.size();
    TypeText typeText;
    for (const Child& child : children) {
        names.add(child.utf8.constData(), typeText(child.type));
        cost += pathBytes + child.utf8.size();
    }
    if (!names.fits())
        return refuseList(QString::fromStdString(path), names.count());
    if (!spendPathBytes(cost, QString::fromStdString(path)))
        return false;
    // The same list again creates and removes nothing.
    const State namesState = names.state();
    if (listType != ChildListTranslator::kStateType || !list->state().sameValueAs(namesState))
        list->replace(namesState, true);

    std::string childPath;
    for (const Child& child : children) {
        childPath.assign(path).append(child.utf8.constData(), static_cast<size_t>(child.utf8.size()));
        if (child.isNode) {
            childPath += '/';
            loadNode(child.entry, childPath);
        } else {
            const ulvo::refptr<Property> property = m_map->getProperty(childPath);
            deserializeProperty(property.get(), child.entry, storedType(child.type), childPath, false);
        }
    }
    return true;
}

namespace
{

// The node's child nodes by id, the first of each id.
std::unordered_map<std::string, ulvo::INode*> childNodesById(StateNode* node)
{
    std::unordered_map<std::string, ulvo::INode*> byId;
    for (ulvo::INode* child : node->childNodes(std::string())) {
        if (child)
            byId.emplace(child->id(), child);
    }
    return byId;
}

ulvo::INode* find(const std::unordered_map<std::string, ulvo::INode*>& byId, const std::string& id)
{
    const auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

} // namespace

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
    const std::string prefix = absolutePath.toStdString() + "/";
    const ulvo::refptr<Property> listProperty = m_map->getProperty(prefix + "children");
    const ulvo::refptr<Translator> listTranslator = listProperty->translator();
    auto* childList = dynamic_cast<ChildListTranslator*>(listTranslator.get());

    // The children the entry restores: the named ones that have an entry.
    std::vector<Child> restored = readChildren(entry, prefix);
    restored.erase(std::remove_if(restored.begin(), restored.end(), [](const Child& c) { return c.entry.isEmpty(); }),
        restored.end());
    std::unordered_set<std::string_view> restoredNames;
    for (const Child& child : restored)
        restoredNames.emplace(child.utf8.constData(), static_cast<size_t>(child.utf8.size()));

    // The list afterwards: the listed names the entry restores, in their
    // order, then the entry's new names in its order; the rest leaves.
    const State held = childList ? listProperty->state() : State();
    std::vector<CLTUtils::Entry> listed;
    if (childList)
        CLTUtils::entries(held, listed);
    std::unordered_set<std::string_view> listedNames;
    std::vector<std::string> unrestored;
    CLTUtils::ListBuilder after;
    bool changed = false;
    for (const CLTUtils::Entry& e : listed) {
        if (!listedNames.insert(e.name).second) {
            changed = true; // a repeated name is read once
        } else if (restoredNames.count(e.name) > 0) {
            after.keep(e);
        } else {
            unrestored.emplace_back(e.name);
            changed = true;
        }
    }
    for (const Child& child : restored) {
        if (listedNames.count(std::string_view(child.utf8.constData(), static_cast<size_t>(child.utf8.size()))) > 0)
            continue;
        after.add(child.utf8.constData(), child.isNode ? typeToUtf8(child.type).constData() : "Property");
        changed = true;
    }
    if (childList && !after.fits())
        return refuseList(absolutePath, after.count());

    if (handler && !(handler->total > handler->done && handler->total > 0.0f)) {
        handler->done = 0.0f;
        handler->total = static_cast<float>(estimate(entry));
    }
    if (childList && changed)
        childList->setChildren(after);

    const std::unordered_map<std::string, ulvo::INode*> nodes = childNodesById(node);
    for (const Child& child : restored) {
        if (child.isNode) {
            if (handler && handler->total > handler->done && handler->total > 0.0f)
                handler->progress(
                    QCoreApplication::translate("QObject", "Reading %1...", "Progress in state de-serializer")
                        .arg(child.name),
                    1.0f / handler->total);
            if (recursive) {
                if (auto* childNode = dynamic_cast<StateNode*>(find(nodes, child.utf8.toStdString())))
                    childNode->restoreFromState(recursive, handler);
            }
        } else {
            const std::string childPath = prefix + child.utf8.toStdString();
            const ulvo::refptr<Property> property = m_map->getProperty(childPath);
            restoreProperty(property.get(), child.entry, childPath, property->state(), force);
        }
    }

    // Restoring the child nodes may have changed the node's children: look again.
    const std::unordered_map<std::string, ulvo::INode*> remaining = childNodesById(node);
    std::vector<std::string> properties;
    for (const std::string& name : unrestored) {
        if (auto* childNode = dynamic_cast<ulvo::Node*>(find(remaining, name)))
            node->removeChild(childNode);
        else
            properties.push_back(name);
    }
    node->removeProperties(properties);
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
