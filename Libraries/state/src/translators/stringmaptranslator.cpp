#include "state/translators/stringmaptranslator.h"

#include "state/statechannel.h"
#include "state/statelogging.h"
#include "state/statepayload.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

namespace
{

constexpr const char* kKind = "StringMap";

using StatePayload::put;

// One string of a block: where its bytes are and how many (without the NUL).
struct Piece {
    const char* text;
    int length;
};

// Builds a new block from `state` (header and extension copied) whose strings
// are `pieces`, laid out after the entry table in order.
State rebuild(const State& state, const StringListData& data, const std::vector<Piece>& pieces)
{
    std::int64_t size = data.tableOffset + 4 * static_cast<std::int64_t>(pieces.size());
    for (const Piece& piece : pieces)
        size += piece.length + 1;
    if (size > StateChannel::kMaxStateSize) {
        qCWarning(log_ulvo_statemap_translator) << "StringMap: the map would grow to" << size << "bytes; not changed";
        return State();
    }
    State updated(state.type(), static_cast<std::int32_t>(size));
    char* out = updated.mutableData();
    std::memcpy(out, state.data(), static_cast<size_t>(data.tableOffset));
    put(out, StringListData::kCountOffset, static_cast<std::int32_t>(pieces.size()));
    std::int32_t position = static_cast<std::int32_t>(data.tableOffset + 4 * static_cast<std::int64_t>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i) {
        put(out, data.tableOffset + 4 * static_cast<std::int32_t>(i), position);
        if (pieces[i].length > 0)
            std::memcpy(out + position, pieces[i].text, static_cast<size_t>(pieces[i].length));
        out[position + pieces[i].length] = 0;
        position += pieces[i].length + 1;
    }
    return updated;
}

// Every string of `state` as pieces; false when one does not fit the block.
bool piecesOf(const State& state, const StringListData& data, std::vector<Piece>& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(data.count) + 2);
    for (int i = 0; i < data.count; ++i) {
        Piece piece { nullptr, 0 };
        if (!StringListTranslatorUtils::entryBytes(state, data, i, piece.text, piece.length))
            return false;
        out.push_back(piece);
    }
    return true;
}

} // namespace

StringMapTranslator::StringMapTranslator(Property* property)
    : StringListTranslator(property)
{
}

StringMapTranslator::StringMapTranslator()
    : StringListTranslator()
{
}

namespace
{

State buildMap(const std::map<std::string, std::string>& entries, std::int32_t maxEntries)
{
    std::vector<char> texts;
    for (const auto& [key, value] : entries) {
        texts.insert(texts.end(), key.begin(), key.end());
        texts.push_back(0);
        texts.insert(texts.end(), value.begin(), value.end());
        texts.push_back(0);
    }
    char* data = nullptr;
    const State built
        = StringListTranslator::createInitialState(0, 0, texts, StringMapTranslator::kExtensionSize, true, &data);
    if (!data)
        return State();
    State state(StringMapTranslator::kStateType, data, built.size());
    put(state.mutableData(), StringMapTranslator::kMaxEntriesOffset, maxEntries);
    return state;
}

} // namespace

State StringMapTranslator::createInitialState(int maxEntries)
{
    return buildMap({}, maxEntries);
}

State StringMapTranslator::createInitialState(const std::map<std::string, std::string>& entries)
{
    return buildMap(entries, 0);
}

bool StringMapTranslator::isMap(const State& state, StringListData& data)
{
    return state.type() == kStateType && StringListData::read(state, data)
        && data.tableOffset >= kMaxEntriesOffset + kExtensionSize;
}

State StringMapTranslator::addEntry(const State& state)
{
    StringListData data;
    std::vector<Piece> pieces;
    if (!isMap(state, data) || !piecesOf(state, data, pieces))
        return State();
    pieces.push_back({ nullptr, 0 });
    pieces.push_back({ nullptr, 0 });
    return rebuild(state, data, pieces);
}

State StringMapTranslator::setStringAtIndex(const State& state, const QByteArray& text, unsigned index)
{
    StringListData data;
    std::vector<Piece> pieces;
    if (!isMap(state, data) || index >= static_cast<unsigned>(data.count) || !piecesOf(state, data, pieces))
        return State();
    // Texts end at their first NUL, as they are read back.
    const int length = static_cast<int>(qstrnlen(text.constData(), static_cast<uint>(text.size())));
    pieces[index] = { text.constData(), length };
    return rebuild(state, data, pieces);
}

State StringMapTranslator::removeEntry(const State& state, unsigned entry)
{
    StringListData data;
    std::vector<Piece> pieces;
    if (!isMap(state, data) || entry >= static_cast<unsigned>(data.count / 2) || !piecesOf(state, data, pieces))
        return State();
    pieces.erase(pieces.begin() + 2 * entry, pieces.begin() + 2 * entry + 2);
    State updated = rebuild(state, data, pieces);
    if (!updated.isEmpty())
        put(updated.mutableData(), StringListData::kCurrentIndexOffset, std::int32_t(0));
    return updated;
}

int StringMapTranslator::stringLengthAtIndex(const State& state, unsigned index)
{
    const char* text = nullptr;
    int length = 0;
    if (index > static_cast<unsigned>(INT_MAX)
        || !StringListTranslatorUtils::entryBytes(state, static_cast<int>(index), text, length))
        return -1;
    return length;
}

bool StringMapTranslator::stateTypeAccepted(const State& state) const
{
    return state.type() == kStateType;
}

int StringMapTranslator::numStrings(const State& state) const
{
    StringListData data;
    return isMap(state, data) ? data.count / 2 : 0;
}

int StringMapTranslator::numStrings() const
{
    return numStrings(propertyState());
}

int StringMapTranslator::numEntries() const
{
    return numStrings();
}

bool StringMapTranslator::readMap(State& state, StringListData& data) const
{
    state = propertyState();
    if (isMap(state, data))
        return true;
    logTranslatorWrongType(kKind);
    return false;
}

int StringMapTranslator::maxEntries() const
{
    const State state = propertyState();
    if (state.isEmpty())
        return -1;
    StringListData data;
    std::int32_t maximum = -1;
    if (!isMap(state, data) || !state.read(kMaxEntriesOffset, maximum)) {
        logTranslatorWrongType(kKind);
        return -1;
    }
    return maximum;
}

QString StringMapTranslator::stringOf(const State& state, unsigned index)
{
    StringListData data;
    if (!isMap(state, data) || index >= static_cast<unsigned>(data.count))
        return QString();
    return StringListTranslatorUtils::entryText(state, static_cast<int>(index));
}

QString StringMapTranslator::key(uint entry) const
{
    return entry <= static_cast<uint>(INT_MAX / 2) ? stringOf(propertyState(), 2 * entry) : QString();
}

QString StringMapTranslator::valueString(uint entry) const
{
    return entry <= static_cast<uint>(INT_MAX / 2 - 1) ? stringOf(propertyState(), 2 * entry + 1) : QString();
}

QString StringMapTranslator::currentKey() const
{
    const int current = StringListTranslatorUtils::currentIndexFromState(propertyState());
    return current >= 0 ? key(static_cast<uint>(current)) : QString();
}

QString StringMapTranslator::currentValue() const
{
    const int current = StringListTranslatorUtils::currentIndexFromState(propertyState());
    return current >= 0 ? valueString(static_cast<uint>(current)) : QString();
}

QString StringMapTranslator::string()
{
    return numStrings() > 0 ? currentKey() : QString();
}

State StringMapTranslator::setStringAtIndex(const QByteArray& text, unsigned index) const
{
    return setStringAtIndex(propertyState(), text, index);
}

void StringMapTranslator::addEntry()
{
    State state;
    StringListData data;
    if (!readMap(state, data))
        return;
    const int maximum = maxEntries();
    if (maximum == -1 || data.count / 2 != maximum)
        sendStateModify(State(kAddEntryModifyType, 0));
}

void StringMapTranslator::sendEntryText(std::int32_t type, unsigned entry, const QString& text)
{
    State state;
    StringListData data;
    if (!readMap(state, data) || entry >= static_cast<unsigned>(data.count / 2))
        return;
    const QByteArray bytes = text.toUtf8();
    State modification(type, 4 + bytes.size());
    put(modification.mutableData(), 0, static_cast<std::int32_t>(entry));
    if (!bytes.isEmpty())
        std::memcpy(modification.mutableData() + 4, bytes.constData(), static_cast<size_t>(bytes.size()));
    sendStateModify(modification);
}

void StringMapTranslator::setKey(uint entry, QString label)
{
    sendEntryText(kSetKeyModifyType, entry, label);
}

void StringMapTranslator::setValueString(uint entry, QString stringState)
{
    sendEntryText(kSetValueModifyType, entry, stringState);
}

void StringMapTranslator::removeEntry(uint entry)
{
    State state;
    StringListData data;
    if (!readMap(state, data) || entry >= static_cast<unsigned>(data.count / 2))
        return;
    sendStateModify(StatePayload::pack(kRemoveEntryModifyType, static_cast<std::int32_t>(entry)));
}

State StringMapTranslator::modifyState(const State& current, const State& modification)
{
    StringListData data;
    if (!isMap(current, data))
        return current;
    State updated;
    switch (modification.type()) {
    case kAddEntryModifyType:
        updated = addEntry(current);
        break;
    case kSetKeyModifyType:
    case kSetValueModifyType: {
        std::int32_t entry = -1;
        if (!StatePayload::unpack(modification, entry) || entry < 0 || entry >= data.count / 2)
            return current;
        const QByteArray text = QByteArray::fromRawData(modification.data() + 4, modification.size() - 4);
        const unsigned index = 2 * static_cast<unsigned>(entry) + (modification.type() == kSetValueModifyType ? 1 : 0);
        updated = setStringAtIndex(current, text, index);
        break;
    }
    case kRemoveEntryModifyType: {
        std::int32_t entry = -1;
        if (!StatePayload::unpack(modification, entry) || entry < 0)
            return current;
        updated = removeEntry(current, static_cast<unsigned>(entry));
        break;
    }
    default:
        return StringListTranslator::modifyState(current, modification);
    }
    return updated.isEmpty() ? current : updated;
}

void StringMapTranslator::toJson(QJsonObject& json, State state)
{
    StringListData data;
    QJsonArray entries;
    QString selected;
    if (isMap(state, data)) {
        for (int i = 0; i < data.count / 2; ++i) {
            entries.append(QJsonObject { { QStringLiteral("key"), stringOf(state, 2 * static_cast<unsigned>(i)) },
                { QStringLiteral("value"), stringOf(state, 2 * static_cast<unsigned>(i) + 1) } });
        }
        if (data.count > 0 && data.currentIndex >= 0)
            selected = stringOf(state, 2 * static_cast<unsigned>(data.currentIndex));
    }
    json.insert(QStringLiteral("data"), entries);
    json.insert(QStringLiteral("selected"), selected);
}

void StringMapTranslator::fromJson(QJsonObject json)
{
    State state;
    StringListData data;
    if (!readMap(state, data))
        return;
    std::int32_t maximum = -1;
    state.read(kMaxEntriesOffset, maximum);
    sendStateReplace(buildMap({}, maximum));
    const QString selected = json.value(QStringLiteral("selected")).toString();
    const QJsonArray entries = json.value(QStringLiteral("data")).toArray();
    int current = -1;
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const QString key = entry.value(QStringLiteral("key")).toString();
        addEntry();
        setKey(static_cast<uint>(i), key);
        setValueString(static_cast<uint>(i), entry.value(QStringLiteral("value")).toString());
        if (key == selected)
            current = i;
    }
    if (current >= 0)
        setCurrentIdx(current);
}
