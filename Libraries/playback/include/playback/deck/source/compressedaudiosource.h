#pragma once
// The decoding side of the streaming source: one track's reader, read
// block-wise by any thread, each calling thread through a clone of its own so
// that no two threads share a decoder's position. A thread keeps its clone
// until it releases it or the source goes; a thread whose clone failed reads
// nothing from then on (logged once).
//
// Loader threads only (it locks, allocates and logs).

#include "playback/deck/source/audiosource.h"

#include "trackdata/readers/audioformatreader.h"

#include <mutex>
#include <shared_mutex>
#include <Qt>

#include <cstdint>
#include <map>
#include <memory>

class ulvoFileFactory;

class CompressedAudioSource : public AudioSource
{
public:
    // `factory` is the file registry's factory the reader was made through:
    // kept, so clones made after the registry is gone still open the file.
    explicit CompressedAudioSource(
        std::shared_ptr<ulvoAudioFormatReader> reader, std::shared_ptr<ulvoFileFactory> factory = nullptr);
    ~CompressedAudioSource() override;

    // Through the calling thread's reader: the stereo read for 2 channels, the
    // planar read otherwise. Returns the frames read: 0 without a reader,
    // after close, or for a negative start or count.
    std::int32_t readFrames(
        std::int32_t start, std::int32_t count, unsigned int channelCount, float** channels) override;
    std::int64_t totalFrames() override;
    // Every count but stereo has the planar read; stereo needs a reader that
    // delivers it (a six-channel file has none).
    bool readsChannels(unsigned int channelCount) const override;
    // Closes the model reader, then every per-thread reader; later reads get
    // nothing. Reads still running must have finished (callers join their
    // loader threads first).
    void close() override;
    // Clones the calling thread's reader now, for a thread that starts.
    void prepareThreadReader() override;
    // Closes and drops the calling thread's reader, for a thread that ends.
    void releaseThreadReader() override;

    // Refuses counts above 2147483646 with "numberOfSamples too big!".
    std::uint32_t fetchSamples(float** channels, unsigned int channelCount, std::int32_t start, std::uint32_t count);
    std::int64_t getTotalLength() { return totalFrames(); }
    bool hasStream() const { return m_reader != nullptr; }
    // 8 for an eight-channel file, 2 for every other (read as stereo).
    std::int32_t numberOfChannels() const;

    // The operations of a playable source, which this block-wise source refuses.
    [[noreturn]] void getSampleRate() const;
    [[noreturn]] void readInterpolatedSample(double, bool, std::int32_t&, unsigned int, float*);
    [[noreturn]] void prepareToPlay(double);
    [[noreturn]] void readSample(std::int32_t, bool, std::int32_t&, unsigned int, float*);

    // The calling thread's reader, cloned on its first read; null after close
    // or when the clone failed (logged on the first try only).
    std::shared_ptr<ulvoAudioFormatReader> readerForThread();

private:
    // A new reader from the model, failures logged; null for none.
    std::shared_ptr<ulvoAudioFormatReader> cloneModel() const;

    std::shared_ptr<ulvoFileFactory> m_factory;
    std::shared_ptr<ulvoAudioFormatReader> m_reader;
    std::map<Qt::HANDLE, std::shared_ptr<ulvoAudioFormatReader>> m_readers;
    // A standard mutex: the thread sanitizer sees its ordering (it does not see all of QMutex's).
    std::mutex m_readersMutex;
    bool m_closed = false; // guarded by m_readersMutex
    // Held shared while a clone is made (clones run side by side, outside
    // m_readersMutex), exclusively by close().
    std::shared_mutex m_cloneMutex;
};
