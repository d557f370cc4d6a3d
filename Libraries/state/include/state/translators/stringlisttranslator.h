#pragma once
// State type 4: an ordered list of texts with a current, a default and a
// stored index and a wrap-around flag. Choice settings and selectors use it;
// controllers see the list as a value 0..1 spread evenly over the entries.
// Not for real-time threads: its setters build texts (they allocate), and a
// list longer than State::kInlineCapacity bytes lives on the heap.
//
// Layout (native little-endian):
//   0 lastChangeType (int32) | 4 lastTakeOverType (int32) | 8 reserved (0)
//   9 editable (uint8) | 10 reserved (14) | 24 count | 28 defaultIndex
//   32 currentIndex | 36 storedIndex (int32 each) | 40 roundRobin (uint8)
//   41 reserved (3) | 44 tableOffset (int32: 48 + extension size)
//   48 extension of a derived type | tableOffset: count int32 offsets of the
//   texts from the block start | texts (UTF-8, each NUL-terminated, in order)
//
// Readers check the header, the table and every text they read against the
// block's length; a block that does not fit reads like a state of another type.
//
// Modifications: 1046 {int32 index, uint32 takeOverType, uint32 changeType}
// sets the current index (change type 0xFFFFFFFF keeps both change fields);
// 1047 {int32} sets the stored index; 1048 {uint8} sets editable.

#include "state/translators/externalcontrollertranslator.h"
#include "state/translator.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The fixed part of a string-list block.
struct StringListData {
    static constexpr std::int32_t kHeaderSize = 48;
    static constexpr std::int32_t kEditableOffset = 9;
    static constexpr std::int32_t kCountOffset = 24;
    static constexpr std::int32_t kDefaultIndexOffset = 28;
    static constexpr std::int32_t kCurrentIndexOffset = 32;
    static constexpr std::int32_t kStoredIndexOffset = 36;
    static constexpr std::int32_t kRoundRobinOffset = 40;
    static constexpr std::int32_t kTableOffsetOffset = 44;

    std::int32_t lastChangeType = 0;
    std::int32_t lastTakeOverType = 0;
    std::uint8_t editable = 1;
    std::int32_t count = 0;
    std::int32_t defaultIndex = 0;
    std::int32_t currentIndex = 0;
    std::int32_t storedIndex = 0;
    std::uint8_t roundRobin = 0;
    std::int32_t tableOffset = kHeaderSize;

    // The header of `state` when it is long enough and its entry table lies
    // inside it; false (and `out` untouched) otherwise. Texts are checked as
    // they are read.
    static bool read(const State& state, StringListData& out) noexcept;
};

namespace StringListTranslatorUtils
{

// Text of string `i` (NUL-terminated inside the block) and its length without
// the NUL; false when `i` is out of range or the text does not fit the block.
bool entryBytes(const State& state, int i, const char*& text, int& length) noexcept;
// The same with the header already read from `state` (no second header check).
bool entryBytes(const State& state, const StringListData& data, int i, const char*& text, int& length) noexcept;
// Text of string `i`, or null as for entryBytes.
const char* entry(const State& state, int i) noexcept;
// The text of string `i` decoded as UTF-8; empty as for entryBytes.
QString entryText(const State& state, int i);
// Index of the first string equal to `text`, or -1.
int string2int(const char* text, const State& state);
// The currentIndex field; -1 for a block that is too short.
int currentIndexFromState(const State& state);
// The entry that value `v` (0..1) selects among `count` entries.
int value2int(float v, int count);
// The value 0..1 of entry `index` among `count` entries.
float value2float(int index, int count);

} // namespace StringListTranslatorUtils

class StringListTranslator : public Translator, public ExternalControllerTranslator
{
    Q_OBJECT
    Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(int index READ currentIdx WRITE setCurrentIdx NOTIFY valueChanged)
    Q_PROPERTY(int defaultIndex READ defaultIndex NOTIFY valueChanged)
    Q_PROPERTY(int numEntries READ numStrings NOTIFY stringChanged)
    Q_PROPERTY(QStringList entries READ getQStringList WRITE setQStringList NOTIFY stringChanged)
    Q_PROPERTY(QStringList translatedEntries READ getTranslatedQStringList NOTIFY stringChanged)
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(QString translatedString READ getTranslatedString NOTIFY stringChanged)
    Q_PROPERTY(int unnormalized READ currentIdx WRITE setCurrentIdx NOTIFY valueChanged)
    Q_PROPERTY(bool state READ state WRITE toggle NOTIFY toggled)
public:
    static constexpr std::int32_t kStateType = 4;
    static constexpr std::int32_t kSetIndexModifyType = 1046;
    static constexpr std::int32_t kSetStoredIndexModifyType = 1047;
    static constexpr std::int32_t kSetEditableModifyType = 1048;
    // A set-index modification with this change type keeps both change fields.
    static constexpr std::uint32_t kKeepChangeType = 0xFFFFFFFFu;

    explicit StringListTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    StringListTranslator();

    // A type-4 block from `texts` (NUL-terminated, back to back). `data`, when
    // non-null, receives the block so a derived type can fill its extension.
    static State createInitialState(int currentIndex, int defaultIndex, const std::vector<char>& texts,
        int extensionSize, bool roundRobin, char** data = nullptr);
    // The same from NUL-terminated strings; null pointers are skipped.
    static State createInitialStateCStr(int currentIndex, int defaultIndex, const std::vector<const char*>& texts,
        int extensionSize, bool roundRobin, char** data = nullptr);
    static State createInitialState(int currentIndex, int defaultIndex, const QStringList& texts, int extensionSize,
        bool roundRobin, char** data = nullptr);
    // The same from UTF-8 texts, without a detour through QString.
    static State createInitialStateUtf8(int currentIndex, int defaultIndex, const std::vector<std::string>& texts,
        int extensionSize, bool roundRobin, char** data = nullptr);
    // A block as the builders above lay it out, with `text` appended or the
    // entry at `index` taken out; the rest of the header stays (the current
    // index follows its entry). Copies bytes instead of encoding every entry
    // again. The empty state when `list` is not laid out so, `index` is out of
    // range, `text` holds a NUL or the result would be too large.
    static State packedListWithAppended(const State& list, std::string_view text);
    static State packedListWithout(const State& list, int index);
    // Clears the change bookkeeping of a block about to be stored.
    static void cleanSerializedState(State* state, char* data);

    // --- readers ---
    virtual int numStrings() const;
    float value() const override;
    float defaultValue() const override;
    void storeState() override;
    void restoreState() override;
    QString getType() const override;
    QString getText() override;
    virtual QString getStringList() const;
    virtual QStringList getQStringList() const;
    virtual QStringList getTranslatedQStringList() const;
    virtual void setQStringList(const QStringList& entries);
    Q_INVOKABLE virtual void setQStringListWithIndex(const QStringList& entries, int index, int defaultIndex);
    int lastChangeType() const override;
    bool flashing() const override;
    void setFlashing(bool flashing) override;
    bool editable() const override;
    void setEditable(bool editable) override;
    float unnormalized() const override;
    void setShowSoft(bool showSoft) override;
    void setSoftValue(float value) override;
    virtual void toggle(bool on);
    virtual bool state() const;
    virtual bool stateTypeAccepted(const State& state) const;
    // The number of entries a block of this type holds.
    virtual int numStrings(const State& state) const;

    int currentIdx() const;
    int defaultIndex() const;
    void setCurrentIdx(int index);
    void setString(const QString& text);
    QString getTranslatedString();
    int indexOf(const char* text) const;
    void appendString(const QString& text);
    bool removeOneString(const QString& text);

    // --- Translator ---
    State modifyState(const State& current, const State& modification) override;
    QString string() override;
    void onStateChanged() override;

signals:
    void valueChanged();
    void stringChanged();
    void flashChanged();
    void toggled();
    void editableChanged();

public slots:
    void setValueToDefault() override;
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
    void incValue(float diff, float limit, float lowLimit, bool roundRobin, bool unNormalized = false,
        double timestamp = 0) override;
    void decValue(float diff, float limit, float highLimit, bool roundRobin, bool unNormalized = false,
        double timestamp = 0) override;
    void setValue(float value, unsigned int takeOverType = 0, unsigned int changeType = 0) override;

protected:
    // A block of `type` holding `texts`; the empty state (after a warning)
    // when it would exceed the largest state the tree carries.
    static State buildState(std::int32_t type, int currentIndex, int defaultIndex, const std::vector<QByteArray>& texts,
        int extensionSize, bool roundRobin, char** data);
    // Every string of `state`; false when one does not fit the block.
    static bool allStrings(const State& state, const StringListData& data, std::vector<QByteArray>& out);

    // The held state and its header when it is of an accepted type and fits
    // its layout; otherwise false, after logging "StringList: Wrong Type"
    // unless `quiet`.
    bool readList(State& state, StringListData& data, bool quiet = false) const;
    // The block that replaces the list by `entries`. `removedIndex` names the
    // entry that was taken out, or -1; a derived type keeps its own data.
    virtual State replacementState(const QStringList& entries, int index, int defaultIndex, int removedIndex);
    void sendSetIndex(int index, std::uint32_t takeOverType, std::uint32_t changeType);
};
