#include "ulvosvgcache.h"

#include "ulvodistancefield.h"
#include "ulvosvgdescriptor.h"
#include "ulvosvglogging.h"
#include "ulvosvgpathcodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <map>

namespace
{

const QString kDescriptor = QStringLiteral("cache.dscr");
const QSize kAtlasImageSize(ulvoSvgCache::kAtlasSize / 4, ulvoSvgCache::kAtlasSize);

// The descriptor's bytes, or nothing when it cannot be read.
std::optional<QByteArray> readDescriptor(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCInfo(log_ulvo_svg).nospace()
            << "Couldn't open cache descriptor for reading, probably this is the first run (path: " << fileName << ")";
        return std::nullopt;
    }
    if (file.size() > svgdescriptor::kMaxBytes) {
        qCWarning(log_ulvo_svg) << "Cache descriptor" << fileName << "is larger than" << svgdescriptor::kMaxBytes
                                << "bytes; not read";
        return std::nullopt;
    }
    return file.read(svgdescriptor::kMaxBytes);
}

// An atlas image of exactly the size the cache writes, checked before decoding.
QImage readAtlasImage(const QString& fileName)
{
    QImageReader reader(fileName, "png");
    if (reader.size() != kAtlasImageSize)
        return {};
    QImage image = reader.read();
    if (image.size() != kAtlasImageSize)
        return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

size_t ulvoSvgCache::PathHash::operator()(const QPainterPath& path) const
{
    return svgpath::hash(path, 0);
}

ulvoSvgCache::ulvoSvgCache()
{
    setObjectName(QStringLiteral("ulvoSvgCache"));
    // Used by the render thread and destroyed where its last reference goes
    // (the "Garbage" thread): it belongs to no thread.
    moveToThread(nullptr);
    m_shippedFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/solvane/SvgCache");
}

ulvoSvgCache::~ulvoSvgCache()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    writeLocked();
}

void ulvoSvgCache::setCacheFolder(const QString& folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cacheFolder = folder;
    m_loadPending = true;
}

QString ulvoSvgCache::cacheFolder() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_cacheFolder;
}

void ulvoSvgCache::setShippedFolder(const QString& folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_shippedFolder = folder;
}

int ulvoSvgCache::textureCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

QImage ulvoSvgCache::createDistanceFieldFor(const QPainterPath& path)
{
    qCWarning(log_ulvo_svg) << "Creating texture for" << svgpath::hash(path, svgpath::kLogSeed);
    QElapsedTimer timer;
    timer.start();
    QImage field = distancefield::fieldFor(path);
    qCWarning(log_ulvo_svg) << "Generation took:" << timer.elapsed() << "ms";
    return field;
}

QSGTexture* ulvoSvgCache::get(const QPainterPath& path, bool keepOnDisk)
{
    // Without a GL context no texture can be made or bound: no field either.
    if (!QOpenGLContext::currentContext())
        return nullptr;
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_loadPending) {
        m_loadPending = false;
        if (!m_shippedFolder.isEmpty() && QFileInfo(m_shippedFolder).isDir())
            loadFolderLocked(QDir(m_shippedFolder));
        if (!m_cacheFolder.isEmpty())
            loadFolderLocked(QDir(m_cacheFolder));
    }
    if (const auto it = m_index.find(path); it != m_index.end()) {
        Entry& entry = m_entries[it->second];
        if (keepOnDisk && !entry.keepOnDisk) {
            entry.keepOnDisk = true;
            m_dirty = true;
        }
        return entry.texture.get();
    }
    ulvoSubTexture* texture = placeLocked(createDistanceFieldFor(path));
    if (!texture)
        return nullptr;
    texture->setFiltering(QSGTexture::Linear);
    m_index.emplace(path, m_entries.size());
    m_entries.push_back({ path, std::unique_ptr<ulvoSubTexture>(texture), keepOnDisk });
    if (keepOnDisk)
        m_dirty = true;
    return texture;
}

ulvoSubTexture* ulvoSvgCache::placeLocked(const QImage& field)
{
    if (!m_currentAtlas || !m_currentAtlas->hasSpaceFor(field.size()))
        m_currentAtlas = ulvo::refptr<ulvoTextureAtlas>(
            new ulvoTextureAtlas(QSize(kAtlasSize, kAtlasSize), ulvoTextureAtlas::Alpha));
    return m_currentAtlas->addImage(field);
}

void ulvoSvgCache::loadCache()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_loadPending = false;
    if (!m_shippedFolder.isEmpty() && QFileInfo(m_shippedFolder).isDir())
        loadFolderLocked(QDir(m_shippedFolder));
    if (!m_cacheFolder.isEmpty())
        loadFolderLocked(QDir(m_cacheFolder));
}

void ulvoSvgCache::loadFolderLocked(const QDir& folder)
{
    const QString fileName = folder.filePath(kDescriptor);
    const std::optional<QByteArray> bytes = readDescriptor(fileName);
    if (!bytes)
        return;
    std::map<QString, ulvo::refptr<ulvoTextureAtlas>> atlases;
    QSet<QString> unreadable;
    for (const svgdescriptor::Entry& entry : svgdescriptor::parse(*bytes, fileName)) {
        auto atlas = atlases.find(entry.atlasId);
        if (atlas == atlases.end()) {
            if (unreadable.contains(entry.atlasId))
                continue;
            const QString imageName = folder.filePath(entry.atlasId + QStringLiteral(".png"));
            const QImage image = readAtlasImage(imageName);
            if (image.isNull()) {
                qCWarning(log_ulvo_svg) << "Skipping cache entries of atlas" << imageName
                                        << "which is missing or not a 256 x 1024 image";
                unreadable.insert(entry.atlasId);
                continue;
            }
            atlas = atlases.emplace(entry.atlasId, ulvoTextureAtlas::fromImage(image, ulvoTextureAtlas::Alpha)).first;
        }
        if (m_index.count(entry.path))
            continue;
        m_index.emplace(entry.path, m_entries.size());
        std::unique_ptr<ulvoSubTexture> texture(atlas->second->createTextureForPosition(entry.rect));
        texture->setFiltering(QSGTexture::Linear);
        m_entries.push_back({ entry.path, std::move(texture) });
        m_dirty = true;
    }
}

void ulvoSvgCache::writeCache()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    writeLocked();
}

void ulvoSvgCache::writeLocked()
{
    if (!m_dirty)
        return;
    // An empty folder would name the current one and a relative one depends on it.
    if (m_cacheFolder.isEmpty() || QDir::isRelativePath(m_cacheFolder)) {
        qCWarning(log_ulvo_svg) << "Not writing the SVG cache into" << m_cacheFolder << "(not an absolute folder)";
        return;
    }
    m_dirty = false;
    QDir folder(m_cacheFolder);
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        qCWarning(log_ulvo_svg).nospace() << "Couldn't create cache folder (path: " << folder.absolutePath() << ")";
        return;
    }
    // The files of the previous write, removed once the new ones are in place.
    std::vector<QString> previousIds;
    if (const std::optional<QByteArray> previous = readDescriptor(folder.filePath(kDescriptor)))
        previousIds = svgdescriptor::atlasIds(*previous);
    QJsonArray textures;
    std::map<const ulvoTextureAtlas*, QString> atlasIds;
    for (const Entry& entry : m_entries) {
        if (!entry.keepOnDisk)
            continue;
        const ulvoTextureAtlas* atlas = entry.texture->atlas();
        auto id = atlasIds.find(atlas);
        if (id == atlasIds.end()) {
            const QString newId = QUuid::createUuid().toString();
            QSaveFile image(folder.filePath(newId + QStringLiteral(".png")));
            if (atlas->image().isNull() || !image.open(QIODevice::WriteOnly) || !atlas->image().save(&image, "png")
                || !image.commit()) {
                qCWarning(log_ulvo_svg) << "Couldn't write the atlas image" << image.fileName();
                m_dirty = true;
                return;
            }
            id = atlasIds.emplace(atlas, newId).first;
        }
        const QRect rect = entry.texture->rect();
        textures.append(QJsonObject {
            { QStringLiteral("atlas-id"), id->second },
            { QStringLiteral("sub-rect"),
                QJsonObject { { QStringLiteral("x"), rect.x() }, { QStringLiteral("y"), rect.y() },
                    { QStringLiteral("width"), rect.width() }, { QStringLiteral("height"), rect.height() } } },
            { QStringLiteral("hash"), QString::fromLatin1(svgpath::encode(entry.path).toBase64()) },
        });
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject root {
        { QStringLiteral("CacheDate"), QString::number(now.toMSecsSinceEpoch()) },
        { QStringLiteral("CacheDateHR"), QLocale::c().toString(now, QStringLiteral("ddd MMM d yyyy")) },
        { QStringLiteral("Textures"), textures },
    };
    QSaveFile descriptor(folder.filePath(kDescriptor));
    if (!descriptor.open(QIODevice::WriteOnly) || descriptor.write(QJsonDocument(root).toJson()) < 0
        || !descriptor.commit()) {
        qCWarning(log_ulvo_svg).nospace()
            << "Couldn't open cache descriptor for writing (path: " << descriptor.fileName() << ")";
        m_dirty = true;
        return;
    }
    for (const QString& id : previousIds)
        (void)folder.remove(id + QStringLiteral(".png"));
}
