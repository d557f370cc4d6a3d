#pragma once
// A pinned block of the block manager, handed back (as changed when marked
// so) when it goes out of scope or another block is pinned in its place.

#include "legacy/engine/blockcache.h"
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"

#include <cstdint>

namespace qbe
{

class BlockPin
{
public:
    BlockPin() = default;
    // A pin bound to one class of one owner; `damagedCode` is set when a
    // block number outside the class is asked for.
    BlockPin(BlockManager* bm, std::uint32_t owner, int cls, int damagedCode)
        : m_bm(bm)
        , m_owner(owner)
        , m_cls(cls)
        , m_damaged(damagedCode)
    {
    }
    BlockPin(const BlockPin&) = delete;
    BlockPin& operator=(const BlockPin&) = delete;
    ~BlockPin() { static_cast<void>(release()); }

    // Pins a block (0: a new one) of any class; an unchanged block held is
    // let go and the next pinned in one step. The block's number, 0 on failure.
    std::uint32_t pin(BlockManager* bm, std::uint32_t block, std::uint32_t owner, int cls)
    {
        if (m_bytes && !m_changed) {
            std::uint8_t* held = m_bytes;
            m_bytes = nullptr;
            m_block = qvt_bm_repin(bm, held, block, owner, cls, &m_bytes);
        } else {
            static_cast<void>(release());
            m_block = qvt_bm_get_block(bm, block, owner, cls, &m_bytes, 0);
        }
        if (m_block == 0)
            m_bytes = nullptr;
        return m_block;
    }
    // Pins an existing block of the bound class: 0, or -1 (the damaged code
    // for a number outside the class).
    [[nodiscard]] int get(std::uint32_t block)
    {
        if (release() != 0)
            return -1;
        if (block == 0 || block > qvt_bm_total(m_bm, m_cls)) {
            qvt_error_set(m_damaged);
            return -1;
        }
        return pin(m_bm, block, m_owner, m_cls) == block ? 0 : -1;
    }
    // A new block of the bound class, marked changed.
    [[nodiscard]] int fresh()
    {
        if (release() != 0)
            return -1;
        if (pin(m_bm, 0, m_owner, m_cls) == 0)
            return -1;
        m_changed = true;
        return 0;
    }
    std::uint8_t* bytes() const { return m_bytes; }
    std::uint32_t number() const { return m_block; }
    void changed() { m_changed = true; }
    [[nodiscard]] int release()
    {
        if (!m_bytes)
            return 0;
        std::uint8_t* b = m_bytes;
        m_bytes = nullptr;
        const bool changed = m_changed;
        m_changed = false;
        return qvt_bm_block(b, changed ? QVT_CM_RELEASE_CHANGED : QVT_CM_RELEASE);
    }
    [[nodiscard]] int free()
    {
        std::uint8_t* b = m_bytes;
        m_bytes = nullptr;
        m_changed = false;
        return b ? qvt_bm_block(b, QVT_CM_FREE) : 0;
    }

private:
    BlockManager* m_bm = nullptr;
    std::uint32_t m_owner = 0;
    int m_cls = 0;
    int m_damaged = 0;
    std::uint8_t* m_bytes = nullptr;
    std::uint32_t m_block = 0;
    bool m_changed = false;
};

} // namespace qbe
