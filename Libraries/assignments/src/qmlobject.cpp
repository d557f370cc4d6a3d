#include "assignments/qmlobject.h"

#include <QDebug>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSaveFile>

#include <set>

namespace ulvoAssignments
{
namespace Qml
{

QString toLocalFileOrQrc(QUrl url)
{
    const QString local = url.toLocalFile();
    if (!local.isEmpty())
        return local;
    if (url.scheme() == QLatin1String("qrc")) {
        QString path = url.path(QUrl::FullyDecoded);
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        return QStringLiteral(":/%1").arg(path);
    }
    return {};
}

Object::Object(QSharedPointer<QQmlEngine> engine)
    : m_engine(std::move(engine))
{
}

Object::~Object()
{
    clearComponents();
}

bool Object::loadQml(const QString& text, bool create)
{
    Serializer::QmlParser parser;
    std::string error;
    Serializer::Component parsed;
    if (!parser.parse(text.toStdString(), parsed, error)) {
        qWarning() << "p.parse failed";
        return false;
    }
    m_root = std::move(parsed);
    if (!create)
        return true;
    if (!m_table.empty())
        clearComponents();
    if (!createQmlComponentsFromParser()) {
        qWarning() << "Creating components failed";
        return false;
    }
    return true;
}

bool Object::loadQml(QUrl url, bool create)
{
    QFile file(toLocalFileOrQrc(url));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > static_cast<qint64>(Serializer::kMaxDocumentBytes)) {
        qWarning().noquote() << "Mapping document larger than" << Serializer::kMaxDocumentBytes
                             << "bytes:" << file.fileName();
        return false;
    }
    QByteArray bytes = file.read(static_cast<qint64>(Serializer::kMaxDocumentBytes) + 1);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return loadQml(QString::fromUtf8(bytes), create);
}

bool Object::createQmlComponentsFromParser()
{
    const Entry rootEntry = createQmlComponent(m_root, false, nullptr, QString());
    if (!rootEntry.component)
        return false;
    m_importPrefix.clear();
    for (const std::string& import : m_root.imports)
        m_importPrefix += QStringLiteral("import %1\n").arg(QString::fromStdString(import));
    for (Serializer::Component& child : m_root.children) {
        QObject* parent = getObject(m_root);
        if (!createQmlComponent(child, true, parent, m_importPrefix).component)
            return false;
    }
    return true;
}

Object::Entry Object::createQmlComponent(
    Serializer::Component& node, bool withChildren, QObject* parent, QString importPrefix)
{
    // The written object begins with its empty line after the imports.
    const QString text = importPrefix + QString::fromStdString(Serializer::QmlWriter::write(node, withChildren));
    auto component = QSharedPointer<QQmlComponent>::create(m_engine.data());
    component->setData(text.toUtf8(), QUrl());
    if (!component->isReady()) {
        qWarning() << "Failed loading assignment:";
        std::set<int> failingLines;
        for (const QQmlError& error : component->errors()) {
            qWarning() << "->" << error.toString();
            failingLines.insert(error.line());
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const int number = i + 1;
            if (failingLines.count(number))
                qCritical().noquote() << number << "¦" << lines[i];
            else
                qWarning().noquote() << number << "¦" << lines[i];
        }
        qWarning() << "Error:" << component->errorString();
        return {};
    }
    QQmlContext* context = parent ? qmlContext(parent) : nullptr;
    if (!context)
        context = m_engine->rootContext();
    QObject* object = component->create(context);
    if (object) {
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        auto* item = qobject_cast<QQuickItem*>(object);
        auto* parentItem = qobject_cast<QQuickItem*>(parent);
        if (item && parentItem)
            item->setParentItem(parentItem);
    }
    Entry entry { component, QPointer<QObject>(object) };
    m_table[node.uid] = entry;
    return entry;
}

bool Object::updateComponent(Serializer::Component& node)
{
    const auto found = m_table.find(node.uid);
    if (found == m_table.end())
        return false;
    if (&node == &m_root) {
        clearComponents();
        return createQmlComponentsFromParser();
    }
    if (m_root.children.indexOf(&node) < 0)
        return false;
    delete found->second.object.data();
    m_table.erase(found);
    QObject* parent = getObject(m_root);
    const Entry entry = createQmlComponent(node, true, parent, m_importPrefix);
    // A child that failed keeps an empty entry, so that a later update can make it again.
    if (!entry.component)
        m_table[node.uid] = Entry {};
    return entry.object != nullptr;
}

bool Object::removeRootChild(Serializer::Component& node)
{
    const auto found = m_table.find(node.uid);
    if (found == m_table.end() || &node == &m_root)
        return false;
    const int index = m_root.children.indexOf(&node);
    if (index < 0)
        return false;
    delete found->second.object.data();
    found->second = Entry {};
    m_root.children.erase(static_cast<std::size_t>(index));
    return true;
}

void Object::clearComponents()
{
    // Children first: they may be visual children of the root's object.
    for (auto& [uid, entry] : m_table)
        if (uid != m_root.uid)
            delete entry.object.data();
    for (auto& [uid, entry] : m_table)
        delete entry.object.data();
    m_table.clear();
}

QObject* Object::getObject(const Serializer::Component& node) const
{
    const auto found = m_table.find(node.uid);
    return found == m_table.end() ? nullptr : found->second.object.data();
}

Serializer::Component* Object::topLevelComponent(std::uint64_t uid)
{
    if (m_root.uid == uid)
        return &m_root;
    for (Serializer::Component& child : m_root.children)
        if (child.uid == uid)
            return &child;
    return nullptr;
}

bool Object::saveQml(QString& out) const
{
    out = QString::fromStdString(Serializer::QmlWriter::write(m_root, true));
    return true;
}

bool Object::saveQml(QUrl url) const
{
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString text;
    if (!saveQml(text))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace Qml
} // namespace ulvoAssignments
