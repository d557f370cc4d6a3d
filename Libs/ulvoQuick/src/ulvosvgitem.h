#pragma once
// ULVOSvgItem: an SVG document drawn as scene-graph nodes made by the
// engine's SVG cache, its view box stretched over the item. Direct
// ULVOSvgNode children restyle the elements they name.

#include "ulvo/refcounted.h"

#include <QHash>
#include <QQuickItem>
#include <QSizeF>
#include <QUrl>

class QSGNode;
class ulvoSvgCache;

class ulvoSvgItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QSizeF sourceSize READ sourceSize NOTIFY sourceSizeChanged)

public:
    explicit ulvoSvgItem(QQuickItem* parent = nullptr);
    ~ulvoSvgItem() override;

    QUrl source() const { return m_source; }
    Q_INVOKABLE void setSource(const QUrl& source);
    QSizeF sourceSize() const { return m_sourceSize; }
    // The node that stands for an element id, or null (render thread).
    QSGNode* namedNode(const QString& id) const { return m_namedNodes.value(id); }

signals:
    void sourceChanged();
    void sourceSizeChanged();
    // A new node tree was built.
    void nodesChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    // Updates every path node under `node`.
    static void updateNode(QSGNode* node);

private:
    void findCache(QQuickWindow* window);
    QSGNode* rebuild(QSGNode* oldTree);

    QUrl m_source;
    ulvo::refptr<ulvoSvgCache> m_cache;
    bool m_sourceChanged = false;
    // The last document could not be read: not tried again until a new source.
    bool m_loadFailed = false;
    QHash<QString, QSGNode*> m_namedNodes;
    QSizeF m_sourceSize { -1, -1 };
};
