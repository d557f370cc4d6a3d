#pragma once
// State type 5: a string list in which several entries can be selected. The
// list's extension holds the selection:
//   48 selectionCanBeEmpty (uint8) | 49 reserved (3) | 52 bitmapOffset (int32, 56)
//   56 bitmap of ceil(count / 8) bytes: entry i is selected when bit i % 8 of
//      byte i / 8 is set
//
// Modifications (besides those of the string list): 1053 replaces the bitmap
// (at most the shorter of both lengths); 1054 {uint8} sets selectionCanBeEmpty.
// Replacing the entries keeps the type, the flag and the selected entries
// that are still there.

#include "state/translators/stringlisttranslator.h"

#include <QList>

class SelectableStringListTranslator : public StringListTranslator
{
    Q_OBJECT
    Q_PROPERTY(QList<int> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selectedEntries READ selectedEntries NOTIFY selectionChanged)
    Q_PROPERTY(bool selectionCanBeEmpty READ selectionCanBeEmpty WRITE setSelectionCanBeEmpty NOTIFY
            selectionCanBeEmptyChanged)
public:
    static constexpr std::int32_t kStateType = 5;
    static constexpr std::int32_t kSetSelectionModifyType = 1053;
    static constexpr std::int32_t kSetSelectionCanBeEmptyModifyType = 1054;
    static constexpr std::int32_t kCanBeEmptyOffset = 48;
    static constexpr std::int32_t kBitmapOffsetOffset = 52;
    static constexpr std::int32_t kBitmapOffset = 56;

    explicit SelectableStringListTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    SelectableStringListTranslator();

    // Indexes outside the entries are not selected. When the list has entries,
    // an empty selection is not allowed and none of the given indexes is an
    // entry, entry 0 is selected.
    static State createInitialState(int currentIndex, int defaultIndex, const QList<int>& selection,
        const QStringList& entries, bool selectionCanBeEmpty);
    static void cleanSerializedState(State* state, char* data);
    // Bytes of the selection bitmap of `count` entries.
    static int bitmapSize(int count) { return count > 0 ? (count + 7) / 8 : 0; }

    QList<int> selection() const;
    void setSelection(QList<int> indexes);
    QStringList selectedEntries() const;
    bool selectionCanBeEmpty() const;
    void setSelectionCanBeEmpty(bool canBeEmpty);

    bool stateTypeAccepted(const State& state) const override;
    State modifyState(const State& current, const State& modification) override;
    void onStateChanged() override;

signals:
    void selectionChanged();
    void selectionCanBeEmptyChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

protected:
    State replacementState(const QStringList& entries, int index, int defaultIndex, int removedIndex) override;

private:
    struct Selection;
    // The selection part of a type-5 block that fits its layout.
    static bool readSelection(const State& state, Selection& out);
};
