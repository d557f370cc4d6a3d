#pragma once

// Writes subtrees of a state map as a versioned JSON state file.
//
// Document: {"info": {"version": <text>}, "data": {<key>: <entry>, ...}} where
// the key of a saved path is its last element ("/Client/" -> "Client", "/" ->
// "/"). An entry is a property object ({"type": <state type>, <translator's
// members>}) or a node object ({"type": <child type text, when not empty>,
// "childorder": [names], "children": {name: entry}}).
//
// Paths given to the writer end with a slash ("/Client/").

#include "state/state.h"
#include "state/statenodeprogresshandler.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

class StateMap;

// Rewrites states on their way into or out of a file (the pad-deck sets use
// it for sample paths). Its owner keeps it alive while it is in use.
class StateTransformer
{
public:
    virtual ~StateTransformer() = default;
    virtual State transformState(QString path, State state) = 0;
};

class StateSerializer : public ulvo::refcounted
{
public:
    StateSerializer(StateMap* map, StateTransformer* transformer = nullptr);
    ~StateSerializer() override;

    // saveToString, then writeStringToFile. The old file is replaced only when
    // the whole new one was written.
    bool saveToFile(const QString& fileName, const QStringList& paths, const QString& version,
        StateNodeProgressHandler* handler = nullptr);
    // The document's text into `out`; false (and `out` unchanged) when the
    // list is empty or a path could not be written.
    bool saveToString(
        QString& out, const QStringList& paths, const QString& version, StateNodeProgressHandler* handler = nullptr);
    // Writes `text` as UTF-8 into a new file beside `fileName` that replaces
    // it on success (see RegularFile::save: a link to a regular file is
    // followed, anything else but a regular file is not replaced); false (old
    // file untouched) when refused or when writing or replacing fails.
    static bool writeStringToFile(const QString& text, const QString& fileName);
    void setupProgressHandler(StateNodeProgressHandler* handler, const QStringList& paths);

    // The entry of `path` into `json`, as a property or a node.
    virtual bool dump(QJsonObject& json, const QString& path, bool, const QString& typeText);
    // False when the map has no property at the path (without its slash).
    bool dumpProperty(QJsonObject& json, const QString& path, QString name);
    // False for a children property of another type than a child list, or a failing child.
    bool dumpNode(QJsonObject& json, const QString& path, const QString& typeText, QString name);

private:
    const ulvo::refptr<StateMap> m_map;
    StateTransformer* const m_transformer;
    StateNodeProgressHandler* m_handler = nullptr;
};

// A type member as text: a string unchanged, a number as the integer part of
// (number + 0.1), anything else empty.
QString typeToString(const QJsonValue& type);
// The same in UTF-8, as child list entries store it.
QByteArray typeToUtf8(const QJsonValue& type);
// A number type's text when it fits 64 bits: the integer part of (number +
// 0.1); nothing for other types and for numbers beyond 64 bits.
std::optional<qint64> wholeNumberType(const QJsonValue& type);
// The array's elements as texts, in order.
QStringList unorderedChildStringList(const QJsonArray& array);
// True when the object's "type" is a string.
bool isNode(const QJsonObject& object);
