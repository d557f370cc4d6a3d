#include "state/translators/selectablestringlisttranslator.h"

#include "state/statepayload.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

namespace
{

constexpr const char* kKind = "SelectableStringList";

} // namespace

struct SelectableStringListTranslator::Selection {
    StringListData list;
    bool canBeEmpty = false;
    std::int32_t bitmapOffset = kBitmapOffset;
    int bitmapBytes = 0;
    // Indexes of the set bits below the entry count, ascending.
    QList<int> indexes;
};

SelectableStringListTranslator::SelectableStringListTranslator(Property* property)
    : StringListTranslator(property)
{
}

SelectableStringListTranslator::SelectableStringListTranslator()
    : StringListTranslator()
{
}

State SelectableStringListTranslator::createInitialState(int currentIndex, int defaultIndex,
    const QList<int>& selection, const QStringList& entries, bool selectionCanBeEmpty)
{
    const int count = entries.size();
    const int bitmapBytes = bitmapSize(count);
    char* data = nullptr;
    State built
        = StringListTranslator::createInitialState(currentIndex, defaultIndex, entries, 8 + bitmapBytes, true, &data);
    if (!data)
        return State();
    // The same bytes under the selectable type.
    State state(kStateType, data, built.size());
    char* out = state.mutableData();
    out[kCanBeEmptyOffset] = selectionCanBeEmpty ? 1 : 0;
    const std::int32_t bitmapOffset = kBitmapOffset;
    std::memcpy(out + kBitmapOffsetOffset, &bitmapOffset, 4);
    bool any = false;
    for (int index : selection) {
        if (index < 0 || index >= count)
            continue;
        out[kBitmapOffset + index / 8] = static_cast<char>(out[kBitmapOffset + index / 8] | (1 << (index % 8)));
        any = true;
    }
    if (count > 0 && !selectionCanBeEmpty && !any)
        out[kBitmapOffset] = static_cast<char>(out[kBitmapOffset] | 1);
    return state;
}

void SelectableStringListTranslator::cleanSerializedState(State* state, char* data)
{
    StringListTranslator::cleanSerializedState(state, data);
}

bool SelectableStringListTranslator::readSelection(const State& state, Selection& out)
{
    Selection result;
    if (state.type() != kStateType || !StringListData::read(state, result.list))
        return false;
    std::uint8_t canBeEmpty = 0;
    if (!state.read(kCanBeEmptyOffset, canBeEmpty) || !state.read(kBitmapOffsetOffset, result.bitmapOffset))
        return false;
    result.canBeEmpty = canBeEmpty != 0;
    result.bitmapBytes = bitmapSize(result.list.count);
    // The bitmap lies in the extension, before the entry table.
    if (result.bitmapOffset < kBitmapOffset
        || std::int64_t(result.bitmapOffset) + result.bitmapBytes > result.list.tableOffset)
        return false;
    const auto* bitmap = reinterpret_cast<const unsigned char*>(state.data() + result.bitmapOffset);
    for (int i = 0; i < result.list.count; ++i) {
        if (bitmap[i / 8] & (1u << (i % 8)))
            result.indexes.append(i);
    }
    out = std::move(result);
    return true;
}

bool SelectableStringListTranslator::stateTypeAccepted(const State& state) const
{
    return state.type() == kStateType;
}

QList<int> SelectableStringListTranslator::selection() const
{
    Selection selection;
    if (!readSelection(propertyState(), selection)) {
        logTranslatorWrongType(kKind);
        return {};
    }
    return selection.indexes;
}

QStringList SelectableStringListTranslator::selectedEntries() const
{
    const State state = propertyState();
    Selection selection;
    if (!readSelection(state, selection)) {
        logTranslatorWrongType(kKind);
        return {};
    }
    QStringList texts;
    for (int index : selection.indexes)
        texts.append(StringListTranslatorUtils::entryText(state, index));
    return texts;
}

bool SelectableStringListTranslator::selectionCanBeEmpty() const
{
    Selection selection;
    if (!readSelection(propertyState(), selection)) {
        logTranslatorWrongType(kKind);
        return false;
    }
    return selection.canBeEmpty;
}

void SelectableStringListTranslator::setSelection(QList<int> indexes)
{
    Selection selection;
    if (!readSelection(propertyState(), selection)) {
        logTranslatorWrongType(kKind);
        return;
    }
    const int count = selection.list.count;
    QByteArray bitmap(bitmapSize(count), '\0');
    bool any = false;
    for (int index : indexes) {
        if (index < 0 || index >= count)
            continue;
        bitmap[index / 8] = static_cast<char>(bitmap[index / 8] | (1 << (index % 8)));
        any = true;
    }
    // An empty selection (also one of indexes that are no entries) needs the flag.
    if (!any && !selection.canBeEmpty)
        return;
    sendStateModify(State(kSetSelectionModifyType, bitmap.constData(), bitmap.size()));
}

void SelectableStringListTranslator::setSelectionCanBeEmpty(bool canBeEmpty)
{
    Selection selection;
    if (!readSelection(propertyState(), selection)) {
        logTranslatorWrongType(kKind);
        return;
    }
    if (selection.canBeEmpty != canBeEmpty)
        sendStateModify(StatePayload::pack(kSetSelectionCanBeEmptyModifyType, std::uint8_t(canBeEmpty ? 1 : 0)));
}

State SelectableStringListTranslator::modifyState(const State& current, const State& modification)
{
    Selection selection;
    if (!readSelection(current, selection))
        return current;
    switch (modification.type()) {
    case kSetSelectionModifyType: {
        State updated = current.deepCopy();
        const int length = std::min(selection.bitmapBytes, modification.size());
        if (length > 0)
            std::memcpy(
                updated.mutableData() + selection.bitmapOffset, modification.data(), static_cast<size_t>(length));
        return updated;
    }
    case kSetSelectionCanBeEmptyModifyType: {
        std::uint8_t canBeEmpty = 0;
        if (!StatePayload::unpack(modification, canBeEmpty))
            return current;
        State updated = current.deepCopy();
        updated.mutableData()[kCanBeEmptyOffset] = static_cast<char>(canBeEmpty);
        return updated;
    }
    default:
        return StringListTranslator::modifyState(current, modification);
    }
}

State SelectableStringListTranslator::replacementState(
    const QStringList& entries, int index, int defaultIndex, int removedIndex)
{
    Selection selection;
    if (!readSelection(propertyState(), selection))
        return StringListTranslator::replacementState(entries, index, defaultIndex, removedIndex);
    // The selected entries follow their removed neighbour; indexes past the new end go.
    QList<int> kept;
    for (int selected : selection.indexes) {
        if (selected == removedIndex)
            continue;
        const int moved = removedIndex >= 0 && selected > removedIndex ? selected - 1 : selected;
        if (moved < entries.size())
            kept.append(moved);
    }
    return createInitialState(index, defaultIndex, kept, entries, selection.canBeEmpty);
}

void SelectableStringListTranslator::onStateChanged()
{
    emit selectionChanged();
    StringListTranslator::onStateChanged();
}

void SelectableStringListTranslator::toJson(QJsonObject& json, State state)
{
    StringListTranslator::toJson(json, state);
    Selection selection;
    QJsonArray indexes;
    if (readSelection(state, selection)) {
        for (int index : selection.indexes)
            indexes.append(index);
    }
    json.insert(QStringLiteral("selection"), indexes);
}

void SelectableStringListTranslator::fromJson(QJsonObject json)
{
    StringListTranslator::fromJson(json);
    const QJsonValue value = json.value(QStringLiteral("selection"));
    if (!value.isArray())
        return;
    QList<int> indexes;
    for (const QJsonValue& index : value.toArray()) {
        if (index.isDouble())
            indexes.append(index.toInt(-1));
    }
    setSelection(indexes);
}
