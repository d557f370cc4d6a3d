#pragma once
// The engine's cache of distance fields: one field per distinct path, packed
// into shared atlases, kept between runs in a folder ("cache.dscr" and one
// PNG per atlas); the cache shipped with the program is read first.
// Reference-counted, so its last release hands it to the deletion service.

#include "ulvo/refcounted.h"
#include "ulvodistancefield.h"
#include "ulvotextureatlas.h"

#include <QDir>
#include <QHash>
#include <QObject>
#include <QPainterPath>
#include <QSizeF>
#include <QString>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QBrush;
class QSGNode;
class QSGTexture;
class QUrl;

class ulvoSvgCache : public QObject, public ulvo::refcounted
{
    Q_OBJECT

public:
    static constexpr int kSourceBorderSize = 128;
    static constexpr int kFieldSize = 128;
    static constexpr int kAtlasSize = 1024;
    // Side in pixels of the image a path is rendered into for its field.
    static constexpr double kSourceSize = distancefield::kSourceSize;

    ulvoSvgCache();
    ~ulvoSvgCache() override;

    // The user's cache folder; reading it waits for the first lookup.
    void setCacheFolder(const QString& folder);
    QString cacheFolder() const;
    // The read-only cache shipped with the program (default
    // "<prefix>/share/solvane/SvgCache" beside the program's folder).
    void setShippedFolder(const QString& folder);

    // The document as a new tree of scene-graph nodes (the caller's), or null
    // when it cannot be read; elements with an id go into `namedNodes`, and
    // `sourceSize` becomes the document's view-box size. Render thread only.
    QSGNode* createNodes(const QUrl& source, QHash<QString, QSGNode*>& namedNodes, QSizeF& sourceSize);

    // The field of a path, made on a miss; needs the window's GL context
    // (null without one). The cache keeps the texture; it is written to the
    // folder only when `keepOnDisk` (outlines from the document, not ones
    // changed at run time).
    QSGTexture* get(const QPainterPath& path, bool keepOnDisk = true);
    // A new 1 x 64 texture of a gradient brush (the caller's), made by the
    // window whose GL context is current; null without one.
    static QSGTexture* getGradient(const QBrush& brush);
    static QImage createDistanceFieldFor(const QPainterPath& path);

    // Reads the shipped folder, then the user's; entries already held win.
    void loadCache();
    // Writes the user's folder when something was added since the last write.
    void writeCache();

    int textureCount() const;

private:
    struct PathHash {
        size_t operator()(const QPainterPath& path) const;
    };
    struct Entry {
        QPainterPath path;
        std::unique_ptr<ulvoSubTexture> texture;
        bool keepOnDisk = true;
    };

    ulvoSubTexture* placeLocked(const QImage& field);
    void loadFolderLocked(const QDir& folder);
    void writeLocked();

    mutable std::mutex m_mutex;
    std::unordered_map<QPainterPath, size_t, PathHash> m_index;
    std::vector<Entry> m_entries;
    ulvo::refptr<ulvoTextureAtlas> m_currentAtlas;
    QString m_cacheFolder;
    QString m_shippedFolder;
    bool m_loadPending = false;
    bool m_dirty = false;
};
