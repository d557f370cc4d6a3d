#include "trackdata/analysis/blockreadahead.h"

#include "ulvo/formatting.h"

#include <algorithm>

BlockReadAhead::BlockReadAhead(ulvoAudioFormatReader& reader, std::uint64_t frames, std::size_t blockSize)
    : m_reader(reader)
    , m_frames(frames)
    , m_blockSize(std::max<std::size_t>(blockSize, 1))
{
    for (Block& block : m_blocks)
        block.samples = boost::shared_array<float>(new float[m_blockSize]);
    m_thread = std::thread([this] { read(); });
}

BlockReadAhead::~BlockReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BlockReadAhead::read()
{
    ulvoUtils::intrinsics::denormalization::disable();
    try {
        for (std::uint64_t position = 0; position < m_frames; position += m_blockSize) {
            Block* block = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A block is free once the one handed out after it is taken.
                m_changed.wait(lock, [this] { return m_stop || m_readCount < m_taken + kBlocks - 1; });
                if (m_stop)
                    return;
                block = &m_blocks[m_readCount % kBlocks];
            }
            block->position = position;
            block->size = static_cast<std::size_t>(std::min<std::uint64_t>(m_blockSize, m_frames - position));
            block->read = m_heard.read(m_reader, block->samples.get(), static_cast<std::size_t>(position), block->size);
            const bool last = block->read < block->size || position + block->size >= m_frames;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                ++m_readCount;
                m_ended = last;
            }
            m_changed.notify_all();
            if (last)
                return;
        }
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

const BlockReadAhead::Block* BlockReadAhead::next()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_readCount > m_taken || m_ended || m_failure; });
    if (m_readCount > m_taken) {
        const Block* block = &m_blocks[m_taken % kBlocks];
        ++m_taken;
        lock.unlock();
        // The block before it is free: the reading may go on.
        m_changed.notify_all();
        return block;
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    return nullptr;
}
