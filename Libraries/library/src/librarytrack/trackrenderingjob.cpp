#include "library/librarytrack/trackrenderingjob.h"

#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/audioformatwriter.h"
#include "trackdata/readers/fileformats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Moves `from` to `to` unless something already exists at `to`, in one step.
bool renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace rename: a hard link fails on an
    // existing target just as well.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

// An empty regular file, not a link.
bool isEmptyRegularFile(const QByteArray& path)
{
    struct stat status {
    };
    return ::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

// Moves `from` over the empty file the caller reserved at `to`. The two are
// swapped in one step and the swapped-out file checked afterwards: whatever
// else was filled or put there meanwhile (a link too) is swapped back and kept.
bool replaceReservedName(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0)
        return false;
    if (!isEmptyRegularFile(source)) {
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0)
            qWarning() << "TrackRenderingJob::render() Couldn't restore" << to;
        return false;
    }
    ::unlink(source.constData());
    return true;
}

// Puts the written file on the disk, so the name it takes next never holds a
// truncated loop after a crash.
bool syncToDisk(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// An empty file of a new name beside `destination`, for the writer to fill.
QString createTemporaryFileBeside(const QString& destination)
{
    const QFileInfo info(destination);
    QTemporaryFile file(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.wav").arg(info.completeBaseName())));
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    return file.fileName();
}

} // namespace

TrackRenderingJob::TrackRenderingJob(const std::shared_ptr<ulvoFileFormats>& fileFormats,
    std::shared_ptr<ulvoAudioFormatReader> reader, const QString& destinationPath, double start, double end)
    : TrackRenderingJob(fileFormats ? fileFormats->createAudioWriterFor(QStringLiteral(".wav")) : nullptr,
        std::move(reader), destinationPath, start, end)
{
}

TrackRenderingJob::TrackRenderingJob(std::unique_ptr<ulvoAudioFormatWriter> writer,
    std::shared_ptr<ulvoAudioFormatReader> reader, const QString& destinationPath, double start, double end)
    : m_destinationPath(destinationPath)
    , m_writer(std::move(writer))
    , m_reader(std::move(reader))
    , m_start(start)
    , m_end(end)
{
}

TrackRenderingJob::~TrackRenderingJob() = default;

bool TrackRenderingJob::isValid() const
{
    return m_reader && m_reader->numChannels() > 0 && m_writer && !m_destinationPath.isEmpty() && std::isfinite(m_start)
        && std::isfinite(m_end);
}

void TrackRenderingJob::fail(const char* warning)
{
    qWarning() << warning;
    emit renderingError();
    emit finished();
}

void TrackRenderingJob::render()
{
    if (!isValid()) {
        fail("TrackRenderingJob::render() Invalid rendering job!");
        return;
    }
    // The writer takes the length as a 32-bit option.
    const double range = std::trunc(m_end - m_start);
    const long long length = static_cast<long long>(std::clamp(range, double(INT_MIN), double(INT_MAX)));
    if (length == 0) {
        fail("TrackRenderingJob::render() Will not render loop of 0 samples!");
        return;
    }

    emit renderingStarted();

    const QString destination = QFileInfo(m_destinationPath).absoluteFilePath();
    const bool reserved = m_destinationReserved;
    if (!reserved && (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())) {
        fail("TrackRenderingJob::render() Will not write over an existing file!");
        return;
    }
    const QString temporaryPath = createTemporaryFileBeside(destination);
    if (temporaryPath.isEmpty() || !writeRange(temporaryPath, length) || !syncToDisk(temporaryPath)) {
        if (!temporaryPath.isEmpty())
            QFile::remove(temporaryPath);
        fail("TrackRenderingJob::render() Couldn't initialize writer for destination file!");
        return;
    }
    if (!(reserved ? replaceReservedName(temporaryPath, destination)
                   : renameWithoutReplacing(temporaryPath, destination))) {
        QFile::remove(temporaryPath);
        fail("TrackRenderingJob::render() Couldn't move the rendered file to its destination!");
        return;
    }
    // The new name itself lives in the folder.
    if (!syncToDisk(QFileInfo(destination).absolutePath()))
        qWarning() << "TrackRenderingJob::render() Couldn't sync the folder of" << destination;

    emit renderingFinished();
    emit finished();
}

bool TrackRenderingJob::writeRange(const QString& temporaryPath, long long length)
{
    const int channels = static_cast<int>(m_reader->numChannels());
    m_writer->setOption(ulvoAudioFormatWriter::BitsPerSample, 24);
    m_writer->setOption(ulvoAudioFormatWriter::SampleRate, static_cast<int>(m_reader->sampleRate()));
    m_writer->setOption(ulvoAudioFormatWriter::Channels, channels);
    m_writer->setOption(ulvoAudioFormatWriter::LengthInFrames, static_cast<int>(length));
    if (!m_writer->open(temporaryPath.toUtf8().toStdString()))
        return false;

    std::vector<float> buffer(static_cast<std::size_t>(channels) * kRenderChunkFrames, 0.0f);
    const long long firstFrame = static_cast<long long>(m_start);
    long long done = 0;
    for (long long remaining = length; remaining > 0;) {
        const long long chunk = std::min(remaining, kRenderChunkFrames);
        if (!readFramesAsFloat(firstFrame + done, chunk, channels, buffer)) {
            m_writer->finish();
            return false;
        }
        if (m_writer->writeSamples(buffer.data(), chunk * channels) != chunk * channels || m_writer->failed()) {
            m_writer->finish();
            return false;
        }
        emit renderingProgress(static_cast<double>(done + chunk) / static_cast<double>(length));
        done += chunk;
        remaining -= chunk;
    }
    m_writer->finish();
    return !m_writer->failed();
}

bool TrackRenderingJob::readFramesAsFloat(
    long long startFrame, long long frameCount, int channels, std::vector<float>& buffer) const
{
    if (channels <= 0 || frameCount <= 0)
        return true;
    const std::size_t width = static_cast<std::size_t>(channels);
    frameCount = std::min<long long>(frameCount, static_cast<long long>(buffer.size() / width));

    long long filled = 0;
    if (startFrame < 0) {
        // Before the first frame of the file: silence.
        filled = std::min(frameCount, -startFrame);
        std::fill_n(buffer.begin(), filled * channels, 0.0f);
        startFrame = 0;
    }
    long long count = frameCount - filled;
    if (m_reader) {
        const long long framesLeft = m_reader->numFrames() - startFrame;
        count = std::min(count, framesLeft);
        if (count > 0) {
            const std::size_t samples = m_reader->getSamples(buffer.data() + filled * channels,
                static_cast<std::size_t>(startFrame) * width, static_cast<std::size_t>(count) * width);
            filled += static_cast<long long>(std::min(samples / width, static_cast<std::size_t>(count)));
            if (filled < frameCount && m_reader->readFailure()) {
                qWarning() << "TrackRenderingJob: reading the track stopped part-way:"
                           << QString::fromStdString(m_reader->readFailure().reason);
                return false;
            }
        }
    }
    // Past the end of the file, or what the reader could not deliver.
    std::fill(buffer.begin() + filled * channels, buffer.begin() + frameCount * channels, 0.0f);
    return true;
}
