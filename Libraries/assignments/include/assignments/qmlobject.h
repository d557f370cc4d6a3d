#pragma once
// One mapping document ("<prefix>_Assignments.qml" or "<prefix>_Device.qml")
// in two forms at once: the parsed tree (the root) and the live QML objects
// made from it on a QML engine. Only the root and its direct children get
// QML components of their own (the root without its children, each child
// with its whole subtree); their entries are kept by the components' ids,
// so edits that move elements of the tree never confuse them.
//
// A failed parse leaves the root and the live objects as they were. The
// object takes no lock: its owner serialises the calls (the MIDI thread
// holds its document lock around them) and calls it on the engine's thread.

#include "assignments/serializer.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <map>

class QObject;
class QQmlComponent;
class QQmlEngine;

namespace ulvoAssignments
{
namespace Qml
{

// The path a document URL opens: the local file, ":/<path>" for a "qrc"
// URL, else empty.
QString toLocalFileOrQrc(QUrl url);

class Object
{
public:
    struct Entry {
        QSharedPointer<QQmlComponent> component;
        QPointer<QObject> object;
    };

    explicit Object(QSharedPointer<QQmlEngine> engine);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Parses `text` into the root; with `create`, makes everything live
    // (replacing earlier live objects). False, with the root unchanged on
    // a parse failure, when parsing or creating fails.
    [[nodiscard]] bool loadQml(const QString& text, bool create);
    // Reads the document at the URL (bounded in size) and loads it.
    [[nodiscard]] bool loadQml(QUrl url, bool create);
    [[nodiscard]] bool createQmlComponentsFromParser();
    Entry createQmlComponent(Serializer::Component& node, bool withChildren, QObject* parent, QString importPrefix);
    // Re-creates the live object of the root (everything) or of one direct
    // child of the root; false for any other node.
    [[nodiscard]] bool updateComponent(Serializer::Component& node);
    [[nodiscard]] bool removeRootChild(Serializer::Component& node);
    void clearComponents();
    QObject* getObject(const Serializer::Component& node) const;
    bool hasEntry(const Serializer::Component& node) const { return m_table.count(node.uid) != 0; }
    Serializer::Component& root() { return m_root; }
    const Serializer::Component& root() const { return m_root; }
    // The root or a direct child of it with that id, else null.
    Serializer::Component* topLevelComponent(std::uint64_t uid);

    bool saveQml(QString& out) const;
    // Writes through QSaveFile: false when the URL is no local file or the
    // file cannot be written completely.
    [[nodiscard]] bool saveQml(QUrl url) const;

    QQmlEngine* engine() const { return m_engine.data(); }

private:
    QSharedPointer<QQmlEngine> m_engine;
    Serializer::Component m_root;
    std::map<std::uint64_t, Entry> m_table;
    QString m_importPrefix;
};

} // namespace Qml
} // namespace ulvoAssignments
