#pragma once
// Intrusive reference counting with weak references and deferred deletion.
//
// Releasing the last strong reference never destroys an object inside the
// release call while the process's GarbageCollection runs: the object is
// handed to the "Garbage" thread, which destroys it after a delay. That keeps
// destructors (and their locks and frees) off the audio and controller threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace ulvo
{

class refcounted;
class Irefcounted;
class LifeSign;
template <class T> class refptr;
class GarbageCollection;

// Link through which a released object waits in the collector's pending list.
// It lives inside the object, so handing an object over allocates nothing.
struct GarbageLink {
    GarbageLink* next = nullptr;
    Irefcounted* object = nullptr;
    std::uint64_t releaseClockUs = 0; // process CPU time at release
    std::int64_t releaseTimeNs = 0; // monotonic clock at release
};

// The counting interface. Interfaces that are handed around by reference derive
// from it virtually, so that a class implementing several of them has one count.
class Irefcounted
{
public:
    virtual ~Irefcounted() = default;

    virtual void addRef() noexcept = 0;
    // Decrements; destroys at once (bypassing the collector) when it was the last.
    virtual void releaseNow() noexcept = 0;
    // Increments and returns the previous count.
    virtual int addRefCount() noexcept = 0;
    // Decrements and returns the previous count; never destroys.
    virtual int releaseCount() noexcept = 0;
    virtual refptr<LifeSign> lifeSign() noexcept = 0;

    // The object's link for the collector's pending list.
    virtual GarbageLink* garbageLink() noexcept = 0;
};

// Liveness record shared by an object and its weak references. Promotion of a
// weak reference takes no lock: a promoter announces itself while it reads the
// object pointer and takes its reference, and the kill step before a
// destruction clears the pointer and then waits until no promoter is inside,
// so a promotion never touches an object being destroyed and real-time
// threads never wait for the (possibly preempted) destroying thread.
class LifeSign
{
public:
    explicit LifeSign(refcounted* object) noexcept
        : m_object(object)
    {
    }
    LifeSign(const LifeSign&) = delete;
    LifeSign& operator=(const LifeSign&) = delete;

    bool isAlive() const noexcept { return m_alive.load(std::memory_order_acquire) != 0; }
    refcounted* object() const noexcept { return m_object.load(std::memory_order_acquire); }

    // Takes a strong reference to the object when it is alive; null otherwise.
    // On success the caller owns one count of the returned object.
    refcounted* promote() noexcept;

    // Marks the object dead and forgets it; called right before destruction.
    // Waits for promoters that are still inside promote().
    void kill() noexcept;
    // Marks the object dead (pending deletion) but keeps the pointer.
    void markDead() noexcept;
    // Revives a dead but not yet destroyed object (a new strong reference was taken).
    void revive() noexcept;

private:
    friend void intrusive_ptr_add_ref(LifeSign*) noexcept;
    friend void intrusive_ptr_release(LifeSign*) noexcept;

    std::atomic<std::int32_t> m_count { 0 };
    std::atomic<std::int32_t> m_alive { 1 };
    std::atomic<refcounted*> m_object;
    std::atomic<std::int32_t> m_promoters { 0 };
};

void intrusive_ptr_add_ref(LifeSign* sign) noexcept;
void intrusive_ptr_release(LifeSign* sign) noexcept;

// Intrusive strong pointer. Copy adds a reference, destruction releases one.
template <class T> class refptr
{
public:
    using element_type = T;

    refptr() noexcept = default;
    refptr(std::nullptr_t) noexcept { }
    refptr(T* p) noexcept
        : m_p(p)
    {
        if (m_p)
            intrusive_ptr_add_ref(m_p);
    }
    // Adopts a reference the caller already owns.
    refptr(T* p, bool addRef) noexcept
        : m_p(p)
    {
        if (m_p && addRef)
            intrusive_ptr_add_ref(m_p);
    }
    refptr(const refptr& other) noexcept
        : refptr(other.m_p)
    {
    }
    refptr(refptr&& other) noexcept
        : m_p(other.m_p)
    {
        other.m_p = nullptr;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    refptr(const refptr<U>& other) noexcept
        : refptr(static_cast<T*>(other.get()))
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    refptr(refptr<U>&& other) noexcept
        : m_p(other.detach())
    {
    }
    ~refptr()
    {
        if (m_p)
            intrusive_ptr_release(m_p);
    }

    refptr& operator=(const refptr& other) noexcept
    {
        refptr(other).swap(*this);
        return *this;
    }
    refptr& operator=(refptr&& other) noexcept
    {
        refptr(std::move(other)).swap(*this);
        return *this;
    }
    refptr& operator=(T* p) noexcept
    {
        refptr(p).swap(*this);
        return *this;
    }

    void reset() noexcept { refptr().swap(*this); }
    void reset(T* p) noexcept { refptr(p).swap(*this); }
    void swap(refptr& other) noexcept { std::swap(m_p, other.m_p); }

    // Gives up ownership of the reference without releasing it.
    T* detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

template <class T, class U> bool operator==(const refptr<T>& a, const refptr<U>& b) noexcept
{
    return a.get() == b.get();
}
template <class T, class U> bool operator!=(const refptr<T>& a, const refptr<U>& b) noexcept
{
    return a.get() != b.get();
}
template <class T> bool operator==(const refptr<T>& a, std::nullptr_t) noexcept
{
    return !a;
}
template <class T> bool operator!=(const refptr<T>& a, std::nullptr_t) noexcept
{
    return static_cast<bool>(a);
}
template <class T> bool operator<(const refptr<T>& a, const refptr<T>& b) noexcept
{
    return std::less<T*>()(a.get(), b.get());
}

template <class T, class U> refptr<T> dynamic_refptr_cast(const refptr<U>& p) noexcept
{
    return refptr<T>(dynamic_cast<T*>(p.get()));
}
template <class T, class U> refptr<T> static_refptr_cast(const refptr<U>& p) noexcept
{
    return refptr<T>(static_cast<T*>(p.get()));
}

// Base of reference-counted objects: count 0 after construction, the first
// refptr makes it 1.
class refcounted : public virtual Irefcounted
{
public:
    refcounted();
    refcounted(const refcounted&) = delete;
    refcounted& operator=(const refcounted&) = delete;
    ~refcounted() override;

    void addRef() noexcept override;
    void releaseNow() noexcept override;
    int addRefCount() noexcept override;
    int releaseCount() noexcept override;
    refptr<LifeSign> lifeSign() noexcept override;
    GarbageLink* garbageLink() noexcept override { return &m_garbageLink; }

    // Current count, for diagnostics and tests.
    int refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }
    LifeSign* lifeSignPointer() const noexcept { return m_lifeSign; }

    // Allocation-tracing hooks; they do nothing.
    void debugCreation(bool) noexcept { }
    void debugDestruction() noexcept { }

private:
    friend class LifeSign;
    // Increments only when the count is not zero (weak promotion).
    bool tryAddRefFromNonZero() noexcept;

    std::atomic<std::int32_t> m_refCount { 0 };
    LifeSign* m_lifeSign;
    GarbageLink m_garbageLink;
};

void intrusive_ptr_add_ref(refcounted* p) noexcept;
void intrusive_ptr_release(refcounted* p) noexcept;
void intrusive_ptr_add_ref(Irefcounted* p) noexcept;
void intrusive_ptr_release(Irefcounted* p) noexcept;

// Hands a released object to the collector: the caller gives up one count
// that it owns on `object`. Destroys at once when no collector exists.
void handOverToCollector(Irefcounted* object) noexcept;

// Weak reference: keeps only the life sign, never the object.
template <class T> class weakptr
{
public:
    weakptr() noexcept = default;
    weakptr(std::nullptr_t) noexcept { }
    weakptr(T* p) noexcept
    {
        if (p)
            m_sign = static_cast<Irefcounted*>(p)->lifeSign();
    }
    weakptr(const refptr<T>& p) noexcept
        : weakptr(p.get())
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    weakptr(const refptr<U>& p) noexcept
        : weakptr(static_cast<T*>(p.get()))
    {
    }

    weakptr& operator=(T* p) noexcept { return *this = weakptr(p); }
    weakptr& operator=(const refptr<T>& p) noexcept { return *this = weakptr(p); }

    // A strong reference when the object is alive, else null.
    refptr<T> lock() const noexcept
    {
        if (!m_sign)
            return {};
        refcounted* object = m_sign->promote();
        if (!object)
            return {};
        // The promotion's reference is handed on as it is.
        if (T* typed = cast(object))
            return refptr<T>(typed, false);
        intrusive_ptr_release(object);
        return {};
    }

    bool expired() const noexcept { return !m_sign || !m_sign->isAlive() || !m_sign->object(); }
    void reset() noexcept { m_sign.reset(); }
    const refptr<LifeSign>& lifeSign() const noexcept { return m_sign; }

    friend bool operator==(const weakptr& a, const weakptr& b) noexcept { return a.m_sign == b.m_sign; }
    friend bool operator!=(const weakptr& a, const weakptr& b) noexcept { return a.m_sign != b.m_sign; }

private:
    // The life sign's object is the refcounted part of a T (the pointer was
    // made from one): a plain cast gets back to it where the language allows,
    // a dynamic one through the interface where refcounted is a virtual base.
    template <class U = T> static auto cast(refcounted* object) noexcept -> decltype(static_cast<U*>(object))
    {
        return static_cast<U*>(object);
    }
    template <class U = T, class... Fallback> static U* cast(refcounted* object, Fallback...) noexcept
    {
        return dynamic_cast<U*>(static_cast<Irefcounted*>(object));
    }

    refptr<LifeSign> m_sign;
};

} // namespace ulvo

template <class T> struct std::hash<ulvo::refptr<T>> {
    std::size_t operator()(const ulvo::refptr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
