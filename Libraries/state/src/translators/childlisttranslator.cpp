#include "state/translators/childlisttranslator.h"

#include "state/statelogging.h"
#include "state/statemap.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace
{

void logWrongType()
{
    qCDebug(log_ulvo_statemap_translator) << "ChildList: Wrong Type";
}

std::int32_t readInt(const char* at)
{
    std::int32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

void writeInt(char*& at, std::int32_t value)
{
    std::memcpy(at, &value, 4);
    at += 4;
}

void writeBytes(char*& at, const char* bytes, std::int32_t length)
{
    if (length > 0)
        std::memcpy(at, bytes, static_cast<size_t>(length));
    at += length;
}

// A text field of `length` bytes at `at`: "" when empty; null when it lacks
// its terminating zero.
const char* textField(const char* at, std::int32_t length)
{
    if (length == 0)
        return "";
    return at[length - 1] == '\0' ? at : nullptr;
}

QStringList namesOf(const std::vector<CLTUtils::Entry>& list)
{
    QStringList names;
    names.reserve(static_cast<int>(list.size()));
    for (const CLTUtils::Entry& entry : list)
        names.append(QString::fromUtf8(entry.name));
    return names;
}

// A text field of entry `index`; a null text when there is no such entry.
QString entryField(const std::vector<CLTUtils::Entry>& list, int index, const char* CLTUtils::Entry::*field)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return QString();
    return QString::fromUtf8(list[static_cast<size_t>(index)].*field);
}

State emptyList()
{
    const std::int32_t zero = 0;
    return State(ChildListTranslator::kStateType, &zero, 4);
}

// `entry` read from bytes at `from`, moved to the same place in bytes at `to`.
// Texts outside the bytes (the "" of an absent field) stay as they are.
CLTUtils::Entry moved(const CLTUtils::Entry& entry, const char* from, std::int32_t size, const char* to)
{
    const auto move
        = [from, size, to](const char* at) { return at >= from && at < from + size ? to + (at - from) : at; };
    return { move(entry.name), move(entry.type), move(entry.begin), entry.end - entry.begin + move(entry.begin) };
}

bool listsName(const std::vector<CLTUtils::Entry>& list, const char* name)
{
    return std::any_of(
        list.begin(), list.end(), [name](const CLTUtils::Entry& entry) { return std::strcmp(entry.name, name) == 0; });
}

} // namespace

// --- CLTUtils ------------------------------------------------------------------

namespace CLTUtils
{

const char* next(const char*& cursor, const char* end)
{
    if (!cursor || !end || end - cursor < 4)
        return nullptr;
    const char* at = cursor;
    const std::int32_t nameLength = readInt(at);
    at += 4;
    if (nameLength < 0 || end - at < static_cast<std::int64_t>(nameLength) + 4)
        return nullptr;
    const char* name = textField(at, nameLength);
    at += nameLength;
    const std::int32_t typeLength = readInt(at);
    at += 4;
    if (typeLength < 0 || end - at < typeLength)
        return nullptr;
    if (!name || !textField(at, typeLength))
        return nullptr;
    cursor = at + typeLength;
    return name;
}

bool entries(const State& state, std::vector<Entry>& out)
{
    out.clear();
    if (state.type() != ChildListTranslator::kStateType)
        return false;
    if (state.size() == 0)
        return true;
    std::int32_t count = 0;
    if (!state.read(0, count) || count < 0)
        return false;
    const char* const end = state.data() + state.size();
    const char* cursor = state.data() + 4;
    // Every entry takes at least 8 bytes, which bounds what is reserved.
    out.reserve(static_cast<size_t>(std::min<std::int64_t>(count, (end - cursor) / 8)));
    for (std::int32_t i = 0; i < count; ++i) {
        const char* begin = cursor;
        const char* name = next(cursor, end);
        if (!name) {
            out.clear();
            return false;
        }
        const std::int32_t nameLength = readInt(begin);
        const char* typeField = begin + 8 + nameLength;
        const std::int32_t typeLength = readInt(typeField - 4);
        out.push_back({ name, textField(typeField, typeLength), begin, cursor });
    }
    if (cursor != end) {
        out.clear();
        return false;
    }
    return true;
}

State withoutRepeatedNames(const State& state)
{
    std::vector<Entry> list;
    if (!entries(state, list) || list.size() < 2)
        return state;
    std::unordered_set<std::string_view> seen;
    seen.reserve(list.size());
    std::vector<const Entry*> kept;
    kept.reserve(list.size());
    std::int64_t size = 4;
    for (const Entry& entry : list) {
        if (seen.insert(entry.name).second) {
            kept.push_back(&entry);
            size += entry.end - entry.begin;
        }
    }
    if (kept.size() == list.size())
        return state;
    // Never longer than the list it came from.
    State result(ChildListTranslator::kStateType, static_cast<std::int32_t>(size));
    char* at = result.mutableData();
    writeInt(at, static_cast<std::int32_t>(kept.size()));
    for (const Entry* entry : kept)
        writeBytes(at, entry->begin, static_cast<std::int32_t>(entry->end - entry->begin));
    return result;
}

State makeAddChild(const char* name, const char* type)
{
    const std::int32_t a = name ? static_cast<std::int32_t>(std::strlen(name) + 1) : 0;
    const std::int32_t b = type ? static_cast<std::int32_t>(std::strlen(type) + 1) : 0;
    State modification(kAddChildModifyType, 8 + a + b);
    char* at = modification.mutableData();
    writeInt(at, a);
    writeInt(at, b);
    writeBytes(at, name, a);
    writeBytes(at, type, b);
    return modification;
}

void ListBuilder::add(const char* name, const char* type)
{
    const auto field = [this](const char* text) {
        const std::int32_t length = text ? static_cast<std::int32_t>(std::strlen(text) + 1) : 0;
        m_entries.append(reinterpret_cast<const char*>(&length), 4);
        if (length > 0)
            m_entries.append(text, static_cast<size_t>(length));
    };
    field(name);
    field(type);
    ++m_count;
}

void ListBuilder::keep(const Entry& entry)
{
    m_entries.append(entry.begin, static_cast<size_t>(entry.end - entry.begin));
    ++m_count;
}

bool ListBuilder::fits() const
{
    return size() <= StateChannel::kMaxStateSize;
}

State ListBuilder::state() const
{
    if (!fits())
        return State();
    State list(ChildListTranslator::kStateType, static_cast<std::int32_t>(size()));
    char* at = list.mutableData();
    writeInt(at, m_count);
    writeBytes(at, m_entries.data(), static_cast<std::int32_t>(m_entries.size()));
    return list;
}

const char* childAt(int index, const State& state)
{
    std::vector<Entry> list;
    if (!entries(state, list) || index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return list[static_cast<size_t>(index)].name;
}

const char* childTypeAt(int index, const State& state)
{
    std::vector<Entry> list;
    if (!entries(state, list) || index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return list[static_cast<size_t>(index)].type;
}

} // namespace CLTUtils

// --- ChildListTranslator -------------------------------------------------------

ChildListTranslator::ChildListTranslator(Property* property)
    : Translator(property)
{
}

ChildListTranslator::ChildListTranslator()
    : Translator()
{
}

State ChildListTranslator::createInitialState()
{
    return emptyList();
}

State ChildListTranslator::createInitialState(const QStringList& names)
{
    // Reserved up front, so the views into the encoded names stay valid.
    std::vector<QByteArray> encoded;
    encoded.reserve(static_cast<size_t>(names.size()));
    std::unordered_set<std::string_view> seen;
    seen.reserve(static_cast<size_t>(names.size()));
    std::int64_t size = 4;
    for (const QString& name : names) {
        QByteArray utf8 = name.toUtf8();
        // Names compare as they are read back: up to the first zero byte.
        if (seen.count(std::string_view(utf8.constData())))
            continue;
        encoded.push_back(std::move(utf8));
        seen.insert(std::string_view(encoded.back().constData()));
        size += 4 + encoded.back().size() + 1 + 4 + 4;
    }
    if (size > StateChannel::kMaxStateSize) {
        qCWarning(log_ulvo_statemap_translator) << "ChildList: too many names for one list:" << names.size();
        return emptyList();
    }
    State state(kStateType, static_cast<std::int32_t>(size));
    char* at = state.mutableData();
    writeInt(at, static_cast<std::int32_t>(encoded.size()));
    for (const QByteArray& name : encoded) {
        writeInt(at, name.size() + 1);
        writeBytes(at, name.constData(), name.size() + 1); // QByteArray keeps a zero after its data
        writeInt(at, 4);
        writeInt(at, 0);
    }
    return state;
}

State ChildListTranslator::modifyState(const State& current, const State& modification)
{
    if (current.type() != kStateType) {
        logWrongType();
        return State();
    }
    const State base = current.size() == 0 ? emptyList() : current;
    const std::shared_ptr<const ParsedList> parsedBase = parsed(base);
    if (!parsedBase) {
        // An unreadable list is left as it is rather than built upon.
        logWrongType();
        return current;
    }
    const std::vector<CLTUtils::Entry>& list = parsedBase->entries;

    switch (modification.type()) {
    case CLTUtils::kAddChildModifyType: {
        std::int32_t a = 0;
        std::int32_t b = 0;
        if (!modification.read(0, a) || !modification.read(4, b) || a < 0 || b < 0
            || 8 + static_cast<std::int64_t>(a) + b > modification.size()) {
            qCWarning(log_ulvo_statemap_translator) << "ChildList: add modification too short, ignored";
            return current;
        }
        const char* name = modification.data() + 8;
        const char* type = name + a;
        if (!textField(name, a) || !textField(type, b)) {
            qCWarning(log_ulvo_statemap_translator) << "ChildList: add modification with an unterminated text, ignored";
            return current;
        }
        // Names are unique: the entry listed first stays.
        if (listsName(list, textField(name, a)))
            return current;
        const std::int64_t size = static_cast<std::int64_t>(base.size()) + a + b + 8;
        if (size > StateChannel::kMaxStateSize) {
            qCWarning(log_ulvo_statemap_translator)
                << "ChildList: list would exceed the largest state, entry not added";
            return current;
        }
        State result(kStateType, static_cast<std::int32_t>(size));
        char* at = result.mutableData();
        writeBytes(at, base.data(), base.size());
        char* const added = at;
        writeInt(at, a);
        writeBytes(at, name, a);
        writeInt(at, b);
        writeBytes(at, type, b);
        char* countField = result.mutableData();
        writeInt(countField, static_cast<std::int32_t>(list.size() + 1));

        // The new list's entries are the old ones at the same offsets and the one added.
        auto derived = std::make_shared<ParsedList>();
        derived->state = result;
        derived->entries.reserve(list.size() + 1);
        for (const CLTUtils::Entry& entry : list)
            derived->entries.push_back(moved(entry, base.data(), base.size(), result.data()));
        derived->entries.push_back(
            { textField(added + 4, a), textField(added + 8 + a, b), added, result.data() + result.size() });
        keepParsed(std::move(derived));
        return result;
    }
    case CLTUtils::kRemoveChildModifyType: {
        std::int32_t index = -1;
        if (!modification.read(0, index)) {
            qCWarning(log_ulvo_statemap_translator) << "ChildList: remove modification too short, ignored";
            return current;
        }
        if (index < 0 || static_cast<size_t>(index) >= list.size())
            return current;
        const CLTUtils::Entry& removed = list[static_cast<size_t>(index)];
        const std::int32_t removedLength = static_cast<std::int32_t>(removed.end - removed.begin);
        State result(kStateType, base.size() - removedLength);
        char* at = result.mutableData();
        const auto head = static_cast<std::int32_t>(removed.begin - base.data());
        writeBytes(at, base.data(), head);
        writeBytes(at, removed.end, static_cast<std::int32_t>(base.data() + base.size() - removed.end));
        char* countField = result.mutableData();
        writeInt(countField, static_cast<std::int32_t>(list.size() - 1));

        // Entries before the removed one keep their offsets, later ones move up by its length.
        auto derived = std::make_shared<ParsedList>();
        derived->state = result;
        derived->entries.reserve(list.size() - 1);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i < static_cast<size_t>(index))
                derived->entries.push_back(moved(list[i], base.data(), head, result.data()));
            else if (i > static_cast<size_t>(index))
                derived->entries.push_back(moved(list[i], removed.end,
                    static_cast<std::int32_t>(base.data() + base.size() - removed.end), result.data() + head));
        }
        keepParsed(std::move(derived));
        return result;
    }
    default:
        // A modification of another kind must not wipe the list.
        qCWarning(log_ulvo_statemap_translator)
            << "ChildList: unknown modification" << modification.type() << "ignored";
        return current;
    }
}

std::shared_ptr<const ChildListTranslator::ParsedList> ChildListTranslator::parsed(const State& state) const
{
    {
        const std::lock_guard<std::mutex> guard(m_parsedLock);
        if (m_parsed && m_parsed->state.sharesBytesWith(state) && !state.isEmpty())
            return m_parsed;
    }
    auto list = std::make_shared<ParsedList>();
    list->state = state;
    if (!CLTUtils::entries(list->state, list->entries))
        return {};
    keepParsed(list);
    return list;
}

void ChildListTranslator::keepParsed(std::shared_ptr<const ParsedList> list) const
{
    std::shared_ptr<const ParsedList> replaced;
    const std::lock_guard<std::mutex> guard(m_parsedLock);
    replaced = std::move(m_parsed);
    m_parsed = std::move(list);
}

void ChildListTranslator::normalizeState(State& state) const
{
    state = CLTUtils::withoutRepeatedNames(state);
}

void ChildListTranslator::onStateChanged()
{
    emit numChildrenChanged();
    Translator::onStateChanged();
}

std::shared_ptr<const ChildListTranslator::ParsedList> ChildListTranslator::readEntries()
{
    std::shared_ptr<const ParsedList> list = parsed(propertyState());
    if (!list)
        logWrongType();
    return list;
}

int ChildListTranslator::numChildren()
{
    const std::shared_ptr<const ParsedList> list = readEntries();
    return list ? static_cast<int>(list->entries.size()) : -1;
}

QString ChildListTranslator::childAt(int index)
{
    const std::shared_ptr<const ParsedList> list = readEntries();
    return list ? entryField(list->entries, index, &CLTUtils::Entry::name) : QStringLiteral("");
}

QString ChildListTranslator::childTypeAt(int index)
{
    const std::shared_ptr<const ParsedList> list = readEntries();
    return list ? entryField(list->entries, index, &CLTUtils::Entry::type) : QStringLiteral("");
}

bool ChildListTranslator::hasChild(const char* name)
{
    if (!name)
        return false;
    const std::shared_ptr<const ParsedList> list = readEntries();
    return list && listsName(list->entries, name);
}

QStringList ChildListTranslator::children()
{
    const std::shared_ptr<const ParsedList> list = readEntries();
    return list ? namesOf(list->entries) : QStringList();
}

void ChildListTranslator::addChild(const char* name, const char* type)
{
    sendStateModify(CLTUtils::makeAddChild(name, type));
    emit numChildrenChanged();
    emit childAdded(QString::fromUtf8(name ? name : ""));
}

bool ChildListTranslator::setChildren(const CLTUtils::ListBuilder& list)
{
    if (!list.fits())
        return false;
    sendStateReplace(list.state());
    emit numChildrenChanged();
    return true;
}

void ChildListTranslator::removeChild(int index)
{
    const std::shared_ptr<const ParsedList> list = readEntries();
    if (!list || index < 0 || static_cast<size_t>(index) >= list->entries.size())
        return;
    removeEntry(index, QString::fromUtf8(list->entries[static_cast<size_t>(index)].name));
}

void ChildListTranslator::removeEntry(int index, const QString& name)
{
    const std::int32_t payload = index;
    sendStateModify(State(CLTUtils::kRemoveChildModifyType, &payload, 4));
    emit numChildrenChanged();
    emit childRemoved(name);
}

void ChildListTranslator::removeChild(const char* name)
{
    if (!name)
        return;
    const std::shared_ptr<const ParsedList> held = readEntries();
    if (!held || held->entries.empty())
        return;
    // From the last match down, so the indexes of earlier matches stay valid
    // should a list still hold a name twice. The list is read once: `held`
    // keeps the names alive while the removals replace the property's list.
    const std::vector<CLTUtils::Entry>& list = held->entries;
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
        if (std::strcmp(list[static_cast<size_t>(i)].name, name) == 0)
            removeEntry(i, QString::fromUtf8(list[static_cast<size_t>(i)].name));
    }
}

void ChildListTranslator::removeChild(QString name)
{
    const QByteArray encoded = name.toUtf8();
    removeChild(encoded.constData());
}

void ChildListTranslator::toJson(QJsonObject&, State)
{
    qFatal("ChildListTranslator::toJson(...)  should never be called");
}

void ChildListTranslator::fromJson(QJsonObject)
{
    qFatal("ChildListTranslator::fromJson(...)  should never be called");
}

// --- ChildFactory --------------------------------------------------------------

ChildListTranslator::ChildFactory::ChildFactory(Property* property, bool failWithoutState)
    : m_property(property)
    , m_failWithoutState(failWithoutState)
{
    if (property)
        property->addFilter(this);
}

ChildListTranslator::ChildFactory::~ChildFactory() = default;

void ChildListTranslator::ChildFactory::removeFilter()
{
    if (ulvo::refptr<Property> property = m_property.lock())
        property->removeFilter(this);
}

bool ChildListTranslator::ChildFactory::removeChild(const char*)
{
    return true;
}

bool ChildListTranslator::ChildFactory::_createChild(const char* name, const char* type)
{
    const State state = createChild(name, type);
    if (state.isEmpty())
        return !m_failWithoutState;
    const ulvo::refptr<Property> list = m_property.lock();
    const ulvo::refptr<StateMap> map = list ? list->stateMap() : ulvo::refptr<StateMap>();
    if (!map)
        return false;
    const ulvo::refptr<Property> child = map->getProperty(list->path() + "/" + (name ? name : ""));
    child->replace(state, true);
    return true;
}

bool ChildListTranslator::ChildFactory::beginProcessing(const State& state)
{
    std::lock_guard<std::mutex> guard(m_processingLock);
    for (const State& processing : m_processing) {
        if (processing.sameValueAs(state))
            return false;
    }
    m_processing.push_back(state);
    return true;
}

void ChildListTranslator::ChildFactory::endProcessing(const State& state)
{
    std::lock_guard<std::mutex> guard(m_processingLock);
    for (auto it = m_processing.begin(); it != m_processing.end(); ++it) {
        if (it->sameValueAs(state)) {
            m_processing.erase(it);
            return;
        }
    }
}

bool ChildListTranslator::ChildFactory::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    // A nested change with the very state in hand comes from our own work.
    if (!beginProcessing(state))
        return false;
    const ulvo::refptr<Property> property = m_property.lock();
    if (type != StateChannel::Replace || !property) {
        endProcessing(state);
        return true;
    }

    std::vector<CLTUtils::Entry> incoming;
    if (state.type() == kStateType && !CLTUtils::entries(state, incoming)) {
        qCWarning(log_ulvo_statemap_translator)
            << "ChildList: unreadable list refused for" << QString::fromStdString(property->path());
        endProcessing(state);
        return false;
    }

    // The names point into `held` and `state`, which stay alive meanwhile.
    std::vector<CLTUtils::Entry> old;
    const State held = property->state();
    if (dynamic_cast<ChildListTranslator*>(property->translator().get()))
        CLTUtils::entries(held, old);

    property->set(state, false);

    // Sets, so that a long list from a peer is compared in linear time; a
    // repeated incoming name counts once, as the stored list keeps it.
    std::unordered_set<std::string_view> oldNames;
    oldNames.reserve(old.size());
    for (const CLTUtils::Entry& entry : old)
        oldNames.insert(entry.name);
    std::unordered_set<std::string_view> newNames;
    newNames.reserve(incoming.size());
    for (const CLTUtils::Entry& entry : incoming)
        newNames.insert(entry.name);

    for (const CLTUtils::Entry& entry : old) {
        if (!newNames.count(entry.name))
            removeChild(entry.name);
    }
    std::unordered_set<std::string_view> created;
    for (const CLTUtils::Entry& entry : incoming) {
        if (!oldNames.count(entry.name) && created.insert(entry.name).second)
            createChild(entry.name, entry.type);
    }
    endProcessing(state);
    return true;
}
