#include "ulvo/ringbuffer.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace ulvoUtils
{

class RingBufferPrivate
{
public:
    struct Block {
        QByteArray bytes;
        int capacity = 0; // a block is full when its size reaches this
    };

    explicit RingBufferPrivate(RingBuffer* owner)
        : owner(owner)
    {
    }

    // Points the read block and offset at position p (counted from the first held byte).
    void positionAt(qint64 p)
    {
        readPosition = p;
        if (size <= 0 || blocks.empty()) {
            readBlock = -1;
            readOffset = 0;
            return;
        }
        qint64 q = p + head;
        int index = 0;
        const int count = static_cast<int>(blocks.size());
        while (index < count && q >= blocks[static_cast<size_t>(index)].bytes.size()) {
            q -= blocks[static_cast<size_t>(index)].bytes.size();
            ++index;
        }
        if (index >= count || p >= size) {
            readBlock = -1;
            readOffset = 0;
        } else {
            readBlock = index;
            readOffset = q;
        }
    }

    RingBuffer* owner;
    std::deque<Block> blocks;
    qint64 readPosition = 0;
    qint64 size = 0;
    int readBlock = -1;
    qint64 readOffset = 0;
    qint64 head = 0;
};

RingBuffer::RingBuffer(QObject* parent)
    : QIODevice(parent)
    , d(std::make_unique<RingBufferPrivate>(this))
{
}

RingBuffer::~RingBuffer() = default;

void RingBuffer::push(const char* data, int length)
{
    if (length <= 0 || !data)
        return;
    int remaining = length;
    while (remaining > 0) {
        if (d->blocks.empty() || d->blocks.back().bytes.size() >= d->blocks.back().capacity) {
            RingBufferPrivate::Block block;
            block.capacity = std::max(kBlockSize, remaining);
            block.bytes.reserve(block.capacity);
            d->blocks.push_back(std::move(block));
        }
        RingBufferPrivate::Block& last = d->blocks.back();
        const int room = last.capacity - last.bytes.size();
        const int chunk = std::min(room, remaining);
        last.bytes.append(data, chunk);
        data += chunk;
        remaining -= chunk;
    }
    d->size += length;
}

void RingBuffer::push(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    d->blocks.push_back({ bytes, bytes.size() });
    d->size += bytes.size();
}

void RingBuffer::pop(int count)
{
    qint64 toDrop = std::clamp<qint64>(count, 0, d->size);
    const qint64 dropped = toDrop;
    while (toDrop > 0 && !d->blocks.empty()) {
        const qint64 offered = d->blocks.front().bytes.size() - d->head;
        if (toDrop >= offered) {
            d->blocks.pop_front();
            d->head = 0;
            toDrop -= offered;
        } else {
            d->head += toDrop;
            toDrop = 0;
        }
    }
    d->size -= dropped;
    d->positionAt(0);
}

void RingBuffer::closeAndTruncate()
{
    const qint64 consumed = pos();
    close();
    pop(static_cast<int>(consumed));
}

void RingBuffer::clear()
{
    d->blocks.clear();
    d->size = 0;
    d->head = 0;
    d->positionAt(0);
}

const char* RingBuffer::bufferData(int& length) const
{
    if (d->size <= 0 || d->blocks.empty()) {
        length = 0;
        return nullptr;
    }
    const QByteArray& first = d->blocks.front().bytes;
    length = static_cast<int>(first.size() - d->head);
    return first.constData() + d->head;
}

void RingBuffer::popFirstBuffer()
{
    if (d->blocks.empty())
        return;
    d->size -= d->blocks.front().bytes.size() - d->head;
    d->head = 0;
    d->blocks.pop_front();
    // The read block index no longer names the same bytes: nothing is read
    // until the next open or seek positions the reader again.
    d->readBlock = -1;
    d->readOffset = 0;
}

int RingBuffer::internalBufferCount() const
{
    return static_cast<int>(d->blocks.size());
}

qint64 RingBuffer::firstInternalBufferOffset() const
{
    return d->head;
}

QByteArray RingBuffer::internalBufferAt(int index) const
{
    if (index < 0 || index >= internalBufferCount())
        return {};
    return d->blocks[static_cast<size_t>(index)].bytes;
}

bool RingBuffer::open(OpenMode mode)
{
    if (mode & QIODevice::ReadOnly)
        d->positionAt(0);
    return QIODevice::open(mode);
}

bool RingBuffer::isSequential() const
{
    return false;
}

qint64 RingBuffer::bytesAvailable() const
{
    return QIODevice::bytesAvailable();
}

qint64 RingBuffer::size() const
{
    return d->size;
}

bool RingBuffer::seek(qint64 position)
{
    // A position before the first held byte names nothing; the reader stays put.
    if (position < 0)
        return false;
    QIODevice::seek(position);
    d->positionAt(position);
    return true;
}

qint64 RingBuffer::readData(char* destination, qint64 maximum)
{
    if (maximum <= 0 || d->readBlock < 0 || d->readPosition >= d->size)
        return 0;
    qint64 copied = 0;
    while (copied < maximum && d->readBlock >= 0) {
        const QByteArray& block = d->blocks[static_cast<size_t>(d->readBlock)].bytes;
        const qint64 chunk = std::min(maximum - copied, block.size() - d->readOffset);
        std::memcpy(destination + copied, block.constData() + d->readOffset, static_cast<size_t>(chunk));
        copied += chunk;
        d->readPosition += chunk;
        d->readOffset += chunk;
        if (d->readOffset >= block.size()) {
            ++d->readBlock;
            d->readOffset = 0;
            if (d->readBlock >= static_cast<int>(d->blocks.size()))
                d->readBlock = -1;
        }
    }
    return copied;
}

qint64 RingBuffer::writeData(const char* data, qint64 length)
{
    push(data, static_cast<int>(length));
    return length;
}

} // namespace ulvoUtils
