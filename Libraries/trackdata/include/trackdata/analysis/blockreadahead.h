#pragma once
// A track's blocks of mono frames read ahead of their analysis, on a thread
// of its own: decoding the next blocks overlaps analysing this one, as the
// stages of a pipe do. The blocks are the analysis' own, in its order and
// sizes (blockSize frames each, the last one what is left of `frames`), read
// through HeardMono from the first frame on, with the calling thread's
// handling of denormal floats: the analysis sees the very samples it would
// read itself. The reading ends after the last block or after a short read
// (the end of the data, or a failure: the reader's readFailure tells which,
// and may be asked once a short block is taken). At most kBlocks blocks
// wait; the destructor stops the reading and waits for the block being
// read, so that the reader is free again.

#include "trackdata/analysis/heardmono.h"
#include "trackdata/readers/audioformatreader.h"

#include <boost/shared_array.hpp>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

class BlockReadAhead
{
public:
    static constexpr std::size_t kBlocks = 3;

    struct Block {
        boost::shared_array<float> samples;
        std::uint64_t position = 0; // the frame it starts at
        std::size_t size = 0; // the frames asked for
        std::size_t read = 0; // the frames read: fewer than size after a short read
    };

    BlockReadAhead(ulvoAudioFormatReader& reader, std::uint64_t frames, std::size_t blockSize);
    ~BlockReadAhead();
    BlockReadAhead(const BlockReadAhead&) = delete;
    BlockReadAhead& operator=(const BlockReadAhead&) = delete;

    // The next block once it is read, valid (and its samples the caller's to
    // change) until the next call; none after the last block or a short one.
    const Block* next();

private:
    void read();

    ulvoAudioFormatReader& m_reader;
    const std::uint64_t m_frames;
    const std::size_t m_blockSize;
    HeardMono m_heard;
    std::array<Block, kBlocks> m_blocks;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_readCount = 0; // blocks read
    std::uint64_t m_taken = 0; // blocks handed out; all but the last are done with
    bool m_ended = false; // no block follows those read
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread;
};
