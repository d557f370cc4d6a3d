#pragma once
// State type 25: an ordered list of key/value texts with a current entry and
// an optional maximum number of entries. It is a string list whose strings
// come in pairs (key at 2i, value at 2i + 1); the list's current index is the
// current entry. Extension: 48 maxEntries (int32, -1 for no maximum) | 52 reserved (4).
//
// Modifications (besides those of the string list): 1049 appends an empty
// entry; 1050 / 1051 {int32 entry, key / value bytes} set a key / value;
// 1052 {int32 entry} removes an entry and makes entry 0 current.

#include "state/translators/stringlisttranslator.h"

#include <map>
#include <string>

class StringMapTranslator : public StringListTranslator
{
    Q_OBJECT
public:
    static constexpr std::int32_t kStateType = 25;
    static constexpr std::int32_t kExtensionSize = 8;
    static constexpr std::int32_t kMaxEntriesOffset = 48;
    static constexpr std::int32_t kAddEntryModifyType = 1049;
    static constexpr std::int32_t kSetKeyModifyType = 1050;
    static constexpr std::int32_t kSetValueModifyType = 1051;
    static constexpr std::int32_t kRemoveEntryModifyType = 1052;

    explicit StringMapTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    StringMapTranslator();

    // An empty map with the given maximum (-1: none).
    static State createInitialState(int maxEntries);
    // One entry per element in key order; maxEntries 0.
    static State createInitialState(const std::map<std::string, std::string>& entries);

    // The rebuilds behind the modifications. Each gives a new block (the old
    // one is never written), or the empty state when `state` is not a map that
    // fits its layout or the index is out of range.
    static State addEntry(const State& state);
    static State setStringAtIndex(const State& state, const QByteArray& text, unsigned index);
    static State removeEntry(const State& state, unsigned entry);
    // Length in bytes (without its NUL) of string `index`; -1 when there is none.
    static int stringLengthAtIndex(const State& state, unsigned index);

    int numStrings() const override;
    int numStrings(const State& state) const override;
    int numEntries() const;
    int maxEntries() const;
    QString currentKey() const;
    QString currentValue() const;
    // The held block with string `index` replaced (nothing is sent).
    State setStringAtIndex(const QByteArray& text, unsigned index) const;

    bool stateTypeAccepted(const State& state) const override;
    State modifyState(const State& current, const State& modification) override;
    QString string() override;

public slots:
    void addEntry();
    QString key(uint entry) const;
    QString valueString(uint entry) const;
    void setKey(uint entry, QString label);
    void setValueString(uint entry, QString stringState);
    void removeEntry(uint entry);
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    // The held block when it is a map that fits its layout; logs otherwise.
    bool readMap(State& state, StringListData& data) const;
    static bool isMap(const State& state, StringListData& data);
    static QString stringOf(const State& state, unsigned index);
    void sendEntryText(std::int32_t type, unsigned entry, const QString& text);
};
