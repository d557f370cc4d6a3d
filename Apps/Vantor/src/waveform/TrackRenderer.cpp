#include "waveform/TrackRenderer.h"

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/stringtranslator.h"

#include "trackdata/readers/audioformatreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QtDebug>

#include <cmath>
#include <stdexcept>

namespace
{

// How many numbered names are tried before giving up on a loop's name.
constexpr int kMaxNumberedNames = 10000;

} // namespace

TrackRenderer::TrackRenderer(
    const ulvo::refptr<StateMap>& stateMap, const ulvo::refptr<ITrackDataFactory>& trackDataFactory)
    : ClipRendererBase(stateMap)
    , m_trackDataFactory(trackDataFactory)
{
}

TrackRenderer::~TrackRenderer() = default;

void TrackRenderer::render(QString filePath, QString loopName, double loopIn, double loopOut)
{
    // One loop per renderer: a second request would orphan the running one.
    if (m_destinationTrackData && m_destinationTrackData->isRendering()) {
        qWarning() << "TrackRenderer::render() A loop is being rendered already!";
        return;
    }
    const ulvo::refptr<ITrackData> sourceTrackData
        = m_trackDataFactory ? m_trackDataFactory->getTrackData(filePath) : nullptr;
    if (!sourceTrackData) {
        qWarning() << "TrackRenderer::render() Couldn't get track data for the source file!";
        return;
    }

    std::shared_ptr<ulvoAudioFormatReader> reader;
    try {
        // Only a track that has opened its file already: the main thread
        // never opens one here.
        reader = sourceTrackData->newReader(false);
    } catch (const std::runtime_error&) {
        reader = nullptr;
    }
    if (!reader) {
        qWarning() << "TrackRenderer::render() Couldn't get reader for the source file!";
        return;
    }

    // At least one whole frame: a shorter region would leave an empty file.
    const double length = static_cast<double>(reader->numFrames());
    if (!std::isfinite(loopIn) || !std::isfinite(loopOut) || loopIn < 0.0 || loopIn >= loopOut || loopOut > length
        || loopOut - loopIn < 1.0) {
        qWarning() << "TrackRenderer::render() Invalid loop region!" << loopIn << loopOut;
        return;
    }

    const QString destination = createLoopFile(filePath, loopName);
    if (destination.isEmpty())
        return;

    const ulvo::refptr<ITrackData> destinationTrackData = m_trackDataFactory->getTrackData(destination);
    if (!destinationTrackData) {
        qWarning() << "TrackRenderer::render() Couldn't get track data for the destination file!";
        removeOwnEmptyFile(destination);
        return;
    }
    // The file was created just now, so it holds no loop yet: track data
    // that says otherwise is left over from an earlier file of that name.
    if (destinationTrackData->isRendered() || destinationTrackData->isRendering()) {
        qWarning() << "TrackRenderer::render() The destination file is still in use!" << destination;
        removeOwnEmptyFile(destination);
        return;
    }

    if (m_destinationTrackData)
        disconnect(m_destinationTrackData.get(), nullptr, this, nullptr);
    m_sourceTrackData = sourceTrackData;
    m_destinationTrackData = destinationTrackData;
    m_destinationPath = destination;
    m_clipName = loopName;

    // From here the renderer deletes itself when the job has ended.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    connectToTrackData(m_destinationTrackData);
    m_destinationTrackData->renderIntoReservedFile(std::move(reader), loopIn, loopOut);
}

void TrackRenderer::removeOwnEmptyFile(const QString& path)
{
    // Nothing was written into it yet: the empty file is ours to remove.
    const QFileInfo info(path);
    if (!info.isSymLink() && info.isFile() && info.size() == 0)
        QFile::remove(path);
}

void TrackRenderer::connectToTrackData(const ulvo::refptr<ITrackData>& trackData)
{
    connect(trackData.get(), &ITrackData::renderingStarted, this, &TrackRenderer::onRenderingStarted);
    connect(trackData.get(), &ITrackData::renderingProgress, this, &ClipRendererBase::renderingProgress);
    connect(trackData.get(), &ITrackData::renderingFinished, this, &TrackRenderer::onRenderingFinished);
    connect(trackData.get(), &ITrackData::renderingError, this, &TrackRenderer::onRenderingError);
}

void TrackRenderer::onRenderingStarted()
{
    emit renderingProgress(0.0);
}

void TrackRenderer::onRenderingFinished()
{
    emit renderingProgress(1.0);
    emit loadClip(m_destinationPath, sourceTempo());
    emit setClipName(m_clipName);
    deleteLater();
}

void TrackRenderer::onRenderingError()
{
    qWarning() << "TrackRenderer::onRenderingError() Error occured during rendering!";
    emit renderingProgress(0.0);
    emit unloadClip();
    deleteLater();
}

float TrackRenderer::sourceTempo() const
{
    if (!m_sourceTrackData)
        return 0.0f;
    // Without a beat grid the tag's tempo, or 0 when it has none.
    const ulvo::refptr<BeatGrid> grid = m_sourceTrackData->beatGrid();
    const double tempo = grid && grid->isValid() ? grid->getMeanTempoInBpm() : m_sourceTrackData->metaDataBpm();
    return std::isfinite(tempo) && tempo > 0.0 ? static_cast<float>(tempo) : 0.0f;
}

bool TrackRenderer::invalidCharacter(const char& character)
{
    switch (character) {
    case '\\':
    case '/':
    case ':':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

QString TrackRenderer::cleanedLoopName(const QString& loopName)
{
    QString cleaned = loopName;
    for (QChar& character : cleaned) {
        if (character.unicode() < 0x80 && invalidCharacter(static_cast<char>(character.unicode())))
            character = QLatin1Char('_');
    }
    return cleaned;
}

QString TrackRenderer::createLoopFile(QString filePath, QString loopName)
{
    const QMutexLocker lock(&m_fileLock);
    const QString name = cleanedLoopName(loopName);
    const QFileInfo source(filePath);
    QString folder = renderedFilesLocation();
    if (folder.isEmpty())
        folder = source.absolutePath();
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString base = source.completeBaseName();

    // Each name is taken by creating the file exclusively, so two renders at
    // once never share one file and an existing file is never written to.
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const QString stem = folder + QLatin1Char('/') + base + QLatin1Char('.') + name;
        const QString candidate = n == 0 ? stem + QStringLiteral(".wav") : stem + QStringLiteral(" (%1).wav").arg(n);
        if (QFileInfo(candidate).absolutePath() != folder) {
            qWarning() << "TrackRenderer::createLoopFile() Couldn't create name for output file!";
            return {};
        }
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return candidate;
        }
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink()) {
            qWarning() << "TrackRenderer::createLoopFile() Couldn't create output file for rendering!";
            return {};
        }
    }
    qWarning() << "TrackRenderer::createLoopFile() Couldn't create name for output file!";
    return {};
}

QString TrackRenderer::renderedFilesLocation() const
{
    const ulvo::refptr<Property> property
        = stateMap() ? stateMap()->findProperty(kRenderedLoopsLocationPath) : ulvo::refptr<Property>();
    if (!property || property->stateType() != StringTranslator::kStateType || !property->translator())
        return {};
    const QString folder = QDir::toNativeSeparators(property->translator()->string());
    if (folder.isEmpty())
        return {};
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return folder;
    return {};
}
