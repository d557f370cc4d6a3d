#include "TileRenderer.h"

#include "TileColors.h"
#include "TileFill.h"

#include <QElapsedTimer>

#include <chrono>
#include <cmath>
#include <vector>

#include <sched.h>

Q_LOGGING_CATEGORY(log_waveform_tilerenderer, "ulvo.waveform.tilerenderer", QtWarningMsg)

namespace
{

// The scaled data image, read as unpremultiplied bytes in memory order.
QImage scaledData(const QImage& image, int width)
{
    return image.scaled(width, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGBA8888);
}

QVector4D bytesOf(const uchar* pixel)
{
    return QVector4D(pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f);
}

uint channel(float value, float presence)
{
    const float scaled = value * presence * 255.0f;
    return scaled > 0.0f ? (static_cast<uint>(scaled) & 0xffu) : 0u;
}

} // namespace

TileRenderer::Job::Job(QImage rmsImage, QImage transientImage, const TileSettings& settings)
    : m_rmsImage(std::move(rmsImage))
    , m_transientImage(std::move(transientImage))
    , m_settings(settings)
{
}

TileRenderer::TileRenderer()
    : ulvo::Thread(5, -1)
{
}

TileRenderer::~TileRenderer()
{
    stop();
}

void TileRenderer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_stopping = true;
    }
    m_sleep.notify_all();
    (void)stopThread(-1);
    m_stopping = false;
}

bool TileRenderer::ringEmpty() const
{
    return m_readIndex.load(std::memory_order_acquire) == m_writeIndex.load(std::memory_order_acquire);
}

std::size_t TileRenderer::waitingJobs() const
{
    const std::uint64_t write = m_writeIndex.load(std::memory_order_acquire);
    const std::uint64_t read = m_readIndex.load(std::memory_order_acquire);
    return static_cast<std::size_t>((write + kRingSize - read) % kRingSize);
}

ulvo::refptr<TileRenderer::Job> TileRenderer::addJob(
    QImage rmsImage, QImage transientImage, const TileSettings& settings)
{
    if (state() != Running || threadShouldStop() || m_stopping)
        return nullptr;
    ulvo::refptr<Job> job(new Job(std::move(rmsImage), std::move(transientImage), settings));
    const std::uint64_t write = m_writeIndex.load(std::memory_order_relaxed);
    const std::uint64_t next = (write + 1) % kRingSize;
    while (next == m_readIndex.load(std::memory_order_acquire)) {
        if (state() != Running || threadShouldStop() || m_stopping)
            return nullptr;
        sched_yield();
    }
    m_ring[write] = job;
    {
        std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_writeIndex.store(next, std::memory_order_release);
    }
    m_sleep.notify_one();
    return job;
}

bool TileRenderer::processJob(Job& job, const std::atomic<bool>* stop)
{
    const TileSettings& s = job.m_settings;
    const int width = kSupersampling * s.pixelPerTileTexture;
    const qreal heightValue = std::isfinite(s.height) && s.height > 0 ? s.height : 0.0;
    const int height = static_cast<int>(kSupersampling * heightValue);
    if (width <= 0 || height <= 0 || job.m_rmsImage.isNull() || job.m_transientImage.isNull()) {
        job.m_result = QImage();
        job.m_finished.store(1, std::memory_order_release);
        return true;
    }
    const QImage rms = scaledData(job.m_rmsImage, width);
    const QImage weights = scaledData(job.m_transientImage, width);
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    const uchar* rmsLine = rms.constScanLine(0);
    const uchar* weightLine = weights.constScanLine(0);
    const tilecolors::ColorVectors colors(s.colors);
    // A column has eight possible pixels, one per set of lit bands: worked
    // out once per column, looked up per pixel.
    std::vector<QRgb> pixels(static_cast<std::size_t>(width) * 8);
    std::vector<QVector3D> heights(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const QVector4D texel = bytesOf(rmsLine + 4 * x);
        const QVector4D weight = bytesOf(weightLine + 4 * x);
        heights[static_cast<std::size_t>(x)] = texel.toVector3D();
        for (int lit = 0; lit < 8; ++lit) {
            const QVector3D distance((lit & 1) ? 1.0f : 0.0f, (lit & 2) ? 1.0f : 0.0f, (lit & 4) ? 1.0f : 0.0f);
            const QVector4D c = tilecolors::calcColor(distance, weight, colors);
            const float presence = texel.w();
            pixels[static_cast<std::size_t>(x) * 8 + static_cast<std::size_t>(lit)] = (channel(c.w(), presence) << 24)
                | (channel(c.x(), presence) << 16) | (channel(c.y(), presence) << 8) | channel(c.z(), presence);
        }
    }
    const std::vector<float> distances = tilefill::rowDistances(height);
    const tilefill::RowFiller filler(distances, heights, pixels);
    for (int y = 0; y < height; ++y) {
        if (job.m_cancelled.load(std::memory_order_relaxed) == 1 || (stop && stop->load(std::memory_order_relaxed)))
            return false;
        const QRgb* above = y > 0 ? reinterpret_cast<const QRgb*>(out.constScanLine(y - 1)) : nullptr;
        filler.fillRow(static_cast<std::size_t>(y), reinterpret_cast<QRgb*>(out.scanLine(y)), above);
    }
    job.m_result = out.scaled(
        s.pixelPerTileTexture, static_cast<int>(heightValue), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    job.m_finished.store(1, std::memory_order_release);
    return true;
}

void TileRenderer::holdForTesting(bool held)
{
    {
        const std::lock_guard<std::mutex> lock(m_sleepMutex);
        m_held = held;
    }
    m_sleep.notify_all();
}

void TileRenderer::run()
{
    setCurrentThreadName("TileRenderer");
    while (!threadShouldStop() && !m_stopping) {
        {
            std::unique_lock<std::mutex> lock(m_sleepMutex);
            // The time-out only covers a stop asked without stop().
            m_sleep.wait_for(lock, std::chrono::milliseconds(100),
                [this] { return m_stopping || threadShouldStop() || (!ringEmpty() && !m_held); });
        }
        while (!ringEmpty() && !m_held) {
            const std::uint64_t read = m_readIndex.load(std::memory_order_relaxed);
            ulvo::refptr<Job> job = std::move(m_ring[read]);
            m_ring[read].reset();
            if (job && !job->cancelled()) {
                QElapsedTimer timer;
                timer.start();
                if (processJob(*job, &m_stopping))
                    qCDebug(log_waveform_tilerenderer) << "Tile rendered in" << timer.elapsed() << "ms";
            }
            job.reset();
            m_readIndex.store((read + 1) % kRingSize, std::memory_order_release);
            if (threadShouldStop() || m_stopping)
                return;
        }
    }
}
