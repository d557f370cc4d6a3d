#include "legacy/engine/threadbase.h"

#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace qbe
{

namespace
{

struct ThreadBase {
    std::thread::id identity;
    _qvt_error error;
    std::vector<qvt_cleanup_func> cleanups; // oldest first
    std::uint8_t scratch[QVT_BASE_GBUF_SIZE] = {};
};

// Newest first, at most QVT_BASE_MAX.
std::list<std::unique_ptr<ThreadBase>>& registry()
{
    static std::list<std::unique_ptr<ThreadBase>> bases;
    return bases;
}

// The calling thread's base. The registry is always walked under its mutex:
// other threads add and remove bases at any time.
ThreadBase* find()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(qvt_g_lock(0));
    for (const auto& base : registry())
        if (base->identity == self)
            return base.get();
    return nullptr;
}

} // namespace

int qvt_base_init()
{
    if (!qvt_is_init()) {
        qvt_error_set(QVT_E_NOT_INIT);
        return -1;
    }
    std::unique_ptr<ThreadBase> base(new (std::nothrow) ThreadBase);
    if (!base) {
        qvt_error_set(QVT_E_NOMEM);
        return -1;
    }
    base->identity = std::this_thread::get_id();
    int refusal = 0;
    {
        std::lock_guard<std::mutex> guard(qvt_g_lock(0));
        auto& bases = registry();
        if (static_cast<int>(bases.size()) >= QVT_BASE_MAX) {
            refusal = QVT_E_BASE_FULL;
        } else {
            for (const auto& other : bases)
                if (other->identity == base->identity)
                    refusal = QVT_E_BASE_TWICE;
        }
        if (!refusal)
            bases.push_front(std::move(base));
    }
    if (refusal) {
        qvt_error_set(refusal);
        return -1;
    }
    return 0;
}

void qvt_base_end()
{
    if (!qvt_is_init())
        return;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_ptr<ThreadBase> mine;
    {
        std::lock_guard<std::mutex> guard(qvt_g_lock(0));
        auto& bases = registry();
        for (auto it = bases.begin(); it != bases.end(); ++it) {
            if ((*it)->identity == self) {
                mine = std::move(*it);
                bases.erase(it);
                break;
            }
        }
    }
    if (!mine)
        return;
    for (auto it = mine->cleanups.rbegin(); it != mine->cleanups.rend(); ++it)
        (*it)();
}

bool qvt_base_cur()
{
    return find() != nullptr;
}

_qvt_error* qvt_base_error()
{
    ThreadBase* base = find();
    return base ? &base->error : nullptr;
}

std::uint8_t* qvt_base_gbuf()
{
    ThreadBase* base = find();
    if (!base) {
        qvt_error_set(QVT_E_BASE_NONE);
        return nullptr;
    }
    return base->scratch;
}

int qvt_base_entry_cl(qvt_cleanup_func function)
{
    if (!function) {
        qvt_error_set(QVT_E_BASE_NULL_FUNC);
        return -1;
    }
    ThreadBase* base = find();
    if (!base)
        return -1;
    try {
        base->cleanups.push_back(function);
    } catch (const std::bad_alloc&) {
        qvt_error_set(QVT_E_NOMEM);
        return -1;
    }
    return 0;
}

int qvt_base_count()
{
    std::lock_guard<std::mutex> guard(qvt_g_lock(0));
    return static_cast<int>(registry().size());
}

void qvt_info_print_base()
{
    std::lock_guard<std::mutex> guard(qvt_g_lock(0));
    const auto& bases = registry();
    std::printf("debug : base count [%d]\n", static_cast<int>(bases.size()));
    int position = 0;
    for (const auto& base : bases) {
        const auto identity = static_cast<unsigned>(std::hash<std::thread::id>()(base->identity));
        std::printf("debug : base list [%d]:[%d]\n", position++, static_cast<int>(identity));
    }
    std::fflush(stdout);
}

} // namespace qbe
