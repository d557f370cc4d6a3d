#include "legacy/engine/rowidlist.h"

#include "legacy/engine/qvt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "row ids are read as little-endian integers in place");

namespace qbe
{

namespace
{

constexpr int kDefaultStep = 4096;

std::uint64_t load(const void* p, int w)
{
    switch (w) {
    case 1:
        return *static_cast<const std::uint8_t*>(p);
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

template <typename T> int order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool validWidth(int w, bool zeroToo)
{
    return w == 1 || w == 2 || w == 4 || w == 8 || (zeroToo && w == 0);
}

template <int W>
using Unsigned = std::conditional_t<W == 1, std::uint8_t,
    std::conditional_t<W == 2, std::uint16_t, std::conditional_t<W == 4, std::uint32_t, std::uint64_t>>>;

struct NoExtras {
};

enum class By { IdThenExtras, Id, Extras };

// The two arrays of a list seen as items of fixed widths; every exchange
// moves an id and its extras together.
template <int IW, int EW, By B> struct Items {
    using Id = Unsigned<IW>;
    using Ext = std::conditional_t<EW == 0, NoExtras, Unsigned<EW == 0 ? 1 : EW>>;
    std::uint8_t* ids;
    std::uint8_t* ext;

    Id id(std::size_t i) const
    {
        Id v;
        std::memcpy(&v, ids + i * IW, IW);
        return v;
    }
    auto extras(std::size_t i) const
    {
        if constexpr (EW == 0) {
            return 0;
        } else {
            Ext v;
            std::memcpy(&v, ext + i * EW, EW);
            return v;
        }
    }
    // What the sort compares of item i, as one value where that is possible.
    auto key(std::size_t i) const
    {
        if constexpr (B == By::Extras)
            return extras(i);
        else if constexpr (B == By::IdThenExtras && EW != 0)
            return std::pair(id(i), extras(i));
        else
            return id(i);
    }
    int cmp(std::size_t i, std::size_t j) const
    {
        if constexpr (B == By::Extras) {
            return order(extras(i), extras(j));
        } else {
            const int r = order(id(i), id(j));
            if constexpr (B == By::IdThenExtras && EW != 0) {
                if (r == 0)
                    return order(extras(i), extras(j));
            }
            return r;
        }
    }
    // One item held aside, for the insertion sort's shifts.
    struct Held {
        Id id;
        Ext ext;
    };
    Held load(std::size_t i) const
    {
        Held h {};
        h.id = id(i);
        if constexpr (EW != 0)
            std::memcpy(&h.ext, ext + i * EW, EW);
        return h;
    }
    auto keyOf(const Held& h) const
    {
        if constexpr (B == By::Extras && EW != 0)
            return h.ext;
        else if constexpr (B == By::Extras)
            return 0;
        else if constexpr (B == By::IdThenExtras && EW != 0)
            return std::pair(h.id, h.ext);
        else
            return h.id;
    }
    void store(std::size_t i, const Held& h) const
    {
        std::memcpy(ids + i * IW, &h.id, IW);
        if constexpr (EW != 0)
            std::memcpy(ext + i * EW, &h.ext, EW);
    }
    void move(std::size_t to, std::size_t from) const
    {
        std::memcpy(ids + to * IW, ids + from * IW, IW);
        if constexpr (EW != 0)
            std::memcpy(ext + to * EW, ext + from * EW, EW);
    }
    void swap(std::size_t i, std::size_t j) const
    {
        Id a = id(i), b = id(j);
        std::memcpy(ids + i * IW, &b, IW);
        std::memcpy(ids + j * IW, &a, IW);
        if constexpr (EW != 0) {
            Ext x = extras(i), y = extras(j);
            std::memcpy(ext + i * EW, &y, EW);
            std::memcpy(ext + j * EW, &x, EW);
        }
    }
};

// Each item is held aside while the greater ones before it move up.
template <class A> void insertionSort(const A& a, std::size_t lo, std::size_t n)
{
    for (std::size_t i = lo + 1; i < lo + n; ++i) {
        const auto held = a.load(i);
        const auto k = a.keyOf(held);
        std::size_t j = i;
        while (j > lo && order(a.key(j - 1), k) > 0) {
            a.move(j, j - 1);
            --j;
        }
        if (j != i)
            a.store(j, held);
    }
}

template <class A> std::size_t median3(const A& a, std::size_t x, std::size_t y, std::size_t z)
{
    return a.cmp(x, y) < 0 ? (a.cmp(y, z) < 0 ? y : (a.cmp(x, z) < 0 ? z : x))
                           : (a.cmp(y, z) > 0 ? y : (a.cmp(x, z) < 0 ? x : z));
}

template <class A> void swapRuns(const A& a, std::size_t i, std::size_t j, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        a.swap(i + k, j + k);
}

// The three-way quicksort of 4.4BSD's qsort (median of three, ninther above
// 40 items, insertion sort below 7 or when a pass exchanged nothing). The
// smaller part is sorted by recursion and the larger by the loop, so the
// depth stays logarithmic whatever the ids are.
template <class A> int quicksort(const A& a, std::size_t lo, std::size_t n, const volatile int* interrupt)
{
    for (;;) {
        if (interrupt && *interrupt)
            return -1;
        if (n < 7) {
            insertionSort(a, lo, n);
            return 0;
        }
        std::size_t pm = lo + n / 2;
        if (n > 7) {
            std::size_t pl = lo;
            std::size_t pn = lo + n - 1;
            if (n > 40) {
                const std::size_t d = n / 8;
                pl = median3(a, pl, pl + d, pl + 2 * d);
                pm = median3(a, pm - d, pm, pm + d);
                pn = median3(a, pn - 2 * d, pn - d, pn);
            }
            pm = median3(a, pl, pm, pn);
        }
        a.swap(lo, pm);
        std::size_t pa = lo + 1, pb = lo + 1, pc = lo + n - 1, pd = lo + n - 1;
        bool swapped = false;
        // The pivot stays at lo while the range is partitioned.
        const auto pivot = a.key(lo);
        auto against = [&a, &pivot](std::size_t i) { return order(a.key(i), pivot); };
        for (;;) {
            int r = 0;
            while (pb <= pc && (r = against(pb)) <= 0) {
                if (r == 0) {
                    swapped = true;
                    a.swap(pa, pb);
                    ++pa;
                }
                ++pb;
            }
            while (pb <= pc && (r = against(pc)) >= 0) {
                if (r == 0) {
                    swapped = true;
                    a.swap(pc, pd);
                    --pd;
                }
                --pc;
            }
            if (pb > pc)
                break;
            a.swap(pb, pc);
            swapped = true;
            ++pb;
            --pc;
        }
        if (!swapped) {
            insertionSort(a, lo, n);
            return 0;
        }
        const std::size_t end = lo + n;
        std::size_t r = std::min(pa - lo, pb - pa);
        swapRuns(a, lo, pb - r, r);
        r = std::min(pd - pc, end - pd - 1);
        swapRuns(a, pb, end - r, r);
        const std::size_t left = pb - pa;
        const std::size_t right = pd - pc;
        if (left < right) {
            if (left > 1 && quicksort(a, lo, left, interrupt) < 0)
                return -1;
            if (right <= 1)
                return 0;
            lo = end - right;
            n = right;
        } else {
            if (right > 1 && quicksort(a, end - right, right, interrupt) < 0)
                return -1;
            if (left <= 1)
                return 0;
            n = left;
        }
    }
}

template <int IW, int EW> int sortAs(_qvt_rlst* list, By by)
{
    const auto n = static_cast<std::size_t>(list->count);
    std::uint8_t* ext = list->ext.empty() ? nullptr : list->ext.data();
    switch (by) {
    case By::IdThenExtras:
        return quicksort(Items<IW, EW, By::IdThenExtras> { list->ids, ext }, 0, n, list->interrupt);
    case By::Id:
        return quicksort(Items<IW, EW, By::Id> { list->ids, ext }, 0, n, list->interrupt);
    default:
        if constexpr (EW == 0)
            return quicksort(Items<IW, EW, By::Id> { list->ids, ext }, 0, n, list->interrupt);
        else
            return quicksort(Items<IW, EW, By::Extras> { list->ids, ext }, 0, n, list->interrupt);
    }
}

template <int IW> int sortWithId(_qvt_rlst* list, By by)
{
    switch (list->extSize) {
    case 0:
        return sortAs<IW, 0>(list, by);
    case 1:
        return sortAs<IW, 1>(list, by);
    case 2:
        return sortAs<IW, 2>(list, by);
    case 4:
        return sortAs<IW, 4>(list, by);
    default:
        return sortAs<IW, 8>(list, by);
    }
}

int sortList(_qvt_rlst* list, By by)
{
    if (!list || list->count <= 1)
        return 0;
    switch (list->idSize) {
    case 1:
        return sortWithId<1>(list, by);
    case 2:
        return sortWithId<2>(list, by);
    case 4:
        return sortWithId<4>(list, by);
    default:
        return sortWithId<8>(list, by);
    }
}

const std::uint8_t* idAt(const _qvt_rlst* list, int i)
{
    return list->ids + static_cast<std::size_t>(i) * static_cast<std::size_t>(list->idSize);
}

const std::uint8_t* extAt(const _qvt_rlst* list, int i)
{
    return list->ext.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(list->extSize);
}

bool hasExtras(const _qvt_rlst* list)
{
    return list->extSize > 0 && !list->ext.empty();
}

// Item i against (id, extras): ids, then extras when the list has them.
int compareItem(const _qvt_rlst* list, int i, const std::uint8_t* id, const std::uint8_t* extras)
{
    const int r = order(load(idAt(list, i), list->idSize), load(id, list->idSize));
    if (r != 0 || !hasExtras(list) || !extras)
        return r;
    return order(load(extAt(list, i), list->extSize), load(extras, list->extSize));
}

// Grows the arrays by the step; the list is unchanged when that fails.
bool grow(_qvt_rlst* list)
{
    if (list->capacity > INT_MAX - list->step) {
        qvt_error_set(QVT_E_NOMEM);
        return false;
    }
    const auto capacity = static_cast<std::size_t>(list->capacity + list->step);
    try {
        list->ownIds.resize(capacity * static_cast<std::size_t>(list->idSize));
        if (list->extSize > 0)
            list->ext.resize(capacity * static_cast<std::size_t>(list->extSize));
    } catch (const std::bad_alloc&) {
        qvt_error_set(QVT_E_NOMEM);
        return false;
    }
    list->ids = list->ownIds.data();
    list->capacity = static_cast<int>(capacity);
    return true;
}

// Appends an item without filter or order (results of the set operations).
bool append(_qvt_rlst* list, const std::uint8_t* id, const std::uint8_t* extras)
{
    if (list->count >= list->capacity && !grow(list))
        return false;
    std::memcpy(list->ids + static_cast<std::size_t>(list->count) * static_cast<std::size_t>(list->idSize), id,
        static_cast<std::size_t>(list->idSize));
    if (list->extSize > 0) {
        std::uint8_t* to
            = list->ext.data() + static_cast<std::size_t>(list->count) * static_cast<std::size_t>(list->extSize);
        if (extras)
            std::memcpy(to, extras, static_cast<std::size_t>(list->extSize));
        else
            std::memset(to, 0, static_cast<std::size_t>(list->extSize));
    }
    ++list->count;
    return true;
}

// The ids of s that l also holds, written to out (room for s's count);
// both ascending by id.
template <int IW> int mergeIds(const _qvt_rlst* s, const _qvt_rlst* l, std::uint8_t* out)
{
    using Id = Unsigned<IW>;
    auto at = [](const _qvt_rlst* list, int i) {
        Id v;
        std::memcpy(&v, list->ids + static_cast<std::size_t>(i) * IW, IW);
        return v;
    };
    int i = 0, j = 0, k = 0;
    while (j < s->count && i < l->count) {
        const Id x = at(s, j);
        const Id y = at(l, i);
        if (x == y) {
            std::memcpy(out + static_cast<std::size_t>(k) * IW, &x, IW);
            ++k, ++i, ++j;
        } else if (x > y) {
            ++i;
        } else {
            ++j;
        }
    }
    return k;
}

RowIdList emptyLike(int idSize, int extSize, int capacity)
{
    return qvt_rlst_alloc(nullptr, idSize, extSize, capacity, 0, 0);
}

} // namespace

int qvt_id_cmp(const void* a, const void* b, int w)
{
    return order(load(a, w), load(b, w));
}

int qvt_id_cmp2(const void* a, const void* b, int s, int t)
{
    const int lead = s - t;
    const int r = qvt_id_cmp(a, b, lead);
    if (r != 0 || t == 0)
        return r;
    return qvt_id_cmp(static_cast<const std::uint8_t*>(a) + lead, static_cast<const std::uint8_t*>(b) + lead, t);
}

RowIdList qvt_rlst_alloc(std::uint8_t* buffer, int idSize, int extSize, int capacity, int step, int flags,
    qvt_rlst_filter filter, void* filterData, int filterArgument, const volatile int* interrupt)
{
    // Other widths would make every read of an item run past it.
    if (!validWidth(idSize, false) || !validWidth(extSize, true)) {
        qvt_error_set(QVT_E_RLST_WIDTH);
        return nullptr;
    }
    RowIdList list;
    try {
        list = std::make_unique<_qvt_rlst>();
        list->idSize = idSize;
        list->step = step > 0 ? step : kDefaultStep;
        list->filter = filter;
        list->filterData = filterData;
        list->filterArgument = filterArgument;
        list->interrupt = interrupt;
        if (buffer) {
            list->ids = buffer;
            list->count = list->capacity = std::max(capacity, 0);
            list->flags = flags | QVT_RLST_BORROWED;
            return list;
        }
        list->extSize = extSize;
        list->capacity = capacity < 0 ? kDefaultStep : capacity;
        list->flags = flags & ~QVT_RLST_BORROWED;
        list->ownIds.resize(static_cast<std::size_t>(list->capacity) * static_cast<std::size_t>(idSize));
        list->ext.resize(static_cast<std::size_t>(list->capacity) * static_cast<std::size_t>(extSize));
        list->ids = list->ownIds.data();
    } catch (const std::bad_alloc&) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    return list;
}

void qvt_rlst_free(RowIdList list)
{
    list.reset();
}

void qvt_rlst_clear(_qvt_rlst* list)
{
    if (list)
        list->count = 0;
}

RowIdList qvt_rlst_copy(const _qvt_rlst* list)
{
    if (!list)
        return nullptr;
    RowIdList copy = qvt_rlst_alloc(nullptr, list->idSize, list->extSize, list->count, list->step,
        list->flags & ~QVT_RLST_BORROWED, list->filter, list->filterData, list->filterArgument, list->interrupt);
    if (!copy)
        return nullptr;
    if (list->count == 0)
        return copy;
    std::memcpy(copy->ids, list->ids, static_cast<std::size_t>(list->count) * static_cast<std::size_t>(list->idSize));
    if (hasExtras(list))
        std::memcpy(copy->ext.data(), list->ext.data(),
            static_cast<std::size_t>(list->count) * static_cast<std::size_t>(list->extSize));
    copy->count = list->count;
    return copy;
}

int qvt_rlst_insert(_qvt_rlst* list, const std::uint8_t* item)
{
    if (!list || !item)
        return -1;
    if (list->flags & QVT_RLST_BORROWED) {
        qvt_error_set(QVT_E_RLST_BORROWED);
        return -1;
    }
    const std::uint8_t* id = item;
    const std::uint8_t* extras = list->extSize > 0 ? item + list->idSize : nullptr;
    if (list->filter && list->filter(id, extras, list->filterData, list->filterArgument) == 0)
        return 0;
    if (list->count >= list->capacity && !grow(list))
        return -1;
    int at = list->count;
    if (list->flags & QVT_RLST_SORTED) {
        // After its equals.
        int lo = 0, hi = list->count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (compareItem(list, mid, id, extras) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        at = lo;
    }
    const auto w = static_cast<std::size_t>(list->idSize);
    const auto e = static_cast<std::size_t>(list->extSize);
    const auto tail = static_cast<std::size_t>(list->count - at);
    std::memmove(list->ids + (at + 1) * w, list->ids + at * w, tail * w);
    std::memcpy(list->ids + at * w, id, w);
    if (e > 0) {
        std::memmove(list->ext.data() + (at + 1) * e, list->ext.data() + at * e, tail * e);
        std::memcpy(list->ext.data() + at * e, extras, e);
    }
    ++list->count;
    return 0;
}

int qvt_rlst_delete(_qvt_rlst* list, const std::uint8_t* item)
{
    if (!list || !item)
        return -1;
    if (list->flags & QVT_RLST_BORROWED) {
        qvt_error_set(QVT_E_RLST_BORROWED);
        return -1;
    }
    const std::uint8_t* extras = list->extSize > 0 ? item + list->idSize : nullptr;
    int found = -1;
    if (list->flags & QVT_RLST_SORTED) {
        int lo = 0, hi = list->count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (compareItem(list, mid, item, extras) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < list->count && compareItem(list, lo, item, extras) == 0)
            found = lo;
    } else {
        for (int i = 0; i < list->count && found < 0; ++i)
            if (compareItem(list, i, item, extras) == 0)
                found = i;
    }
    if (found < 0) {
        qvt_error_set(QVT_E_RLST_NOT_FOUND);
        return -1;
    }
    const auto w = static_cast<std::size_t>(list->idSize);
    const auto e = static_cast<std::size_t>(list->extSize);
    const auto tail = static_cast<std::size_t>(list->count - found - 1);
    const auto at = static_cast<std::size_t>(found);
    std::memmove(list->ids + at * w, list->ids + (at + 1) * w, tail * w);
    if (e > 0)
        std::memmove(list->ext.data() + at * e, list->ext.data() + (at + 1) * e, tail * e);
    --list->count;
    return 0;
}

int qvt_rlst_cmp(const _qvt_rlst* list, int index, const std::uint8_t* id, const std::uint8_t* extras)
{
    if (!list || !id || index < 0 || index >= list->count)
        return -1;
    return compareItem(list, index, id, extras);
}

int qvt_rlst_get_id(const _qvt_rlst* list, int index, std::uint8_t* out)
{
    if (!list || !out || index < 0 || index >= list->count)
        return -1;
    std::memcpy(out, idAt(list, index), static_cast<std::size_t>(list->idSize));
    if (hasExtras(list))
        std::memcpy(out + list->idSize, extAt(list, index), static_cast<std::size_t>(list->extSize));
    return 0;
}

int qvt_rlst_sort(_qvt_rlst* list)
{
    if (!list || list->count == 0 || (list->flags & QVT_RLST_SORTED))
        return 0;
    if (sortList(list, By::IdThenExtras) < 0)
        return -1;
    list->flags |= QVT_RLST_SORTED;
    return 0;
}

int qvt_rlst_dsort(_qvt_rlst* list)
{
    return sortList(list, By::Id);
}

int qvt_rlst_esort(_qvt_rlst* list)
{
    return sortList(list, By::Extras);
}

RowIdList qvt_rlst_and(RowIdList a, RowIdList b)
{
    if (!a || !b || a->count == 0 || b->count == 0)
        return nullptr;
    const bool bShorter = b->count < a->count;
    RowIdList s = bShorter ? std::move(b) : std::move(a);
    RowIdList l = bShorter ? std::move(a) : std::move(b);
    if (l->idSize != s->idSize || (hasExtras(s.get()) && l->extSize != s->extSize) || (s->flags & QVT_RLST_BORROWED)) {
        qvt_error_set(QVT_E_RLST_WIDTH);
        return nullptr;
    }
    const bool extras = hasExtras(s.get()) && hasExtras(l.get());
    int i = 0, j = 0, k = 0;
    while (j < s->count && i < l->count) {
        const int r = compareItem(s.get(), j, idAt(l.get(), i), extras ? extAt(l.get(), i) : nullptr);
        if (r == 0) {
            std::memcpy(s->ids + static_cast<std::size_t>(k) * static_cast<std::size_t>(s->idSize), idAt(l.get(), i),
                static_cast<std::size_t>(s->idSize));
            if (hasExtras(s.get()))
                std::memcpy(s->ext.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(s->extSize),
                    extras ? extAt(l.get(), i) : extAt(s.get(), j), static_cast<std::size_t>(s->extSize));
            ++k, ++i, ++j;
        } else if (r > 0) {
            ++i;
        } else {
            ++j;
        }
    }
    if (k == 0)
        return nullptr;
    s->count = k;
    return s;
}

RowIdList qvt_rlst_and_both(const _qvt_rlst* a, const _qvt_rlst* b)
{
    if (!a || !b || a->count == 0 || b->count == 0)
        return nullptr;
    const _qvt_rlst* s = b->count < a->count ? b : a;
    const _qvt_rlst* l = s == b ? a : b;
    if (s->idSize != l->idSize) {
        qvt_error_set(QVT_E_RLST_WIDTH);
        return nullptr;
    }
    RowIdList out = emptyLike(s->idSize, 0, s->count);
    if (!out)
        return nullptr;
    switch (s->idSize) {
    case 1:
        out->count = mergeIds<1>(s, l, out->ids);
        break;
    case 2:
        out->count = mergeIds<2>(s, l, out->ids);
        break;
    case 4:
        out->count = mergeIds<4>(s, l, out->ids);
        break;
    default:
        out->count = mergeIds<8>(s, l, out->ids);
        break;
    }
    if (out->count == 0)
        return nullptr;
    out->flags |= QVT_RLST_SORTED;
    return out;
}

RowIdList qvt_rlst_and_order(_qvt_rlst* a, _qvt_rlst* b)
{
    if (!a || !b || a->count == 0 || b->count == 0)
        return nullptr;
    if (a->idSize != b->idSize) {
        qvt_error_set(QVT_E_RLST_WIDTH);
        return nullptr;
    }
    if (qvt_rlst_dsort(a) < 0 || qvt_rlst_sort(b) < 0)
        return nullptr;
    RowIdList out = emptyLike(a->idSize, a->extSize, std::min(a->count, b->count));
    if (!out)
        return nullptr;
    const int w = a->idSize;
    auto keep = [&](int i) { return append(out.get(), idAt(a, i), hasExtras(a) ? extAt(a, i) : nullptr); };
    if (a->count < b->count) {
        int j = 0;
        for (int i = 0; i < a->count; ++i) {
            const std::uint64_t id = load(idAt(a, i), w);
            while (j < b->count && load(idAt(b, j), w) < id)
                ++j;
            if (j < b->count && load(idAt(b, j), w) == id) {
                if (!keep(i))
                    return nullptr;
                ++j;
            }
        }
    } else {
        int i = 0;
        for (int j = 0; j < b->count; ++j) {
            const std::uint64_t id = load(idAt(b, j), w);
            while (i < a->count && load(idAt(a, i), w) < id)
                ++i;
            if (i < a->count && load(idAt(a, i), w) == id) {
                if (!keep(i))
                    return nullptr;
                ++i;
            }
        }
    }
    if (out->count == 0)
        return nullptr;
    if (qvt_rlst_esort(out.get()) < 0)
        return nullptr;
    return out;
}

int qvt_rlst_unique(const _qvt_rlst* src, _qvt_rlst* dst)
{
    if (!src || !dst)
        return -1;
    dst->count = 0;
    if (src->count == 0)
        return 0;
    if (src->idSize != dst->idSize) {
        qvt_error_set(QVT_E_RLST_WIDTH);
        return -1;
    }
    // The item the destination reads: the id, then extras of its own width.
    std::uint8_t item[16] = {};
    auto insert = [&](int i) {
        std::memcpy(item, idAt(src, i), static_cast<std::size_t>(src->idSize));
        if (dst->extSize > 0 && hasExtras(src) && src->extSize == dst->extSize)
            std::memcpy(item + src->idSize, extAt(src, i), static_cast<std::size_t>(dst->extSize));
        return qvt_rlst_insert(dst, item);
    };
    if (insert(0) < 0)
        return -1;
    std::uint64_t last = load(idAt(src, 0), dst->idSize);
    for (int i = 1; i < src->count; ++i) {
        const std::uint64_t id = load(idAt(src, i), dst->idSize);
        if (id == last)
            continue;
        if (insert(i) < 0)
            return -1;
        last = id;
    }
    return 0;
}

} // namespace qbe
