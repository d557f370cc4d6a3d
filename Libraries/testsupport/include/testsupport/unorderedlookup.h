#pragma once
// A function of another module looked up at its first call and kept without
// ordering anything between threads. A function-local static's guard, or an
// acquiring load of the kept address, is a hand-off in the thread sanitizer's
// eyes: the first caller of a wrapped function would order every later caller
// after all it had done by then, and hide a race between them. The address is
// all a caller reads (the code it names is the loader's, there before any
// thread), so relaxed loads and stores keep it; two first callers may both
// look it up.

#include <atomic>
#include <utility>

namespace testsupport
{

template <typename Function> class UnorderedLookup;

template <typename Result, typename... Arguments> class UnorderedLookup<Result (*)(Arguments...)>
{
public:
    using Resolve = void* (*)(const char* name);

    // Constant-initialised: a static one has no guard.
    constexpr UnorderedLookup(Resolve resolve, const char* name)
        : m_resolve(resolve)
        , m_name(name)
    {
    }

    Result operator()(Arguments... arguments) const
    {
        void* found = m_found.load(std::memory_order_relaxed);
        if (found == nullptr) {
            found = m_resolve(m_name);
            m_found.store(found, std::memory_order_relaxed);
        }
        return reinterpret_cast<Result (*)(Arguments...)>(found)(std::forward<Arguments>(arguments)...);
    }

private:
    const Resolve m_resolve;
    const char* const m_name;
    mutable std::atomic<void*> m_found { nullptr };
};

} // namespace testsupport
