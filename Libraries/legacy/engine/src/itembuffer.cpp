#include "legacy/engine/itembuffer.h"

#include "legacy/engine/qvt.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace qbe
{

std::unique_ptr<ItemBuffer> qvt_ibuf_create(int unit, int mode)
{
    if (unit < 1) {
        qvt_error_set(QVT_E_IBUF_ARG);
        return nullptr;
    }
    std::unique_ptr<ItemBuffer> buffer(new (std::nothrow) ItemBuffer);
    if (!buffer) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    buffer->mode = mode;
    buffer->unit = static_cast<std::size_t>(unit);
    if (mode == QVT_IBUF_FIXED) {
        ItemBuffer::Chunk chunk;
        chunk.data.reset(new (std::nothrow) std::uint8_t[buffer->unit]);
        if (!chunk.data) {
            qvt_error_set(QVT_E_NOMEM);
            return nullptr;
        }
        chunk.size = buffer->unit;
        buffer->m_chunks.push_back(std::move(chunk));
        buffer->capacity = buffer->unit;
    }
    return buffer;
}

std::uint8_t* qvt_ibuf_get(ItemBuffer* buffer, int length)
{
    if (!buffer || length < 1) {
        qvt_error_set(QVT_E_IBUF_ARG);
        return nullptr;
    }
    if (buffer->magic != QVT_IBUF_MAGIC) {
        qvt_error_set(QVT_E_IBUF_MAGIC);
        return nullptr;
    }
    const std::size_t need = (static_cast<std::size_t>(length) + 3) & ~std::size_t(3);
    if (buffer->used + need >= buffer->capacity) {
        if (buffer->mode == QVT_IBUF_FIXED) {
            qvt_error_set(QVT_E_IBUF_FULL);
            return nullptr;
        }
        // The arena grows to whole units past the request; the new bytes
        // are one more chunk, so earlier pieces stay where they are.
        const std::size_t grown = buffer->unit * ((buffer->used + need) / buffer->unit + 1);
        const std::size_t size = std::max(grown - buffer->capacity, need);
        ItemBuffer::Chunk chunk;
        chunk.data.reset(new (std::nothrow) std::uint8_t[size]);
        if (!chunk.data) {
            qvt_error_set(QVT_E_NOMEM);
            return nullptr;
        }
        chunk.size = size;
        buffer->m_chunks.push_back(std::move(chunk));
        buffer->capacity += size;
    }
    ItemBuffer::Chunk* chunk = &buffer->m_chunks.back();
    if (chunk->size - chunk->used < need) {
        // The last chunk's tail is too short: the piece takes a chunk of its own.
        ItemBuffer::Chunk extra;
        extra.data.reset(new (std::nothrow) std::uint8_t[std::max(need, buffer->unit)]);
        if (!extra.data) {
            qvt_error_set(QVT_E_NOMEM);
            return nullptr;
        }
        extra.size = std::max(need, buffer->unit);
        buffer->capacity += extra.size;
        buffer->m_chunks.push_back(std::move(extra));
        chunk = &buffer->m_chunks.back();
    }
    std::uint8_t* piece = chunk->data.get() + chunk->used;
    chunk->used += need;
    buffer->used += need;
    ++buffer->requests;
    return piece;
}

std::uint8_t* qvt_ibuf_set(ItemBuffer* buffer, const void* source, int length)
{
    if (!source) {
        qvt_error_set(QVT_E_IBUF_ARG);
        return nullptr;
    }
    std::uint8_t* piece = qvt_ibuf_get(buffer, length);
    if (piece)
        std::memcpy(piece, source, static_cast<std::size_t>(length));
    return piece;
}

char* qvt_ibuf_str_save(ItemBuffer* buffer, const char* text)
{
    const char* from = text ? text : "";
    const std::size_t length = std::strlen(from) + 1;
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        qvt_error_set(QVT_E_IBUF_ARG);
        return nullptr;
    }
    return reinterpret_cast<char*>(qvt_ibuf_set(buffer, from, static_cast<int>(length)));
}

} // namespace qbe
