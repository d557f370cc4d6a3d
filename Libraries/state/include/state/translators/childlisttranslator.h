#pragma once
// State type 6: the ordered list of a node's children, each a name with an
// optional type text. State nodes list their properties (no type) and child
// nodes (with the node's type text) here; state files and dumps walk it.
//
// Layout (native little-endian): int32 count, then per entry
//   int32 nameLength | name (UTF-8, zero-terminated, nameLength bytes)
//   int32 typeLength | type (UTF-8, zero-terminated; absent when typeLength is 0)
// A state of length 0 reads as the empty list. Bytes that do not form such a
// list (a count or a length that runs past the end, a text without its zero,
// bytes left over) read like a state of another type.
//
// Modifications: 1044 adds an entry (int32 a, int32 b, a name bytes, b type
// bytes); 1045 removes the entry at an int32 index.
//
// Names are unique within a list: a list with repeated names (from a peer or
// a file) is stored with the first entry of each name only, and adding a name
// already listed changes nothing. Every walk over the tree is therefore
// linear in its size.

#include "state/property.h"
#include "state/translator.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CLTUtils
{

constexpr std::int32_t kAddChildModifyType = 1044;
constexpr std::int32_t kRemoveChildModifyType = 1045;

// One entry of a list, pointing into the bytes of the state it was read from
// (valid while that state is held).
struct Entry {
    const char* name; // zero-terminated; "" for an entry without a name field
    const char* type; // zero-terminated; "" for an entry without a type
    const char* begin; // first byte of the entry
    const char* end; // one past its last byte
};

// Reads every entry of a child-list state. False (and `out` empty) when the
// state is not of type 6 or its bytes do not form a list; a state of length 0
// is the empty list.
bool entries(const State& state, std::vector<Entry>& out);

// Given a cursor at the start of an entry and the end of the bytes, returns
// the entry's name and moves the cursor to the next entry; null (cursor
// unchanged) when the entry does not fit before `end`.
const char* next(const char*& cursor, const char* end);

// The list keeping only the first entry of each name, in order; `state`
// itself when no name repeats or when it is not a readable list.
State withoutRepeatedNames(const State& state);

// The 1044 modification that adds `name` with `type` (either may be null).
State makeAddChild(const char* name, const char* type);

// Builds a whole list at once, so a node's children can be set in one change.
class ListBuilder
{
public:
    // Appends an entry; a null type writes no type field (as makeAddChild does).
    void add(const char* name, const char* type);
    // Appends an entry read from another list, byte for byte.
    void keep(const Entry& entry);
    // Room for `bytes` of entries, so that appending them copies nothing.
    void reserve(std::size_t bytes) { m_entries.reserve(bytes); }
    int count() const { return m_count; }
    // The bytes the list takes.
    std::int64_t size() const { return 4 + static_cast<std::int64_t>(m_entries.size()); }
    // Whether the list fits in one state (StateChannel::kMaxStateSize).
    bool fits() const;
    // The list; the empty state (type -1) when it does not fit.
    State state() const;

private:
    std::string m_entries;
    int m_count = 0;
};

// The name of entry `index`; null for an empty or unreadable state or an index out of range.
const char* childAt(int index, const State& state);
// The type of entry `index` ("" when it has none); null as for childAt.
const char* childTypeAt(int index, const State& state);

} // namespace CLTUtils

class ChildListTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int numChildren READ numChildren NOTIFY numChildrenChanged)
    Q_PROPERTY(QStringList children READ children NOTIFY numChildrenChanged)
    Q_PROPERTY(int numEntries READ numChildren NOTIFY numChildrenChanged)
    Q_PROPERTY(QStringList entries READ children NOTIFY numChildrenChanged)
public:
    static constexpr int kStateType = 6;

    // Watches whole-list replacements of a child-list property and has a
    // derived class create the objects of names that appear and remove those
    // of names that disappear.
    class ChildFactory : public Property::Filter
    {
    public:
        // Installs itself as a filter on `property`. With `failWithoutState`
        // set, a creation through _createChild that yields no state fails.
        ChildFactory(Property* property, bool failWithoutState);
        ~ChildFactory() override;

        bool checkStateOperation(StateChannel::MessageType type, const State& state) override;
        // Removes the filter from the property, if it still exists.
        virtual void removeFilter();
        virtual State createChild(const char* name, const char* type) = 0;
        virtual bool removeChild(const char* name);

        // createChild, then stores its state (with announcement) in the
        // property at the list property's path followed by "/" and the name.
        bool _createChild(const char* name, const char* type);

    private:
        bool beginProcessing(const State& state);
        void endProcessing(const State& state);

        const ulvo::weakptr<Property> m_property;
        const bool m_failWithoutState;
        std::mutex m_processingLock;
        std::vector<State> m_processing;
    };

    explicit ChildListTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    ChildListTranslator();

    // The empty list.
    static State createInitialState();
    // One entry per name (the first of a repeated name), each with an empty
    // type field of 4 zero bytes.
    static State createInitialState(const QStringList& names);

    State modifyState(const State& current, const State& modification) override;
    void onStateChanged() override;

    // -1 when the held state is not a readable list.
    int numChildren();
    // Null for an index out of range (or an empty state); empty for an
    // unreadable state. The texts are copies, safe after the state changes.
    QString childAt(int index);
    QString childTypeAt(int index);
    bool hasChild(const char* name);
    QStringList children();

    // Replaces the whole list in one change. False, and nothing sent, when the
    // list does not fit in one state.
    bool setChildren(const CLTUtils::ListBuilder& list);
    // Sends the add modification (which leaves a list that has the name
    // already as it is).
    void addChild(const char* name, const char* type);
    void removeChild(int index);
    // Removes the entry of that name.
    void removeChild(const char* name);

signals:
    void numChildrenChanged();
    void childAdded(QString id);
    void childRemoved(QString id);

public slots:
    void removeChild(QString name);
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

protected:
    void normalizeState(State& state) const override;

private:
    // A state's entries, read once and kept beside its bytes (which the
    // entries point into), so that lookups, additions and removals on a long
    // list do not read the whole list again each time.
    struct ParsedList {
        State state;
        std::vector<CLTUtils::Entry> entries;
    };
    // The entries of `state`: the kept ones when it is the state kept, else
    // read (and kept); null when its bytes do not form a list.
    std::shared_ptr<const ParsedList> parsed(const State& state) const;
    void keepParsed(std::shared_ptr<const ParsedList> list) const;
    // The entries of the held state; null (logged) when it is unreadable.
    std::shared_ptr<const ParsedList> readEntries();
    // Sends the removal of the entry at `index`, named `name`, and tells of it.
    void removeEntry(int index, const QString& name);

    mutable std::mutex m_parsedLock;
    mutable std::shared_ptr<const ParsedList> m_parsed;
};
