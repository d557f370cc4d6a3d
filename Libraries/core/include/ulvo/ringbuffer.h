#pragma once
// Unbounded first-in, first-out byte queue that is also a random-access
// QIODevice. Producers push bytes at the end; a consumer opens the device,
// reads (and may seek within what is held), closes it and pops what it used.
// Bytes live in a list of blocks, so appending never moves bytes already held.
//
// The buffer has no lock of its own: its owner serialises every call.

#include <QByteArray>
#include <QIODevice>

#include <memory>

namespace ulvoUtils
{

class RingBufferPrivate;

class RingBuffer : public QIODevice
{
public:
    // Capacity reserved by a new block (more when a push needs more).
    static constexpr int kBlockSize = 65536;

    explicit RingBuffer(QObject* parent = nullptr);
    ~RingBuffer() override;

    // Queue operations.
    void push(const char* data, int length);
    // Appends the array as a block of its own without copying its bytes.
    void push(const QByteArray& bytes);
    // Drops `count` bytes from the front and rewinds the read position to it.
    void pop(int count);
    // Closes the device and drops everything read so far.
    void closeAndTruncate();
    void clear();
    // The first held byte and, in `length`, the bytes following it contiguously.
    const char* bufferData(int& length) const;
    void popFirstBuffer();
    int internalBufferCount() const;
    qint64 firstInternalBufferOffset() const;
    QByteArray internalBufferAt(int index) const;

    // Device operations.
    bool open(OpenMode mode) override;
    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* destination, qint64 maximum) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    std::unique_ptr<RingBufferPrivate> d;
};

} // namespace ulvoUtils
