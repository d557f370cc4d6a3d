#include "ulvosvgitem.h"

#include "ulvoquickroot.h"
#include "ulvosvgcache.h"
#include "ulvosvgnodeitem.h"
#include "ulvosvgnodes.h"

#include <QMatrix4x4>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QSGTransformNode>

ulvoSvgItem::ulvoSvgItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(QQuickItem::ItemHasContents);
}

ulvoSvgItem::~ulvoSvgItem() = default;

void ulvoSvgItem::setSource(const QUrl& source)
{
    if (source != m_source) {
        m_source = source;
        m_sourceChanged = true;
        m_loadFailed = false;
    }
    update();
    emit sourceChanged();
}

void ulvoSvgItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == QQuickItem::ItemSceneChange)
        findCache(value.window);
    QQuickItem::itemChange(change, value);
}

void ulvoSvgItem::findCache(QQuickWindow* window)
{
    if (!window)
        return;
    // The item's own engine first: windows made in C++ (dialogs, plain
    // QQuickWindows) have no QML context of their own.
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) {
        if (QQmlContext* context = qmlContext(window))
            engine = context->engine();
    }
    if (!engine) {
        if (auto* view = qobject_cast<QQuickView*>(window))
            engine = view->engine();
    }
    if (!engine)
        return;
    auto* root = qobject_cast<ulvoQuickRoot*>(
        engine->rootContext()->contextProperty(QStringLiteral("ulvoQuickRoot")).value<QObject*>());
    m_cache = root ? ulvo::refptr<ulvoSvgCache>(root->svgTextureCache()) : ulvo::refptr<ulvoSvgCache>();
    update();
}

QSGNode* ulvoSvgItem::rebuild(QSGNode* oldTree)
{
    delete oldTree;
    m_namedNodes.clear();
    // The children's nodes went with the old tree.
    for (QQuickItem* child : childItems())
        if (auto* nodeItem = qobject_cast<ulvoSvgNodeItem*>(child))
            nodeItem->unbind();
    m_sourceChanged = false;
    if (!m_cache || m_source.isEmpty() || m_loadFailed)
        return nullptr;
    QSizeF size = m_sourceSize;
    QSGNode* tree = m_cache->createNodes(m_source, m_namedNodes, size);
    if (!tree) {
        m_loadFailed = true;
        return nullptr;
    }
    m_sourceSize = size;
    // Both reach QML on the GUI thread; this runs on the render thread.
    QMetaObject::invokeMethod(this, &ulvoSvgItem::sourceSizeChanged, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &ulvoSvgItem::nodesChanged, Qt::QueuedConnection);
    return tree;
}

QSGNode* ulvoSvgItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    QSGNode* tree = oldNode;
    // A null old node means the scene graph dropped the tree (a new window).
    if (m_sourceChanged || !tree)
        tree = rebuild(tree);
    if (!tree)
        return nullptr;
    for (QQuickItem* child : childItems()) {
        auto* nodeItem = qobject_cast<ulvoSvgNodeItem*>(child);
        if (!nodeItem || nodeItem->nodeId().isEmpty())
            continue;
        QSGNode* node = m_namedNodes.value(nodeItem->nodeId());
        if (auto* shape = dynamic_cast<ulvoSvgNode*>(node))
            nodeItem->updateNode(shape);
        else if (node)
            nodeItem->updateNode(node);
    }
    QMatrix4x4 scale;
    if (m_sourceSize.width() > 0 && m_sourceSize.height() > 0)
        scale.scale(float(width() / m_sourceSize.width()), float(height() / m_sourceSize.height()));
    static_cast<QSGTransformNode*>(tree)->setMatrix(scale);
    updateNode(tree);
    return tree;
}

void ulvoSvgItem::updateNode(QSGNode* node)
{
    for (QSGNode* child = node->firstChild(); child; child = child->nextSibling()) {
        if (auto* path = dynamic_cast<ulvoSvgPathNode*>(child))
            path->update();
        else
            updateNode(child);
    }
}
