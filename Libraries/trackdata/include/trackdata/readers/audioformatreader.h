#pragma once
// The decoded-audio interface of every audio user.
//
// Samples are 32-bit floats with full scale at -1 and 1, at the file's own
// rate. getSamples works on interleaved data (positions and counts in
// samples, the start on a frame boundary); getFrames, getFramesAsStereo and
// getFramesAsMono fill one array per channel (positions and counts in
// frames). Positions count from the first frame the reader delivers. Reads
// may come in any order; a short count (0 for none) reports the end of the
// data or trouble, reads never throw; readFailure() tells the two apart. A
// reader is used by one thread at a time: clone() gives another thread its
// own. clone() alone may be called by several threads at once on one shared
// reader (nothing else using or closing it meanwhile): it only reads the
// reader and opens a new handle on the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Why a reader stopped delivering before the end of its data: the file could
// not be read (Input: an I/O error, which may pass) or the decoder refused
// the data from some point on (Data: the same file fails the same way every
// time). A file that simply ends early (cut off) is no failure.
struct ReadFailure {
    enum class Cause { None, Input, Data };
    Cause cause = Cause::None;
    std::string reason;

    explicit operator bool() const { return cause != Cause::None; }
};

class ulvoAudioFormatReader
{
public:
    ulvoAudioFormatReader() = default;
    ulvoAudioFormatReader(const ulvoAudioFormatReader&) = delete;
    ulvoAudioFormatReader& operator=(const ulvoAudioFormatReader&) = delete;
    virtual ~ulvoAudioFormatReader();

    // Opens the file and the decoder; concrete constructors store the result.
    virtual bool initialize() = 0;
    // A new reader of the same kind over a copy of the file; none when it
    // would not be valid. Safe to call from several threads at once.
    virtual std::unique_ptr<ulvoAudioFormatReader> clone() const = 0;
    // Ends reading; the reader is not used afterwards.
    virtual void close() = 0;

    virtual std::uint32_t numChannels() const = 0;
    virtual std::uint32_t sampleRate() const = 0;
    virtual std::int32_t averageBytesPerSecond() const { return 0; }
    virtual std::int32_t blockAlign() const { return 0; }
    virtual std::int32_t blockSizeInSamples() const { return 0; }
    virtual std::int32_t bitsPerSample() const { return 0; }

    // Frames to add to cue and loop positions imported from other programs.
    virtual std::int32_t getSampleOffsetToSerato() const { return 0; }
    virtual std::int32_t getSampleOffsetToRekordbox() const { return 0; }
    virtual std::int32_t getSampleOffsetToTraktor() const { return 0; }

    virtual std::uint32_t numberOfStreams() const { return m_streamCount; }
    virtual void setStreamIndex(unsigned /*index*/) { }

    virtual std::int64_t numFrames() const = 0;
    virtual std::int64_t numSamples() const;

    virtual std::size_t getSamples(float* out, std::size_t startSample, std::size_t count) = 0;
    // `channels` arrays (0: numChannels()); channels the file lacks get
    // `count` zeros, channels beyond `channels` are dropped.
    virtual std::size_t getFrames(float** out, std::size_t startFrame, std::size_t count, unsigned channels);
    // Two arrays; mono is copied to both, other counts than 1 or 2 give 0.
    virtual std::size_t getFramesAsStereo(float** out, std::size_t startFrame, std::size_t count);
    // Whether getFramesAsStereo delivers this reader's frames at all (false:
    // every stereo read gives 0, whatever the position).
    virtual bool readsAsStereo() const { return numChannels() == 1 || numChannels() == 2; }
    // The mean of the channels.
    virtual std::size_t getFramesAsMono(float* out, std::size_t startFrame, std::size_t count);

    bool isValid() const { return m_valid; }
    // The first read that stopped short for another reason than the end of
    // the data, kept from then on (a later read of another region may still
    // deliver); none while every read delivered what the data holds.
    const ReadFailure& readFailure() const { return m_readFailure; }

protected:
    void setValid(bool valid) { m_valid = valid; }
    // Only the first failure is kept: later ones follow from it.
    void failRead(ReadFailure::Cause cause, std::string reason);
    // For a reader that starts on its data afresh (another stream).
    void clearReadFailure() { m_readFailure = ReadFailure(); }
    void setStreamCount(std::uint32_t count) { m_streamCount = count; }

private:
    // Interleaved reads of at most this many frames at a time, so the scratch
    // buffer stays small whatever the request.
    static constexpr std::size_t kScratchFrames = 16384;

    // Reads up to `count` frames interleaved into the scratch buffer, chunk
    // by chunk, handing each chunk (pointer, frames, frames done before it)
    // to `consume`; returns the frames read.
    template <typename Consume>
    std::size_t readInterleaved(std::size_t startFrame, std::size_t count, Consume&& consume);

    bool m_valid = false;
    ReadFailure m_readFailure;
    std::uint32_t m_streamCount = 1;
    std::vector<float> m_scratch;
};
