#pragma once
// The link from a reference-counted helper (an observer or filter that a
// property holds) back to the Qt object that owns it. The helper can outlive
// its owner inside a property's lists and can be called on another thread
// while the owner goes away: a call through the link and clearing the link
// exclude each other. Re-entrant, so an owner may clear its link from inside
// a call through it.

#include <mutex>

namespace ulvo
{

template <class T> class OwnerLink
{
public:
    explicit OwnerLink(T* owner)
        : m_owner(owner)
    {
    }
    OwnerLink(const OwnerLink&) = delete;
    OwnerLink& operator=(const OwnerLink&) = delete;

    void clear()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_owner = nullptr;
    }

    // Runs `call(owner)` while the owner is linked; false when it is gone.
    template <class F> bool with(F&& call)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_owner)
            return false;
        call(*m_owner);
        return true;
    }

private:
    std::recursive_mutex m_lock;
    T* m_owner;
};

} // namespace ulvo
