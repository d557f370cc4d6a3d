#pragma once
// The CPU path of the deck waveform's tiles: a worker thread of its own per
// waveform item renders full-colour tile images from a tile's two data
// images with the shader's colour rules, three times supersampled. Jobs come
// from the render thread through a single-producer, single-consumer ring of
// 1025 slots (at most 1024 waiting) and can be cancelled at any row.

#include "WaveFormRMSNode.h"

#include "ulvo/refcounted.h"
#include "ulvo/thread.h"

#include <QImage>
#include <QLoggingCategory>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(log_waveform_tilerenderer)

// What a job takes from its item when it is queued, so the worker never
// reads the item.
struct TileSettings {
    int pixelPerTileTexture = 1024;
    qreal height = 0.0;
    WaveFormRMSMaterial::WaveformColor colors;
};

class TileRenderer : public ulvo::Thread
{
public:
    class Job : public ulvo::refcounted
    {
    public:
        Job(QImage rmsImage, QImage transientImage, const TileSettings& settings);

        bool finished() const { return m_finished.load(std::memory_order_acquire) == 1; }
        bool cancelled() const { return m_cancelled.load(std::memory_order_acquire) == 1; }
        void cancel() { m_cancelled.store(1, std::memory_order_release); }
        // Valid once finished.
        const QImage& result() const { return m_result; }
        const QImage& rmsImage() const { return m_rmsImage; }
        const QImage& transientImage() const { return m_transientImage; }
        const TileSettings& settings() const { return m_settings; }

    private:
        friend class TileRenderer;

        std::atomic<int> m_finished { 0 };
        std::atomic<int> m_cancelled { 0 };
        const QImage m_rmsImage;
        const QImage m_transientImage;
        QImage m_result;
        const TileSettings m_settings;
    };

    static constexpr std::size_t kRingSize = 1025;
    static constexpr int kSupersampling = 3;

    TileRenderer();
    ~TileRenderer() override;

    // Asks the worker to stop and waits for it without limit; a job in
    // progress ends at its next row, without a result.
    void stop();

    // Render thread: queues a job and returns it; null while the worker is
    // not running. With 1024 jobs waiting it yields until one is taken.
    ulvo::refptr<Job> addJob(QImage rmsImage, QImage transientImage, const TileSettings& settings);

    // Renders one job; false when it was cancelled on the way, or `stop`
    // was set (no result).
    static bool processJob(Job& job, const std::atomic<bool>* stop = nullptr);

    std::size_t waitingJobs() const;
    // Tests: while held the worker takes no job, so queued tiles stay pending.
    void holdForTesting(bool held);

protected:
    void run() override;

private:
    bool ringEmpty() const;

    alignas(64) std::atomic<std::uint64_t> m_writeIndex { 0 };
    alignas(64) std::atomic<std::uint64_t> m_readIndex { 0 };
    std::array<ulvo::refptr<Job>, kRingSize> m_ring;
    std::mutex m_sleepMutex;
    std::condition_variable m_sleep;
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_held { false };
};
