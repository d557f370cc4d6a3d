#pragma once
// Reads a JSON state file (see stateserializer.h) and gives the stored values
// back to properties:
//  - attached to a state map (StateMap::setStateDeSerializer), every property
//    that registers looks itself up and takes its stored value (bulk restore);
//  - restoreNode restores an existing state node's child list and values;
//  - loadFromRootObject loads a stored subtree into the map at a given path.
// A document written by a newer version than the application's is refused.
//
// Files are hand-edited and copied between machines: only regular files are
// read, at most kMaxFileSize bytes; a node's children are read once each (the
// first of a repeated name wins) and set in one change, and a node whose
// children do not fit in one child list is not restored. Warnings of one kind
// are logged once and summed up when the reader is reset.
//
// Used on the thread that owns the map's idle side.

#include "state/files/warningtally.h"
#include "state/state.h"
#include "state/statenodeprogresshandler.h"

#include "ulvo/refcounted.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

class Property;
class StateMap;
class StateNode;
class StateTransformer;

class StateDeSerializer : public ulvo::refcounted
{
public:
    // Largest state file that is read; larger files are refused with a warning.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
    // Most bytes of property paths one load of a subtree creates: deep nodes
    // with many children would otherwise turn a small file into gigabytes of
    // paths. Nodes past it are not loaded.
    static constexpr qint64 kMaxLoadedPathBytes = 64 * 1024 * 1024;

    // A reader with no map and no document: restores nothing.
    StateDeSerializer();
    StateDeSerializer(StateMap* map, const QString& applicationVersion, bool strictVersion = false,
        StateTransformer* transformer = nullptr);
    ~StateDeSerializer() override;

    // The document's root; empty when the file cannot be read or holds no JSON object.
    QJsonObject rootFromFile(const QString& fileName);
    QJsonObject rootFromString(const QString& text);
    QJsonObject rootFromByteArray(const QByteArray& bytes);

    // Checks the version and takes the data object; false leaves the reader as it was.
    bool setupForReading(const QJsonObject& root);
    // `root` without the child `name` of the stored node at `nodePath` (names
    // below "data", split at slashes, as subsetName gives them), in its
    // children and its "childorder". When `root` is the last document parsed,
    // the result takes its place: leaving entries out adds no text, so
    // reading it needs no second look at its texts (and `root` itself is then
    // read with the full check).
    QJsonObject withoutStoredChild(const QJsonObject& root, const QString& nodePath, const QString& name);
    bool validateVersion(const QJsonObject& root);

    // Loads the stored subtree `subsetPath` (the whole data object when the
    // document has no such entry) under `targetPath`, then resets.
    bool loadFromRootObject(const QJsonObject& root, const QString& subsetPath, const QString& targetPath);
    bool loadFromFile(const QString& fileName, const QString& subsetPath, const QString& targetPath);
    bool loadFromString(const QString& text, const QString& subsetPath, const QString& targetPath);

    // Called by the map as a property registers while this reader is attached.
    virtual bool restoreOnRegistration(const QString& path, const State& state);
    // Restores an existing node's child list and listed values and, when
    // `recursive`, its child nodes; false when the document has nothing for it.
    virtual bool restoreNode(StateNode* node, bool recursive, StateNodeProgressHandler* handler, bool force);

    bool parseNode(const QJsonObject& json, const QString& path);
    bool parseState(const QJsonObject& json, const QString& basePath, const QString& path, const State& state);
    bool parseState(const QJsonObject& json, const QString& path, const State& state, bool force);
    bool deserializeState(const QJsonObject& json, const QString& path, bool force);
    QJsonObject nodeFromPath(const QJsonObject& json, const QString& path) const;
    QJsonObject nodeFromPath(const QJsonObject& json, QStringView path) const;

    // The key of the first stored path.
    QString subsetName() const;
    void setSubsetObject(const QString& path);
    int estimate(const QJsonObject& node) const;
    static bool jsonObjectIsStateNode(const QJsonValue& type);
    // Forgets the document and detaches from the map when attached.
    void reset();
    // Forgets the warnings counted so far without summing them up, so that a
    // later reset() (the destructor's included) logs nothing for them.
    void discardWarnings() noexcept { m_warnings.discard(); }

    QString fileVersion() const { return m_fileVersion; }
    QString applicationVersion() const { return m_applicationVersion; }

private:
    // A child named by a node entry's "childorder", read once.
    struct Child {
        QString name; // valid text
        QByteArray utf8;
        QJsonObject entry; // empty when "children" has none for it
        bool isNode = false; // by the entry's "type"
        QJsonValue type; // the entry's "type"
    };
    // The valid names of the node's "childorder" in order, each once (the
    // first wins); `prefix` is the path every child's path starts with.
    std::vector<Child> readChildren(const QJsonObject& node, const std::string& prefixUtf8);
    // parseNode with the node's path (ending in "/") in UTF-8.
    bool loadNode(const QJsonObject& json, const std::string& path);
    // Warns (once per kind and file) that the node's list cannot hold its children; false.
    bool refuseList(const QString& nodePath, int entries);
    // Takes `bytes` from what is left of kMaxLoadedPathBytes; false (warned) when that is spent.
    bool spendPathBytes(qint64 bytes, const QString& nodePath);
    // parseState and deserializeState for a property already looked up.
    bool restoreProperty(
        Property* property, const QJsonObject& json, const std::string& path, const State& state, bool force);
    // `type` is storedType of the entry's "type", read by the caller.
    bool deserializeProperty(
        Property* property, const QJsonObject& json, int type, const std::string& path, bool force);
    QJsonObject parseDocument(const QByteArray& bytes);
    QString sourceName() const;
    // Logs the first warning of a kind; the rest are summed up at reset().
    void warn(const char* kind, const QString& text);

    ulvo::refptr<StateMap> m_map;
    QString m_basePath;
    QString m_fileVersion;
    const QString m_applicationVersion;
    const bool m_strictVersion = false;
    StateTransformer* const m_transformer = nullptr;
    QJsonObject m_root;
    // The last document parsed, and whether its bytes could hold a lone
    // surrogate; entries of another root are always looked at.
    QJsonObject m_parsedRoot;
    bool m_parsedMayHoldInvalidText = true;
    bool m_textMayBeInvalid = true;
    QJsonObject m_current;
    QString m_subsetPath;
    QJsonObject m_data;
    QString m_source; // the file being read; empty for a text
    WarningTally m_warnings;
    qint64 m_pathBytesLeft = kMaxLoadedPathBytes;
};
