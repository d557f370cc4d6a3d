#include "state/translators/stringlisttranslator.h"

#include "ulvo/heardsignal.h"

#include "state/statechannel.h"
#include "state/statelogging.h"
#include "state/statepayload.h"

#include "ulvo/formatting.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr const char* kKind = "StringList";

using StatePayload::get;
using StatePayload::put;

// The entry a stepping limit (a fraction of the list) stands for; a huge
// limit from a controller saturates instead of overflowing.
int limitIndex(float limit, int count)
{
    return ulvoUtils::conversion::saturatedInt(static_cast<double>(limit * static_cast<float>(count - 1) + 0.1f));
}

} // namespace

// --- StringListData --------------------------------------------------------------

bool StringListData::read(const State& state, StringListData& out) noexcept
{
    if (state.size() < kHeaderSize || !state.data())
        return false;
    const char* data = state.data();
    StringListData result;
    result.lastChangeType = get<std::int32_t>(data, 0);
    result.lastTakeOverType = get<std::int32_t>(data, 4);
    result.editable = get<std::uint8_t>(data, kEditableOffset);
    result.count = get<std::int32_t>(data, kCountOffset);
    result.defaultIndex = get<std::int32_t>(data, kDefaultIndexOffset);
    result.currentIndex = get<std::int32_t>(data, kCurrentIndexOffset);
    result.storedIndex = get<std::int32_t>(data, kStoredIndexOffset);
    result.roundRobin = get<std::uint8_t>(data, kRoundRobinOffset);
    result.tableOffset = get<std::int32_t>(data, kTableOffsetOffset);
    if (result.count < 0 || result.tableOffset < kHeaderSize
        || std::int64_t(result.tableOffset) + 4 * std::int64_t(result.count) > state.size())
        return false;
    out = result;
    return true;
}

// --- utilities -------------------------------------------------------------------

namespace StringListTranslatorUtils
{

bool entryBytes(const State& state, int i, const char*& text, int& length) noexcept
{
    StringListData data;
    return StringListData::read(state, data) && entryBytes(state, data, i, text, length);
}

bool entryBytes(const State& state, const StringListData& data, int i, const char*& text, int& length) noexcept
{
    if (i < 0 || i >= data.count)
        return false;
    const std::int32_t offset = get<std::int32_t>(state.data(), data.tableOffset + 4 * i);
    // Texts lie after the entry table and end with a NUL inside the block.
    if (offset < data.tableOffset + 4 * data.count || offset >= state.size())
        return false;
    const void* zero = std::memchr(state.data() + offset, 0, static_cast<size_t>(state.size() - offset));
    if (!zero)
        return false;
    text = state.data() + offset;
    length = static_cast<int>(static_cast<const char*>(zero) - text);
    return true;
}

const char* entry(const State& state, int i) noexcept
{
    const char* text = nullptr;
    int length = 0;
    return entryBytes(state, i, text, length) ? text : nullptr;
}

QString entryText(const State& state, int i)
{
    const char* text = nullptr;
    int length = 0;
    return entryBytes(state, i, text, length) ? QString::fromUtf8(text, length) : QString();
}

int string2int(const char* text, const State& state)
{
    StringListData data;
    if (!text || !StringListData::read(state, data))
        return -1;
    const size_t wanted = std::strlen(text);
    for (int i = 0; i < data.count; ++i) {
        const char* entryText = nullptr;
        int length = 0;
        if (entryBytes(state, i, entryText, length) && static_cast<size_t>(length) == wanted
            && std::memcmp(entryText, text, wanted) == 0)
            return i;
    }
    return -1;
}

int currentIndexFromState(const State& state)
{
    std::int32_t index = -1;
    if (state.size() < StringListData::kHeaderSize || !state.read(StringListData::kCurrentIndexOffset, index))
        return -1;
    return index;
}

int value2int(float v, int count)
{
    if (count <= 1 || std::isnan(v))
        return 0;
    return ulvoUtils::conversion::saturatedInt(static_cast<float>(count - 1) * v + 0.5f);
}

float value2float(int index, int count)
{
    if (count < 2)
        return 0.0f;
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

} // namespace StringListTranslatorUtils

using namespace StringListTranslatorUtils;

// --- construction ----------------------------------------------------------------

StringListTranslator::StringListTranslator(Property* property)
    : Translator(property)
{
}

StringListTranslator::StringListTranslator()
    : Translator()
{
}

namespace
{

// The block layout, for any sequence of byte strings.
template <class Texts>
State buildListState(std::int32_t type, int currentIndex, int defaultIndex, const Texts& texts, int extensionSize,
    bool roundRobin, char** data)
{
    const std::int64_t extension = std::max(0, extensionSize);
    const std::int64_t count = static_cast<std::int64_t>(texts.size());
    std::int64_t size = StringListData::kHeaderSize + extension + 4 * count;
    for (const auto& text : texts)
        size += static_cast<std::int64_t>(text.size()) + 1;
    if (size > StateChannel::kMaxStateSize) {
        qCWarning(log_ulvo_statemap_translator) << "StringList: a list of" << count << "entries and" << size
                                                << "bytes is larger than a state can be; not built";
        if (data)
            *data = nullptr;
        return State();
    }
    State state(type, static_cast<std::int32_t>(size));
    char* out = state.mutableData();
    std::memset(out, 0, static_cast<size_t>(StringListData::kHeaderSize + extension));
    const std::int32_t tableOffset = static_cast<std::int32_t>(StringListData::kHeaderSize + extension);
    put<std::uint8_t>(out, StringListData::kEditableOffset, 1);
    put<std::int32_t>(out, StringListData::kCountOffset, static_cast<std::int32_t>(count));
    put<std::int32_t>(out, StringListData::kDefaultIndexOffset, defaultIndex);
    put<std::int32_t>(out, StringListData::kCurrentIndexOffset, currentIndex);
    put<std::int32_t>(out, StringListData::kStoredIndexOffset, 0);
    put<std::uint8_t>(out, StringListData::kRoundRobinOffset, roundRobin ? 1 : 0);
    put<std::int32_t>(out, StringListData::kTableOffsetOffset, tableOffset);
    std::int32_t position = static_cast<std::int32_t>(tableOffset + 4 * count);
    for (size_t i = 0; i < texts.size(); ++i) {
        put<std::int32_t>(out, tableOffset + 4 * static_cast<std::int32_t>(i), position);
        const auto& text = texts[i];
        const auto length = static_cast<std::int32_t>(text.size());
        if (length > 0)
            std::memcpy(out + position, text.data(), static_cast<size_t>(length));
        out[position + length] = 0;
        position += length + 1;
    }
    if (data)
        *data = out;
    return state;
}

// The entries of a block packed as buildListState lays it out: texts back
// to back in entry order right after the offset table, each ending with a
// NUL, the last one at the end of the block. False for any other layout.
bool readPacked(const State& list, StringListData& data)
{
    if (list.type() != StringListTranslator::kStateType || !StringListData::read(list, data))
        return false;
    const char* bytes = list.data();
    std::int64_t expected = std::int64_t(data.tableOffset) + 4 * std::int64_t(data.count);
    for (std::int32_t i = 0; i < data.count; ++i) {
        const std::int32_t at = get<std::int32_t>(bytes, data.tableOffset + 4 * i);
        if (at != expected || at >= list.size())
            return false;
        const std::int32_t end
            = i + 1 < data.count ? get<std::int32_t>(bytes, data.tableOffset + 4 * (i + 1)) : list.size();
        if (end <= at || end > list.size() || bytes[end - 1] != 0)
            return false;
        expected = end;
    }
    return expected == list.size();
}

} // namespace

State StringListTranslator::buildState(std::int32_t type, int currentIndex, int defaultIndex,
    const std::vector<QByteArray>& texts, int extensionSize, bool roundRobin, char** data)
{
    return buildListState(type, currentIndex, defaultIndex, texts, extensionSize, roundRobin, data);
}

State StringListTranslator::createInitialState(
    int currentIndex, int defaultIndex, const std::vector<char>& texts, int extensionSize, bool roundRobin, char** data)
{
    std::vector<QByteArray> split;
    size_t start = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == 0) {
            split.emplace_back(texts.data() + start, static_cast<int>(i - start));
            start = i + 1;
        }
    }
    // Bytes after the last NUL still form an entry.
    if (start < texts.size())
        split.emplace_back(texts.data() + start, static_cast<int>(texts.size() - start));
    return buildState(kStateType, currentIndex, defaultIndex, split, extensionSize, roundRobin, data);
}

State StringListTranslator::createInitialStateCStr(int currentIndex, int defaultIndex,
    const std::vector<const char*>& texts, int extensionSize, bool roundRobin, char** data)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(texts.size());
    for (const char* text : texts) {
        if (text)
            bytes.emplace_back(text);
    }
    return buildState(kStateType, currentIndex, defaultIndex, bytes, extensionSize, roundRobin, data);
}

State StringListTranslator::createInitialState(
    int currentIndex, int defaultIndex, const QStringList& texts, int extensionSize, bool roundRobin, char** data)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts)
        bytes.push_back(text.toUtf8());
    return buildState(kStateType, currentIndex, defaultIndex, bytes, extensionSize, roundRobin, data);
}

State StringListTranslator::packedListWithAppended(const State& list, std::string_view text)
{
    StringListData data;
    if (text.find('\0') != std::string_view::npos || !readPacked(list, data))
        return State();
    const std::int64_t size = std::int64_t(list.size()) + 4 + std::int64_t(text.size()) + 1;
    if (size > StateChannel::kMaxStateSize)
        return State();
    const std::int32_t table = data.tableOffset;
    const std::int32_t texts = table + 4 * data.count;
    State result(kStateType, static_cast<std::int32_t>(size));
    char* out = result.mutableData();
    const char* in = list.data();
    std::memcpy(out, in, static_cast<size_t>(table));
    put<std::int32_t>(out, StringListData::kCountOffset, data.count + 1);
    // The table grows by one entry, which moves every text four bytes on.
    for (std::int32_t i = 0; i < data.count; ++i)
        put<std::int32_t>(out, table + 4 * i, get<std::int32_t>(in, table + 4 * i) + 4);
    put<std::int32_t>(out, table + 4 * data.count, list.size() + 4);
    std::memcpy(out + texts + 4, in + texts, static_cast<size_t>(list.size() - texts));
    if (!text.empty())
        std::memcpy(out + list.size() + 4, text.data(), text.size());
    out[size - 1] = 0;
    return result;
}

State StringListTranslator::packedListWithout(const State& list, int index)
{
    StringListData data;
    if (!readPacked(list, data) || index < 0 || index >= data.count)
        return State();
    const char* in = list.data();
    const std::int32_t table = data.tableOffset;
    const std::int32_t texts = table + 4 * data.count;
    const std::int32_t at = get<std::int32_t>(in, table + 4 * index);
    const std::int32_t end = index + 1 < data.count ? get<std::int32_t>(in, table + 4 * (index + 1)) : list.size();
    const std::int32_t gone = end - at;
    State result(kStateType, list.size() - 4 - gone);
    char* out = result.mutableData();
    std::memcpy(out, in, static_cast<size_t>(table));
    put<std::int32_t>(out, StringListData::kCountOffset, data.count - 1);
    if (index < data.currentIndex)
        put<std::int32_t>(out, StringListData::kCurrentIndexOffset, data.currentIndex - 1);
    for (std::int32_t i = 0; i < data.count; ++i) {
        if (i == index)
            continue;
        const std::int32_t offset = get<std::int32_t>(in, table + 4 * i);
        put<std::int32_t>(out, table + 4 * (i < index ? i : i - 1), offset - 4 - (i > index ? gone : 0));
    }
    std::memcpy(out + texts - 4, in + texts, static_cast<size_t>(at - texts));
    std::memcpy(out + at - 4, in + end, static_cast<size_t>(list.size() - end));
    return result;
}

State StringListTranslator::createInitialStateUtf8(int currentIndex, int defaultIndex,
    const std::vector<std::string>& texts, int extensionSize, bool roundRobin, char** data)
{
    return buildListState(kStateType, currentIndex, defaultIndex, texts, extensionSize, roundRobin, data);
}

void StringListTranslator::cleanSerializedState(State* state, char* data)
{
    if (!state || !data || state->size() < 8)
        return;
    put<std::int32_t>(data, 0, 0);
    put<std::int32_t>(data, 4, 0);
}

bool StringListTranslator::allStrings(const State& state, const StringListData& data, std::vector<QByteArray>& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(data.count));
    for (int i = 0; i < data.count; ++i) {
        const char* text = nullptr;
        int length = 0;
        if (!entryBytes(state, data, i, text, length))
            return false;
        out.emplace_back(text, length);
    }
    return true;
}

// --- helpers ---------------------------------------------------------------------

bool StringListTranslator::stateTypeAccepted(const State& state) const
{
    return state.type() == kStateType;
}

int StringListTranslator::numStrings(const State& state) const
{
    StringListData data;
    return StringListData::read(state, data) ? data.count : 0;
}

bool StringListTranslator::readList(State& state, StringListData& data, bool quiet) const
{
    state = propertyState();
    if (stateTypeAccepted(state) && StringListData::read(state, data))
        return true;
    if (!quiet)
        logTranslatorWrongType(kKind);
    return false;
}

void StringListTranslator::sendSetIndex(int index, std::uint32_t takeOverType, std::uint32_t changeType)
{
    sendStateModify(StatePayload::pack(kSetIndexModifyType, std::int32_t(index), takeOverType, changeType));
}

// --- readers ---------------------------------------------------------------------

int StringListTranslator::numStrings() const
{
    State state;
    StringListData data;
    return readList(state, data, true) ? numStrings(state) : 0;
}

float StringListTranslator::value() const
{
    State state;
    StringListData data;
    return readList(state, data) ? value2float(data.currentIndex, numStrings(state)) : 0.0f;
}

float StringListTranslator::defaultValue() const
{
    State state;
    StringListData data;
    return readList(state, data) ? value2float(data.defaultIndex, numStrings(state)) : 0.0f;
}

int StringListTranslator::currentIdx() const
{
    State state;
    StringListData data;
    return readList(state, data) ? data.currentIndex : -1;
}

int StringListTranslator::defaultIndex() const
{
    State state;
    StringListData data;
    return readList(state, data) ? data.defaultIndex : -1;
}

bool StringListTranslator::state() const
{
    State state;
    StringListData data;
    return readList(state, data) && data.currentIndex != 0;
}

float StringListTranslator::unnormalized() const
{
    State state;
    StringListData data;
    return readList(state, data) ? static_cast<float>(data.currentIndex) : 0.0f;
}

int StringListTranslator::lastChangeType() const
{
    State state;
    StringListData data;
    return readList(state, data) ? data.lastChangeType : 0;
}

bool StringListTranslator::editable() const
{
    State state;
    StringListData data;
    return readList(state, data) ? data.editable != 0 : true;
}

bool StringListTranslator::flashing() const
{
    // A list never flashes.
    return false;
}

QString StringListTranslator::string()
{
    State state;
    StringListData data;
    if (!readList(state, data, true))
        return QString();
    return entryText(state, data.currentIndex);
}

QString StringListTranslator::getText()
{
    return string();
}

QString StringListTranslator::getType() const
{
    return QStringLiteral("DiscreteValue");
}

QStringList StringListTranslator::getQStringList() const
{
    State state;
    StringListData data;
    std::vector<QByteArray> strings;
    if (!readList(state, data))
        return {};
    if (!allStrings(state, data, strings)) {
        logTranslatorWrongType(kKind);
        return {};
    }
    QStringList list;
    list.reserve(static_cast<int>(strings.size()));
    for (const QByteArray& text : strings)
        list.append(QString::fromUtf8(text));
    return list;
}

QString StringListTranslator::getStringList() const
{
    // Commas inside entries are not escaped.
    return getQStringList().join(QLatin1Char(','));
}

QStringList StringListTranslator::getTranslatedQStringList() const
{
    QStringList list = getQStringList();
    for (QString& text : list)
        text = QCoreApplication::translate("PropertyValue", text.toUtf8().constData());
    return list;
}

QString StringListTranslator::getTranslatedString()
{
    return QCoreApplication::translate("StateTranslator", string().toUtf8().constData());
}

int StringListTranslator::indexOf(const char* text) const
{
    State state;
    StringListData data;
    if (!readList(state, data))
        return 0;
    return string2int(text, state);
}

// --- writers ---------------------------------------------------------------------

void StringListTranslator::setValue(float value, unsigned int takeOverType, unsigned int changeType)
{
    State state;
    StringListData data;
    if (!readList(state, data) || !acceptFiniteValue(this, value))
        return;
    const float clamped = std::min(1.0f, std::max(0.0f, value));
    sendSetIndex(value2int(clamped, numStrings(state)), takeOverType, changeType);
}

void StringListTranslator::setCurrentIdx(int index)
{
    State state;
    StringListData data;
    if (!readList(state, data))
        return;
    if (index >= 0 && index < numStrings(state))
        sendSetIndex(index, 0, kKeepChangeType);
}

void StringListTranslator::setString(const QString& text)
{
    State state;
    StringListData data;
    if (!readList(state, data))
        return;
    const int index = string2int(text.toUtf8().constData(), state);
    if (index >= 0)
        setCurrentIdx(index);
}

void StringListTranslator::setValueToDefault()
{
    State state;
    StringListData data;
    if (readList(state, data))
        sendSetIndex(data.defaultIndex, 0, 3);
}

void StringListTranslator::storeState()
{
    State state;
    StringListData data;
    if (readList(state, data))
        sendStateModify(StatePayload::pack(kSetStoredIndexModifyType, data.currentIndex));
}

void StringListTranslator::restoreState()
{
    State state;
    StringListData data;
    if (readList(state, data))
        sendSetIndex(data.storedIndex, 0, kKeepChangeType);
}

void StringListTranslator::setEditable(bool editable)
{
    sendStateModify(StatePayload::pack(kSetEditableModifyType, std::uint8_t(editable ? 1 : 0)));
}

void StringListTranslator::toggle(bool on)
{
    setValue(on ? 1.0f : 0.0f, 0, 0);
}

void StringListTranslator::setFlashing(bool) { }

void StringListTranslator::setShowSoft(bool) { }

void StringListTranslator::setSoftValue(float) { }

void StringListTranslator::incValue(float, float limit, float lowLimit, bool roundRobin, bool, double)
{
    State state;
    StringListData data;
    if (!readList(state, data) || !acceptFiniteValue(this, limit) || !acceptFiniteValue(this, lowLimit))
        return;
    const int n = numStrings(state);
    const int top = limitIndex(limit, n);
    int index = top;
    if (data.currentIndex < top)
        index = data.currentIndex + 1;
    else if (roundRobin && data.roundRobin != 0)
        index = limitIndex(lowLimit, n);
    sendSetIndex(value2int(value2float(index, n), n), 0, 1);
}

void StringListTranslator::decValue(float, float limit, float highLimit, bool roundRobin, bool, double)
{
    State state;
    StringListData data;
    if (!readList(state, data) || !acceptFiniteValue(this, limit) || !acceptFiniteValue(this, highLimit))
        return;
    const int n = numStrings(state);
    const int bottom = limitIndex(limit, n);
    int index = bottom;
    if (data.currentIndex > bottom)
        index = data.currentIndex - 1;
    else if (roundRobin && data.roundRobin != 0)
        index = limitIndex(highLimit, n);
    sendSetIndex(value2int(value2float(index, n), n), 0, 2);
}

State StringListTranslator::replacementState(const QStringList& entries, int index, int defaultIndex, int)
{
    return createInitialState(index, defaultIndex, entries, 0, true);
}

void StringListTranslator::setQStringList(const QStringList& entries)
{
    setQStringListWithIndex(entries, 0, 0);
}

void StringListTranslator::setQStringListWithIndex(const QStringList& entries, int index, int defaultIndex)
{
    const State replacement = replacementState(entries, index, defaultIndex, -1);
    if (!replacement.isEmpty())
        sendStateReplace(replacement);
}

void StringListTranslator::appendString(const QString& text)
{
    State state;
    StringListData data;
    QStringList entries = getQStringList();
    const bool known = readList(state, data, true);
    entries.append(text);
    const State replacement
        = replacementState(entries, known ? data.currentIndex : 0, known ? data.defaultIndex : 0, -1);
    if (!replacement.isEmpty())
        sendStateReplace(replacement);
}

bool StringListTranslator::removeOneString(const QString& text)
{
    State state;
    StringListData data;
    QStringList entries = getQStringList();
    const int removed = entries.indexOf(text);
    if (removed < 0)
        return false;
    const bool known = readList(state, data, true);
    entries.removeAt(removed);
    int current = known ? data.currentIndex : 0;
    if (removed < current)
        --current;
    const State replacement = replacementState(entries, current, known ? data.defaultIndex : 0, removed);
    if (!replacement.isEmpty())
        sendStateReplace(replacement);
    return true;
}

// --- Translator ------------------------------------------------------------------

State StringListTranslator::modifyState(const State& current, const State& modification)
{
    StringListData data;
    if (!stateTypeAccepted(current) || !StringListData::read(current, data))
        return current;
    State updated;
    switch (modification.type()) {
    case kSetIndexModifyType: {
        std::int32_t index = 0;
        std::uint32_t takeOverType = 0;
        std::uint32_t changeType = 0;
        if (!StatePayload::unpack(modification, index, takeOverType, changeType))
            return current;
        updated = current.deepCopy();
        put(updated.mutableData(), StringListData::kCurrentIndexOffset, index);
        if (changeType != kKeepChangeType) {
            put(updated.mutableData(), 4, takeOverType);
            put(updated.mutableData(), 0, changeType);
        }
        return updated;
    }
    case kSetStoredIndexModifyType: {
        std::int32_t index = 0;
        if (!StatePayload::unpack(modification, index))
            return current;
        updated = current.deepCopy();
        put(updated.mutableData(), StringListData::kStoredIndexOffset, index);
        return updated;
    }
    case kSetEditableModifyType: {
        std::uint8_t editable = 0;
        if (!StatePayload::unpack(modification, editable))
            return current;
        updated = current.deepCopy();
        put(updated.mutableData(), StringListData::kEditableOffset, editable);
        return updated;
    }
    default:
        return current;
    }
}

void StringListTranslator::onStateChanged()
{
    ulvo::emitEachHeard<&StringListTranslator::valueChanged, &StringListTranslator::toggled,
        &StringListTranslator::stringChanged, &StringListTranslator::flashChanged,
        &StringListTranslator::editableChanged>(*this);
    Translator::onStateChanged();
}

void StringListTranslator::toJson(QJsonObject& json, State state)
{
    StringListData data;
    const bool readable = stateTypeAccepted(state) && StringListData::read(state, data);
    json.insert(QStringLiteral("string"), readable ? entryText(state, data.currentIndex) : QString());
}

void StringListTranslator::fromJson(QJsonObject json)
{
    const QString text = json.value(QStringLiteral("string")).toString();
    if (text != string())
        setString(text);
}
