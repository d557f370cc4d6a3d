#include "soundengine/framework/zqhostanswers.h"

#include <cstring>

ZqHostAnswers::Answer* ZqHostAnswers::find(long id) noexcept
{
    for (Answer& answer : m_answers) {
        if (answer.id.load(std::memory_order_acquire) == id)
            return &answer;
    }
    return nullptr;
}

const ZqHostAnswers::Answer* ZqHostAnswers::find(long id) const noexcept
{
    for (const Answer& answer : m_answers) {
        if (answer.id.load(std::memory_order_acquire) == id)
            return &answer;
    }
    return nullptr;
}

bool ZqHostAnswers::set(long id, const void* data, long size) noexcept
{
    if (id == 0 || size > kMaxBytes)
        return false;
    const bool none = !data || size <= 0;
    Answer* answer = find(id);
    if (!answer) {
        if (none)
            return true;
        answer = find(0);
        if (!answer)
            return false;
    }
    if (none) {
        answer->current.store(-1, std::memory_order_release);
        return true;
    }
    const int next = (answer->current.load(std::memory_order_relaxed) + 1 + 3) % 3;
    Copy& copy = answer->copies[static_cast<std::size_t>(next)];
    std::memcpy(copy.bytes.data(), data, static_cast<std::size_t>(size));
    copy.size = size;
    answer->current.store(next, std::memory_order_release);
    answer->id.store(id, std::memory_order_release);
    return true;
}

const char* ZqHostAnswers::get(long id, long& size) const noexcept
{
    size = 0;
    const Answer* answer = id != 0 ? find(id) : nullptr;
    const int current = answer ? answer->current.load(std::memory_order_acquire) : -1;
    if (current < 0)
        return nullptr;
    const Copy& copy = answer->copies[static_cast<std::size_t>(current)];
    size = copy.size;
    return copy.bytes.data();
}

bool ZqHostAnswers::holds(long id, const void* data, long size) const noexcept
{
    long held = 0;
    const char* bytes = get(id, held);
    if (!data || size <= 0)
        return !bytes;
    return bytes && held == size && std::memcmp(bytes, data, static_cast<std::size_t>(size)) == 0;
}
