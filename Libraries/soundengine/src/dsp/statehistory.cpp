#include "soundengine/dsp/statehistory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{

double systemSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<unsigned char[]> zeroedBlock(std::int64_t size)
{
    return std::make_unique<unsigned char[]>(static_cast<std::size_t>(std::max<std::int64_t>(size, 1)));
}

} // namespace

// --- StateBrowser ---------------------------------------------------------------------------------

StateBrowser::StateBrowser(std::int64_t capacity, std::int64_t stateSize)
    : m_capacity(std::max<std::int64_t>(capacity, 1))
    , m_stateSize(std::max<std::int64_t>(stateSize, 0))
    , m_slots(static_cast<std::size_t>(m_capacity))
    , m_initial(zeroedBlock(m_stateSize))
{
}

std::int64_t StateBrowser::wrap(std::int64_t slot) const noexcept
{
    const std::int64_t m = slot % m_capacity;
    return m < 0 ? m + m_capacity : m;
}

void StateBrowser::allocate(std::int64_t slot)
{
    auto& block = m_slots[static_cast<std::size_t>(wrap(slot))];
    if (!block)
        block = zeroedBlock(m_stateSize);
}

void StateBrowser::init(const void* state)
{
    m_current = m_next = 0;
    m_back = -1;
    m_forward = 0;
    if (state) {
        m_initialised = true;
        newInitState(state);
    }
}

void StateBrowser::newInitState(const void* state)
{
    if (state)
        std::memcpy(m_initial.get(), state, static_cast<std::size_t>(m_stateSize));
}

void StateBrowser::addNewState(const void* state)
{
    if (!state)
        return;
    if (!m_initialised)
        init(state);
    allocate(m_next);
    std::memcpy(m_slots[static_cast<std::size_t>(m_next)].get(), state, static_cast<std::size_t>(m_stateSize));
    m_current = m_next;
    m_next = wrap(m_next + 1);
    // A full ring holds capacity − 1 older states behind the current one.
    m_back = std::min(m_back + 1, m_capacity - 1);
    m_forward = 0;
}

bool StateBrowser::browseBack(void* out)
{
    if (m_back <= 0 || !m_initialised)
        return false;
    m_current = wrap(m_current - 1);
    const auto& block = m_slots[static_cast<std::size_t>(m_current)];
    if (!block)
        return false;
    if (out)
        std::memcpy(out, block.get(), static_cast<std::size_t>(m_stateSize));
    m_next = wrap(m_current + 1);
    m_back = std::max<std::int64_t>(m_back - 1, 0);
    m_forward = std::min(m_forward + 1, m_capacity);
    return true;
}

bool StateBrowser::browseForward(void* out)
{
    if (m_forward <= 0 || !m_initialised)
        return false;
    m_current = wrap(m_current + 1);
    const auto& block = m_slots[static_cast<std::size_t>(m_current)];
    if (!block)
        return false;
    if (out)
        std::memcpy(out, block.get(), static_cast<std::size_t>(m_stateSize));
    m_next = wrap(m_current + 1);
    m_back = std::min(m_back + 1, m_capacity - 1);
    m_forward = std::max<std::int64_t>(m_forward - 1, 0);
    return true;
}

void StateBrowser::forEachState(const std::function<void(const void*)>& visit) const
{
    if (m_initialised)
        visit(m_initial.get());
    for (const auto& block : m_slots) {
        if (block)
            visit(block.get());
    }
}

bool StateBrowser::getInitialState(void* out) const
{
    if (!m_initialised || !out)
        return false;
    std::memcpy(out, m_initial.get(), static_cast<std::size_t>(m_stateSize));
    return true;
}

// --- StateHistory ---------------------------------------------------------------------------------

StateHistory::StateHistory(int capacity, int stateSize)
    : m_capacity(std::max(capacity, 1))
    , m_stateSize(std::max(stateSize, 0))
    , m_slots(static_cast<std::size_t>(m_capacity))
    , m_restored(zeroedBlock(m_stateSize))
    , m_userValues(static_cast<std::size_t>(m_capacity), 0)
{
}

void StateHistory::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

int StateHistory::wrap(int slot) const noexcept
{
    const int m = slot % m_capacity;
    return m < 0 ? m + m_capacity : m;
}

void StateHistory::allocate(int slot)
{
    auto& block = m_slots[static_cast<std::size_t>(wrap(slot))];
    if (!block)
        block = zeroedBlock(m_stateSize);
}

unsigned char* StateHistory::newest() const noexcept
{
    return m_slots[static_cast<std::size_t>(wrap(m_writeIndex - 1))].get();
}

bool StateHistory::same(const void* a, const void* b) const noexcept
{
    if (m_stateSize >= 4) {
        const std::size_t words = static_cast<std::size_t>(m_stateSize / 4);
        for (std::size_t i = 0; i < words; ++i) {
            std::uint32_t x;
            std::uint32_t y;
            std::memcpy(&x, static_cast<const unsigned char*>(a) + 4 * i, 4);
            std::memcpy(&y, static_cast<const unsigned char*>(b) + 4 * i, 4);
            if (x != y)
                return false;
        }
        return true;
    }
    return std::memcmp(a, b, static_cast<std::size_t>(m_stateSize)) == 0;
}

void StateHistory::addState(const void* state, int kind, int userValue, bool noMerge)
{
    if (!state)
        return;
    const auto size = static_cast<std::size_t>(m_stateSize);
    if (m_restoredFlag) {
        m_restoredFlag = false;
        // The state the user went back to becomes the newest one. When it
        // already is (redone to the top), the new state is still recorded
        // below rather than dropped.
        unsigned char* top = m_count > 0 ? newest() : nullptr;
        if (top && !same(m_restored.get(), top))
            std::memcpy(top, m_restored.get(), size);
    }
    m_undoDepth = 0;
    if (m_count > 0 && same(state, newest()))
        return;
    const double now = std::floor(m_clock ? m_clock() : systemSeconds());
    if (m_count == 0 || (kind != m_lastKind && (m_lastTime <= 0.0 || now >= m_lastTime + 2.0))) {
        m_lastTime = noMerge ? 0.0 : now;
        m_lastKind = kind;
        allocate(m_writeIndex);
        m_userValues[static_cast<std::size_t>(m_writeIndex)] = userValue;
        std::memcpy(m_slots[static_cast<std::size_t>(m_writeIndex)].get(), state, size);
        m_writeIndex = wrap(m_writeIndex + 1);
        m_count = std::min(m_count + 1, m_capacity);
        return;
    }
    // Merges into the last undo step.
    const int top = wrap(m_writeIndex - 1);
    m_userValues[static_cast<std::size_t>(top)] = userValue;
    std::memcpy(m_slots[static_cast<std::size_t>(top)].get(), state, size);
}

void StateHistory::reset()
{
    m_writeIndex = 0;
    m_count = 0;
    m_lastKind = -1;
    m_lastTime = 0.0;
    for (auto& block : m_slots)
        block.reset();
    std::fill(m_userValues.begin(), m_userValues.end(), 0);
}

bool StateHistory::getState(void* out, int i) const
{
    if (!out || i < 0 || i >= m_count)
        return false;
    std::memcpy(out, m_slots[static_cast<std::size_t>(wrap(m_writeIndex - 1 - i))].get(),
        static_cast<std::size_t>(m_stateSize));
    return true;
}

int StateHistory::getStateUser(int i) const noexcept
{
    if (i < 0 || i >= m_count)
        return 0;
    return m_userValues[static_cast<std::size_t>(wrap(m_writeIndex - 1 - i))];
}

bool StateHistory::getStateBackward(void* out)
{
    if (!(m_undoDepth < m_count && m_count >= m_undoDepth + 2))
        return false;
    ++m_undoDepth;
    const unsigned char* block = m_slots[static_cast<std::size_t>(wrap(m_writeIndex - m_undoDepth - 1))].get();
    const auto size = static_cast<std::size_t>(m_stateSize);
    if (out)
        std::memcpy(out, block, size);
    std::memcpy(m_restored.get(), block, size);
    m_restoredFlag = true;
    return true;
}

bool StateHistory::getStateForward(void* out)
{
    if (m_undoDepth <= 0)
        return false;
    const unsigned char* block = m_slots[static_cast<std::size_t>(wrap(m_writeIndex - m_undoDepth))].get();
    const auto size = static_cast<std::size_t>(m_stateSize);
    if (out)
        std::memcpy(out, block, size);
    std::memcpy(m_restored.get(), block, size);
    --m_undoDepth;
    m_restoredFlag = true;
    return true;
}
