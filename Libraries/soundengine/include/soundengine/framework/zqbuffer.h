#pragma once
// The sound engine's small owned byte blocks: ZqBuffer (a growable byte
// array for building and parsing texts and binary blocks, with number
// printing and host- or big-endian reading and writing), ZqBlob (one owned
// block), ZqString (one owned text) and the convention by which texts travel
// through data blocks: their bytes with the terminator, size = length + 1, a
// block of size 0 or 1 standing for no text. Each object belongs to one
// thread at a time.

#include <cstdint>

class ZqBuffer
{
public:
    // An array of exactly `capacity` bytes (none for a negative capacity).
    explicit ZqBuffer(int capacity = 0);
    // A copy of `length` bytes in an array of 3 × length / 2; with length 0
    // the text with its terminator (which is not counted).
    ZqBuffer(const char* data, int length);
    ~ZqBuffer();
    ZqBuffer(const ZqBuffer&) = delete;
    ZqBuffer& operator=(const ZqBuffer&) = delete;

    void readWriteBigEndian(bool bigEndian) { m_bigEndian = bigEndian; }
    bool bigEndian() const { return m_bigEndian; }

    // Below the capacity only the length changes; otherwise the array becomes
    // exactly n bytes. A negative n counts as 0.
    void resize(int n);
    // Appends n bytes; with n 0 the text and its terminator, counting the text only.
    void write(const char* data, int n);
    void print(const char* data, int n) { write(data, n); }
    void write(short value);
    void write(int value);
    void write(float value);
    // Appends count elements of size bytes, each reversed when big-endian.
    void write(const void* data, int size, int count);
    // "%d"; the terminator is stored behind the text, not counted.
    void print(int value);
    // "%.*e" beyond 1e8 or below 0.001 in magnitude, else "%.*f" with the
    // trailing zeros taken off (1.5, 2.0); ',' written as '.'; at most 15 characters.
    void print(float value, int precision);
    // Adopts `data` (array new); with n 0 a text of strlen bytes.
    void setData(char* data, int n);
    void ensureZeroTerminated();
    // The bytes, zero-terminated; null when there is no array.
    const char* data();
    // Hands over the array (array delete by the caller) and empties the buffer.
    char* takeData(int* length);
    static void swap(char* p, int n);

    // Host order, or reversed when big-endian. With too few bytes left the
    // position stays and the answer means nothing (0).
    std::int16_t readInt16(int& pos) const;
    std::int32_t readInt32(int& pos) const;
    float readFloat(int& pos) const;
    // False, nothing consumed, when fewer than size × count bytes remain.
    bool read(void* out, int& pos, int size, int count) const;

    int len() const { return m_length; }
    int bytes() const { return m_length; }
    int capacity() const { return m_capacity; }

private:
    // Makes room for `needed` bytes in use: 3 × needed / 2.
    bool reserve(long long needed);
    void append(const void* data, int n);
    bool readRaw(void* out, int& pos, int size) const;

    int m_length = 0;
    int m_capacity = 0;
    char* m_buffer = nullptr;
    bool m_bigEndian = false;
};

class ZqBlob
{
public:
    ZqBlob() = default;
    ~ZqBlob();
    ZqBlob(const ZqBlob&) = delete;
    ZqBlob& operator=(const ZqBlob&) = delete;

    // A copy of `length` bytes; with data and length 0 the text and its
    // terminator; a length below 1 (or null data) empties the blob.
    bool set(const void* data, int length);
    const char* operator()() const { return m_data; }
    const char* operator()(long& length) const
    {
        length = m_length;
        return m_data;
    }

private:
    char* m_data = nullptr;
    int m_length = 0;
};

// The text and its data-block size (length + 1; 0 for null).
const char* zqGetString(const char* text, long& size);
// Replaces the text in `slot` (array new) by a copy of the block; a block
// below 2 bytes leaves null. The copy is always terminated.
void zqSetString(char** slot, const char* data, long size);

class ZqString
{
public:
    ZqString() = default;
    ~ZqString();
    ZqString(const ZqString&) = delete;
    ZqString& operator=(const ZqString&) = delete;

    bool set(const char* data, long size);
    const char* operator()() const { return m_str; }
    const char* operator()(long& size) const { return zqGetString(m_str, size); }

private:
    char* m_str = nullptr;
};
