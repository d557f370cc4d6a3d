#include "legacy/engine/cursor.h"

#include "blockbytes.h"

#include "legacy/engine/btindex.h"
#include "legacy/engine/charcode.h"
#include "legacy/engine/keycompare.h"
#include "legacy/engine/locks.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/rowidlist.h"
#include "legacy/engine/workspace.h"

#include <cstring>
#include <new>

namespace qbe
{

namespace
{

using blockbytes::fail;

constexpr int kMaterialStep = 4096;

int keyTypeOf(const _qvt_idx* idx)
{
    return qvt_idx_rec_key_type(idx->record.data()) & 0xff;
}

int keyLengthOf(const _qvt_idx* idx)
{
    return blockbytes::get16(idx->record.data() + 14);
}

bool textType(int type)
{
    return type == 9 || type == 10;
}

bool isNamedIndex(const _qvt_idx* idx)
{
    return idx && idx->kind != QVT_IDX_KIND_INNER_LIST && idx->kind != QVT_IDX_KIND_USER_LIST;
}

bool isListHandle(const _qvt_idx* idx)
{
    return idx && (idx->kind == QVT_IDX_KIND_INNER_LIST || idx->kind == QVT_IDX_KIND_USER_LIST);
}

// The bytes of a terminated text of the code set, terminator included; -1
// when there is no terminator within the limit.
int textBytes(const std::uint8_t* text, int language, int limit)
{
    const int unit = language == QVT_CODE_UTF16 ? 2 : 1;
    for (int at = 0; at + unit <= limit; at += unit) {
        if (text[at] == 0 && (unit == 1 || text[at + 1] == 0))
            return at + unit;
    }
    return -1;
}

CursorHandle newCursor(int kind, _qvt_wks* wks, int idSize)
{
    CursorHandle cursor(new (std::nothrow) _qvt_cur);
    if (!cursor) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    cursor->kind = kind;
    cursor->wks = wks;
    cursor->idSize = idSize;
    return cursor;
}

bool interrupted(const _qvt_cur* cursor)
{
    return cur_exec_is_intr(cursor) != 0;
}

void setFlag(_qvt_cur* cursor, std::uint16_t flag)
{
    cursor->flags.fetch_or(flag);
}

// Marks the execution over and wakes an interrupting thread waiting for it.
void markExecuted(_qvt_cur* cursor)
{
    std::lock_guard<std::mutex> lock(cursor->doneGuard);
    setFlag(cursor, QVT_CUR_EXECUTED);
    cursor->done.notify_all();
}

struct CursorKindFn;
const CursorKindFn& kindFn(int kind);

// Moves everything of `from` into the record `into`, whose own parts are
// closed: the caller's handle stays valid and now holds the other cursor.
void takeOver(_qvt_cur* into, CursorHandle from)
{
    into->left.reset();
    into->right.reset();
    into->children.clear();
    into->indexCursor.reset();
    into->cond.reset();
    into->ownedList.reset();
    into->kind = from->kind;
    into->idSize = from->idSize;
    into->row = from->row;
    into->rowLength = from->rowLength;
    into->direction = from->direction;
    into->wks = from->wks;
    // The record keeps its own flags: another thread may have interrupted it
    // while the replacement was being built, and it is executed only once its
    // own execution returns.
    into->flags.fetch_or(static_cast<std::uint16_t>(from->flags.load() & QVT_CUR_INTERRUPTED));
    into->list = from->list;
    into->ownedList = std::move(from->ownedList);
    into->position = from->position;
    into->cond = std::move(from->cond);
    into->indexCursor = std::move(from->indexCursor);
    into->lower = from->lower;
    into->upper = from->upper;
    into->positioned = from->positioned;
    into->fields = std::move(from->fields);
    into->searchType = from->searchType;
    into->children = std::move(from->children);
    into->currentChild = from->currentChild;
    into->left = std::move(from->left);
    into->right = std::move(from->right);
    into->end = from->end;
    into->mode = from->mode;
    for (CursorHandle* child : { &into->left, &into->right })
        if (*child)
            (*child)->parent = into;
    for (CursorHandle& child : into->children)
        child->parent = into;
}

// takeOver under the record's guard.
void replaceWith(_qvt_cur* into, CursorHandle from)
{
    std::lock_guard<std::mutex> lock(into->guard);
    takeOver(into, std::move(from));
}

// Puts a cursor into one of an owner's child slots, under the owner's guard.
void setChild(_qvt_cur* owner, CursorHandle* slot, CursorHandle value)
{
    if (value)
        value->parent = owner;
    std::lock_guard<std::mutex> lock(owner->guard);
    *slot = std::move(value);
}

// Takes a cursor out of an owner's child slot; it keeps the owner as parent.
CursorHandle takeChild(_qvt_cur* owner, CursorHandle* slot)
{
    std::lock_guard<std::mutex> lock(owner->guard);
    return std::move(*slot);
}

// The kind's interrupt under the cursor's guard.
void interruptKind(_qvt_cur* cursor);

// A list cursor over a list handle; owning when given the handle.
CursorHandle listCursor(_qvt_wks* wks, _qvt_idx* list, IndexHandle owned, int idSize)
{
    CursorHandle cursor = newCursor(QVT_CUR_LIST, wks, idSize);
    if (!cursor)
        return nullptr;
    cursor->list = owned ? owned.get() : list;
    cursor->ownedList = std::move(owned);
    cursor->position = -1;
    return cursor;
}

// An inner list handle over a row-id list and a cursor that owns it.
CursorHandle innerListCursor(_qvt_wks* wks, RowIdList list, int idSize)
{
    IndexHandle handle = qvt_ls_create_inner(wks, std::move(list), idSize);
    if (!handle) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    _qvt_idx* raw = handle.get();
    return listCursor(wks, raw, std::move(handle), idSize);
}

const _qvt_rlst* listOf(const _qvt_cur* cursor)
{
    return cursor->list ? cursor->list->list.get() : nullptr;
}

// ---- kind operations ----

struct CursorKindFn {
    int (*execute)(_qvt_cur* cursor);
    void (*interrupt)(_qvt_cur* cursor);
    int (*fetch)(_qvt_cur* cursor, int direction);
    int (*getKey)(_qvt_cur* cursor, std::uint8_t* buffer, int size);
    CursorHandle (*copy)(const _qvt_cur* cursor);
};

// List cursor.

int listExecute(_qvt_cur*)
{
    return 0;
}

void flagInterrupt(_qvt_cur* cursor)
{
    setFlag(cursor, QVT_CUR_INTERRUPTED);
}

int listFetch(_qvt_cur* cursor, int direction)
{
    const _qvt_rlst* list = listOf(cursor);
    const int count = list ? list->count : 0;
    if (direction == QVT_FETCH_FIRST || direction == QVT_FETCH_LAST) {
        if (count == 0)
            return 1;
        cursor->position = direction == QVT_FETCH_FIRST ? -1 : count;
        cursor->row = nullptr;
        cursor->rowLength = 0;
        return 1;
    }
    if (count == 0)
        return 0;
    if (direction == QVT_FETCH_PREV) {
        if (cursor->position < 0) {
            cursor->row = nullptr;
            return 0;
        }
        --cursor->position;
    } else if (cursor->position < count) {
        ++cursor->position;
    }
    if (cursor->position < 0 || cursor->position >= count) {
        cursor->row = nullptr;
        cursor->rowLength = 0;
        return 0;
    }
    cursor->row = list->ids + static_cast<std::size_t>(cursor->position) * static_cast<std::size_t>(list->idSize);
    cursor->rowLength = list->idSize;
    return 1;
}

int noKey(_qvt_cur*, std::uint8_t*, int)
{
    return fail(QVT_E_CUR_KIND);
}

CursorHandle listCopy(const _qvt_cur* cursor)
{
    const _qvt_rlst* list = listOf(cursor);
    RowIdList copy = list ? qvt_rlst_copy(list) : nullptr;
    if (list && !copy)
        return nullptr;
    if (!copy)
        return listCursor(cursor->wks, nullptr, nullptr, cursor->idSize);
    return innerListCursor(cursor->wks, std::move(copy), cursor->idSize);
}

// Index cursor.

int indexExecute(_qvt_cur* cursor)
{
    return qvt_idx_cur_open(cursor->indexCursor.get(), cursor->searchType, cursor->lower.data(), cursor->upper.data(),
        cursor->fields.empty() ? nullptr : cursor->fields.data());
}

void indexInterrupt(_qvt_cur* cursor)
{
    setFlag(cursor, QVT_CUR_INTERRUPTED);
    qvt_idx_cur_intr(cursor->indexCursor.get());
}

int indexFetch(_qvt_cur* cursor, int direction)
{
    qvt_idx_cur* ic = cursor->indexCursor.get();
    if (direction == QVT_FETCH_FIRST || direction == QVT_FETCH_LAST) {
        cursor->row = nullptr;
        cursor->rowLength = 0;
        cursor->positioned = 0;
        return qvt_idx_cur_fetch_offset(ic, direction == QVT_FETCH_FIRST ? 0 : 1);
    }
    if (qvt_idx_cur_setdir(ic, direction) != 0)
        return -1;
    if (!cursor->positioned) {
        const int step = qvt_idx_cur_fetch(ic);
        if (step <= 0) {
            cursor->row = nullptr;
            return step;
        }
        cursor->positioned = 1;
    }
    for (;;) {
        const std::uint8_t* row = nullptr;
        int length = 0;
        const int got = qvt_idx_cur_getdid(ic, &row, &length);
        if (got < 0)
            return -1;
        if (got == 1) {
            cursor->row = row;
            cursor->rowLength = length;
            return 1;
        }
        const int step = qvt_idx_cur_fetch(ic);
        if (step <= 0) {
            cursor->row = nullptr;
            cursor->rowLength = 0;
            return step;
        }
    }
}

int indexGetKey(_qvt_cur* cursor, std::uint8_t* buffer, int size)
{
    const _qvt_idx* idx = cursor->cond->idx;
    const int type = keyTypeOf(idx);
    if (!textType(type) && size < qvt_dt_size(type, keyLengthOf(idx)))
        return fail(QVT_E_CUR_KEY_BUFFER);
    return qvt_idx_cur_getkey(cursor->indexCursor.get(), buffer, size);
}

CursorHandle indexPrepare(_qvt_idx* idx, int code, const std::uint8_t* const* values, const std::int16_t* fields);

CursorHandle indexCopy(const _qvt_cur* cursor)
{
    const _qvt_cond* cond = cursor->cond.get();
    const std::uint8_t* values[3] = { nullptr, nullptr, nullptr };
    for (int i = 0; i < 2 && cond->values[static_cast<std::size_t>(i)]; ++i)
        values[i] = cond->values[static_cast<std::size_t>(i)];
    std::vector<std::int16_t> fields = cursor->fields;
    return indexPrepare(cond->idx, cond->code, values, fields.empty() ? nullptr : fields.data());
}

// Union cursor.

int unionExecute(_qvt_cur* cursor)
{
    for (CursorHandle& child : cursor->children) {
        if (interrupted(cursor))
            return fail(QVT_E_CUR_INTERRUPTED);
        if (qvt_cur_execute(child.get()) != 0)
            return -1;
        // Ids of an arrival-order index come unsorted; the union needs them ascending.
        if (child->kind == QVT_CUR_INDEX && qvt_idx_rec_row_form(child->cond->idx->record.data()) == 0) {
            CursorHandle list = qvt_cur_lst_cnv(takeChild(cursor, &child));
            if (!list)
                return -1;
            setChild(cursor, &child, std::move(list));
            if (qvt_cur_lst_sort(child.get()) != 0)
                return -1;
        }
    }
    return 0;
}

void unionInterrupt(_qvt_cur* cursor)
{
    setFlag(cursor, QVT_CUR_INTERRUPTED);
    for (CursorHandle& child : cursor->children)
        if (child)
            interruptKind(child.get());
}

// Whether row a lies strictly beyond row b in the direction.
bool beyond(const std::uint8_t* a, const std::uint8_t* b, int width, int direction)
{
    const int c = qvt_id_cmp(a, b, width);
    return direction == QVT_FETCH_NEXT ? c > 0 : c < 0;
}

int unionFetch(_qvt_cur* cursor, int direction)
{
    auto& children = cursor->children;
    if (direction == QVT_FETCH_FIRST || direction == QVT_FETCH_LAST) {
        for (CursorHandle& child : children)
            if (qvt_cur_fetch(child.get(), direction) < 0)
                return -1;
        cursor->direction = direction == QVT_FETCH_FIRST ? QVT_FETCH_NEXT : QVT_FETCH_PREV;
        cursor->currentChild = -1;
        cursor->row = nullptr;
        cursor->rowLength = 0;
        return 1;
    }
    const int width = cursor->idSize;
    const int current = cursor->currentChild;
    if (current >= 0 && direction != cursor->direction) {
        const std::uint8_t* at = children[static_cast<std::size_t>(current)]->row;
        std::vector<std::uint8_t> mark(at, at + width);
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (static_cast<int>(i) == current)
                continue;
            for (;;) {
                const int step = qvt_cur_fetch(children[i].get(), direction);
                if (step < 0)
                    return -1;
                if (step == 0 || beyond(children[i]->row, mark.data(), width, direction))
                    break;
            }
        }
    } else if (current >= 0) {
        if (qvt_cur_fetch(children[static_cast<std::size_t>(current)].get(), direction) < 0)
            return -1;
    }
    cursor->direction = direction;
    int chosen = -1;
    for (std::size_t i = 0; i < children.size(); ++i) {
        _qvt_cur* child = children[i].get();
        if (!child->row && (current < 0 || static_cast<int>(i) != current)) {
            if (qvt_cur_fetch(child, direction) < 0)
                return -1;
        }
        if (!child->row)
            continue;
        if (chosen < 0 || beyond(children[static_cast<std::size_t>(chosen)]->row, child->row, width, direction))
            chosen = static_cast<int>(i);
    }
    cursor->currentChild = chosen;
    if (chosen < 0) {
        cursor->row = nullptr;
        cursor->rowLength = 0;
        return 0;
    }
    cursor->row = children[static_cast<std::size_t>(chosen)]->row;
    cursor->rowLength = children[static_cast<std::size_t>(chosen)]->rowLength;
    return 1;
}

CursorHandle unionCopy(const _qvt_cur* cursor)
{
    CursorHandle copy = newCursor(QVT_CUR_UNION, cursor->wks, cursor->idSize);
    if (!copy)
        return nullptr;
    for (const CursorHandle& child : cursor->children) {
        CursorHandle c = kindFn(child->kind).copy(child.get());
        if (!c)
            return nullptr;
        c->parent = copy.get();
        copy->children.push_back(std::move(c));
    }
    copy->direction = cursor->direction;
    return copy;
}

// Intersection cursor.

bool emptyList(const _qvt_cur* cursor)
{
    if (cursor->kind != QVT_CUR_LIST)
        return false;
    const _qvt_rlst* list = listOf(cursor);
    return !list || list->count == 0;
}

int andExecute(_qvt_cur* cursor)
{
    for (CursorHandle* side : { &cursor->left, &cursor->right })
        if ((*side)->kind == QVT_CUR_AND && qvt_cur_execute(side->get()) != 0)
            return -1;
    if (emptyList(cursor->left.get()) || emptyList(cursor->right.get())) {
        CursorHandle keep = takeChild(cursor, emptyList(cursor->left.get()) ? &cursor->left : &cursor->right);
        replaceWith(cursor, std::move(keep));
        return 0;
    }
    for (CursorHandle* side : { &cursor->left, &cursor->right }) {
        if (((*side)->kind == QVT_CUR_INDEX || (*side)->kind == QVT_CUR_UNION) && qvt_cur_execute(side->get()) != 0)
            return -1;
        if (qvt_cur_fetch(side->get(), QVT_FETCH_FIRST) < 0)
            return -1;
    }
    if (cursor->mode == 2 || cursor->mode == 3) {
        CursorHandle ordered = takeChild(cursor, cursor->mode == 2 ? &cursor->left : &cursor->right);
        CursorHandle plain = takeChild(cursor, cursor->mode == 2 ? &cursor->right : &cursor->left);
        ordered = qvt_cur_lst_sort_cnv(std::move(ordered));
        if (ordered)
            ordered->parent = cursor;
        plain = qvt_cur_lst_cnv(std::move(plain));
        if (plain)
            plain->parent = cursor;
        if (!ordered || !plain)
            return -1;
        CursorHandle merged = cursor->mode == 2 ? qvt_cur_lst_merge(std::move(ordered), std::move(plain), 2)
                                                : qvt_cur_lst_merge(std::move(plain), std::move(ordered), 3);
        if (!merged)
            return -1;
        replaceWith(cursor, std::move(merged));
        return 0;
    }
    for (CursorHandle* side : { &cursor->left, &cursor->right }) {
        _qvt_cur* c = side->get();
        const bool ordered = c->kind == QVT_CUR_INDEX && qvt_idx_rec_row_form(c->cond->idx->record.data()) == 1
            && c->cond->code == QVT_COND_EQ;
        if (c->kind == QVT_CUR_INDEX && !ordered) {
            CursorHandle list = qvt_cur_lst_cnv(takeChild(cursor, side));
            if (!list)
                return -1;
            setChild(cursor, side, std::move(list));
        }
        if ((*side)->kind == QVT_CUR_LIST && qvt_cur_lst_sort(side->get()) != 0)
            return -1;
    }
    if (cursor->left->kind == QVT_CUR_LIST && cursor->right->kind == QVT_CUR_LIST) {
        CursorHandle left = takeChild(cursor, &cursor->left);
        CursorHandle right = takeChild(cursor, &cursor->right);
        CursorHandle merged = qvt_cur_lst_merge(std::move(left), std::move(right), 1);
        if (!merged)
            return -1;
        replaceWith(cursor, std::move(merged));
        return 0;
    }
    cursor->direction = QVT_FETCH_PREV;
    cursor->end = 1;
    return 0;
}

void andInterrupt(_qvt_cur* cursor)
{
    setFlag(cursor, QVT_CUR_INTERRUPTED);
    if (cursor->left)
        interruptKind(cursor->left.get());
    if (cursor->right)
        interruptKind(cursor->right.get());
}

int andFetch(_qvt_cur* cursor, int direction)
{
    _qvt_cur* l = cursor->left.get();
    _qvt_cur* r = cursor->right.get();
    if (!l || !r)
        return fail(QVT_E_IDX_NULL);
    if (direction == QVT_FETCH_FIRST || direction == QVT_FETCH_LAST) {
        if (qvt_cur_fetch(l, direction) < 0 || qvt_cur_fetch(r, direction) < 0)
            return -1;
        cursor->direction = direction == QVT_FETCH_FIRST ? QVT_FETCH_PREV : QVT_FETCH_NEXT;
        cursor->end = 1;
        cursor->row = nullptr;
        cursor->rowLength = 0;
        return 1;
    }
    if (direction == cursor->direction && cursor->end)
        return 0;
    if (direction != cursor->direction) {
        cursor->direction = direction;
        cursor->end = 0;
    }
    auto exhausted = [cursor](int step) {
        cursor->row = nullptr;
        cursor->rowLength = 0;
        if (step == 0)
            cursor->end = 1;
        return step;
    };
    // Positive when a lies ahead of b in the direction.
    const int width = cursor->idSize;
    auto ahead = [width, direction](const std::uint8_t* a, const std::uint8_t* b) {
        const int c = qvt_id_cmp(a, b, width);
        return direction == QVT_FETCH_NEXT ? c : -c;
    };
    int step = qvt_cur_fetch(l, direction);
    if (step <= 0)
        return exhausted(step);
    for (;;) {
        step = qvt_cur_fetch(r, direction);
        if (step <= 0)
            return exhausted(step);
        int c = ahead(r->row, l->row);
        while (c > 0) {
            step = qvt_cur_fetch(l, direction);
            if (step <= 0)
                return exhausted(step);
            c = ahead(r->row, l->row);
        }
        if (c == 0) {
            cursor->row = l->row;
            cursor->rowLength = l->rowLength;
            return 1;
        }
    }
}

CursorHandle andCopy(const _qvt_cur* cursor)
{
    if (!cursor->left || !cursor->right) {
        qvt_error_set(QVT_E_IDX_NULL);
        return nullptr;
    }
    CursorHandle left = kindFn(cursor->left->kind).copy(cursor->left.get());
    CursorHandle right = left ? kindFn(cursor->right->kind).copy(cursor->right.get()) : nullptr;
    if (!left || !right)
        return nullptr;
    return qvt_cur_prepare_and(std::move(left), std::move(right), 1);
}

const CursorKindFn& kindFn(int kind)
{
    static const CursorKindFn table[] = {
        { listExecute, flagInterrupt, listFetch, noKey, listCopy },
        { indexExecute, indexInterrupt, indexFetch, indexGetKey, indexCopy },
        { unionExecute, unionInterrupt, unionFetch, noKey, unionCopy },
        { andExecute, andInterrupt, andFetch, noKey, andCopy },
    };
    return table[kind];
}

// The kind's interrupt under the cursor's guard.
void interruptKind(_qvt_cur* cursor)
{
    std::lock_guard<std::mutex> lock(cursor->guard);
    kindFn(cursor->kind).interrupt(cursor);
}

// ---- preparation ----

CursorHandle listPrepare(_qvt_idx* idx, int code)
{
    if (!isListHandle(idx) || code != QVT_COND_ALL)
        return nullptr;
    return listCursor(idx->wks, idx, nullptr, idx->idSize);
}

CursorHandle indexPrepare(_qvt_idx* idx, int code, const std::uint8_t* const* values, const std::int16_t* fields)
{
    if (!isNamedIndex(idx) || code < QVT_COND_ALL || code > QVT_COND_BOX || code == 102 || code == QVT_COND_ANY
        || code == 109)
        return nullptr;
    Condition cond = qvt_cur_cond_alloc(idx, code, values);
    if (!cond)
        return nullptr;
    CursorHandle cursor = newCursor(QVT_CUR_INDEX, idx->wks, idx->idSize);
    if (!cursor)
        return nullptr;
    if (fields) {
        for (const std::int16_t* f = fields;; ++f) {
            cursor->fields.push_back(*f);
            if (*f < 0)
                break;
        }
    }
    std::vector<const std::uint8_t*> lower;
    const std::uint8_t* upper = nullptr;
    const int type = qvt_cur_cond_parse_key(cond.get(), &lower, &upper);
    if (type < 0)
        return nullptr;
    cursor->searchType = type;
    cursor->lower = { lower.empty() ? nullptr : lower[0], nullptr };
    cursor->upper = { upper, nullptr };
    cursor->cond = std::move(cond);
    cursor->indexCursor = qvt_idx_cur_prepare(idx);
    if (!cursor->indexCursor)
        return nullptr;
    return cursor;
}

CursorHandle unionPrepare(_qvt_idx* idx, int code, const std::uint8_t* const* values)
{
    if (code != QVT_COND_ANY || !isNamedIndex(idx) || !values)
        return nullptr;
    CursorHandle cursor = newCursor(QVT_CUR_UNION, idx->wks, idx->idSize);
    if (!cursor)
        return nullptr;
    for (const std::uint8_t* const* v = values; *v; ++v) {
        const std::uint8_t* one[] = { *v, nullptr };
        CursorHandle child = qvt_cur_prepare(idx, QVT_COND_EQ, one);
        if (!child)
            return nullptr;
        child->parent = cursor.get();
        cursor->children.push_back(std::move(child));
    }
    cursor->direction = QVT_FETCH_NEXT;
    cursor->currentChild = -1;
    return cursor;
}

// Materialises a cursor from where it stands, with ordinals when asked.
RowIdList materialise(_qvt_cur* cursor, bool ordinals)
{
    RowIdList list = qvt_rlst_alloc(nullptr, cursor->idSize, ordinals ? 4 : 0, kMaterialStep, kMaterialStep, 0);
    if (!list)
        return nullptr;
    if (interrupted(cursor)) {
        qvt_error_set(QVT_E_CUR_INTERRUPTED);
        return list;
    }
    std::vector<std::uint8_t> item(static_cast<std::size_t>(cursor->idSize) + 4, 0);
    for (;;) {
        const int step = qvt_cur_fetch(cursor, QVT_FETCH_NEXT);
        if (step == 0)
            break;
        // A list cut short would answer with rows missing: fail instead
        // (an interruption leaves the empty list, as below).
        if (step < 0) {
            if (interrupted(cursor))
                break;
            return nullptr;
        }
        std::memcpy(item.data(), cursor->row, static_cast<std::size_t>(cursor->idSize));
        const std::uint32_t ordinal = static_cast<std::uint32_t>(list->count);
        blockbytes::put32(item.data() + cursor->idSize, ordinal);
        if (qvt_rlst_insert(list.get(), item.data()) != 0)
            return nullptr;
        if (interrupted(cursor)) {
            qvt_error_set(QVT_E_CUR_INTERRUPTED);
            qvt_rlst_clear(list.get());
            break;
        }
    }
    if (interrupted(cursor))
        qvt_rlst_clear(list.get());
    return list;
}

} // namespace

// ---- conditions ----

Condition qvt_cur_cond_alloc(_qvt_idx* idx, int code, const std::uint8_t* const* values)
{
    if (!idx) {
        qvt_error_set(QVT_E_IDX_NULL);
        return nullptr;
    }
    Condition cond(new (std::nothrow) _qvt_cond);
    if (!cond) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    cond->idx = idx;
    cond->code = code;
    int count = 0;
    while (values && values[count]) {
        if (++count > QVT_COND_MAX_VALUES) {
            qvt_error_set(QBE_E_CUR_VALUES);
            return nullptr;
        }
    }
    const int type = keyTypeOf(idx);
    const int language = qvt_idx_language(idx->wks);
    std::vector<std::size_t> offsets;
    try {
        if (!textType(type)) {
            const int size = qvt_dt_size(type, keyLengthOf(idx));
            if (size <= 0) {
                qvt_error_set(QVT_E_BT_KEY_TYPE);
                return nullptr;
            }
            for (int i = 0; i < count; ++i) {
                offsets.push_back(cond->block.size());
                cond->block.insert(cond->block.end(), values[i], values[i] + size);
            }
        } else {
            const _qbe_code_entry* codeSet = qvt_code_entry(language);
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* text = values[i];
                int limit = QVT_COND_MAX_TEXT;
                if (idx->keyFn && codeSet) {
                    int length = 0;
                    text = idx->keyFn(values[i], codeSet, &length);
                    if (!text) {
                        qvt_error_set(QVT_E_IDX_KEY_FN);
                        return nullptr;
                    }
                    limit = std::min(limit, length + 4);
                }
                const int bytes = textBytes(text, language, limit);
                if (bytes < 0) {
                    qvt_error_set(QBE_E_CUR_VALUES);
                    return nullptr;
                }
                offsets.push_back(cond->block.size());
                cond->block.insert(cond->block.end(), text, text + bytes);
            }
        }
    } catch (const std::bad_alloc&) {
        qvt_error_set(QVT_E_NOMEM);
        return nullptr;
    }
    if (code == QVT_COND_BETWEEN && count >= 2) {
        if (type == 10)
            return nullptr;
        int order = 0;
        if (qvt_dt_cmp(language, type, cond->block.data() + offsets[0], cond->block.data() + offsets[1], &order,
                QVT_COND_MAX_TEXT)
            != 0)
            return nullptr;
        if (order > 0) {
            std::vector<std::uint8_t> swapped(cond->block.begin() + static_cast<std::ptrdiff_t>(offsets[1]),
                cond->block.begin() + static_cast<std::ptrdiff_t>(count > 2 ? offsets[2] : cond->block.size()));
            const std::size_t secondLength = swapped.size();
            swapped.insert(swapped.end(), cond->block.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                cond->block.begin() + static_cast<std::ptrdiff_t>(offsets[1]));
            std::copy(swapped.begin(), swapped.end(), cond->block.begin() + static_cast<std::ptrdiff_t>(offsets[0]));
            offsets[1] = offsets[0] + secondLength;
        } else if (order == 0) {
            cond->code = QVT_COND_EQ;
            count = 1;
        }
    }
    for (int i = 0; i < count; ++i)
        cond->values.push_back(cond->block.data() + offsets[static_cast<std::size_t>(i)]);
    cond->values.push_back(nullptr);
    return cond;
}

void qvt_cur_cond_free(Condition cond)
{
    cond.reset();
}

int qvt_cur_cond_parse_key(const _qvt_cond* cond, std::vector<const std::uint8_t*>* lower, const std::uint8_t** upper)
{
    if (!cond || !lower || !upper)
        return -1;
    lower->clear();
    *upper = nullptr;
    const auto& v = cond->values;
    switch (cond->code) {
    case QVT_COND_ALL:
        return 3;
    case QVT_COND_EQ:
    case QVT_COND_LT:
    case QVT_COND_GT:
    case QVT_COND_LE:
    case QVT_COND_GE:
    case QVT_COND_PREFIX: {
        static const int types[] = { 0, 0, 0, 4, 6, 5, 7, 1 };
        if (!v[0])
            return -1;
        lower->push_back(v[0]);
        return types[cond->code - QVT_COND_ALL];
    }
    case QVT_COND_BETWEEN:
    case QVT_COND_BOX:
        if (!v[0] || !v[1])
            return -1;
        lower->push_back(v[0]);
        *upper = v[1];
        return 2;
    case QVT_COND_ANY:
        for (const std::uint8_t* p : v)
            if (p)
                lower->push_back(p);
        return 0;
    default:
        return -1;
    }
}

// ---- cursors ----

CursorHandle qvt_cur_prepare(_qvt_idx* idx, int code, const std::uint8_t* const* values, const std::int16_t* fields)
{
    if (!idx) {
        qvt_error_set(QVT_E_IDX_NULL);
        return nullptr;
    }
    CursorHandle cursor = listPrepare(idx, code);
    if (!cursor && !isListHandle(idx))
        cursor = indexPrepare(idx, code, values, fields);
    if (!cursor && !isListHandle(idx))
        cursor = unionPrepare(idx, code, values);
    if (cursor)
        cursor->wks = idx->wks;
    return cursor;
}

CursorHandle qvt_cur_prepare_and(CursorHandle left, CursorHandle right, int mode)
{
    if (!left)
        return right;
    if (!right)
        return left;
    for (const _qvt_cur* side : { left.get(), right.get() }) {
        if (side->kind == QVT_CUR_INDEX && side->cond->idx->kind == QVT_KIND_MASTER) {
            qvt_error_set(QVT_E_CUR_KIND);
            return nullptr;
        }
    }
    if (left->idSize != right->idSize) {
        qvt_error_set(QBE_E_CUR_WIDTHS);
        return nullptr;
    }
    CursorHandle cursor = newCursor(QVT_CUR_AND, left->wks, left->idSize);
    if (!cursor)
        return nullptr;
    cursor->mode = mode >= 1 && mode <= 3 ? mode : 1;
    left->parent = cursor.get();
    right->parent = cursor.get();
    cursor->left = std::move(left);
    cursor->right = std::move(right);
    return cursor;
}

int cur_exec_is_intr(const _qvt_cur* cursor)
{
    for (const _qvt_cur* c = cursor; c; c = c->parent)
        if (c->flags.load() & QVT_CUR_INTERRUPTED)
            return 1;
    return 0;
}

int qvt_cur_execute(_qvt_cur* cursor)
{
    if (!cursor)
        return fail(QVT_E_IDX_NULL);
    setFlag(cursor, QVT_CUR_STARTED);
    if (interrupted(cursor)) {
        markExecuted(cursor);
        return fail(QVT_E_CUR_INTERRUPTED);
    }
    if (cursor->flags.load() & QVT_CUR_EXECUTED)
        return 0;
    _qvt_lck* lock = cursor->wks ? &cursor->wks->lock : nullptr;
    if (lock) {
        const int got = qvt_lck_lock(lock, QVT_LCK_SHARED);
        if (got != 0) {
            if (got == 1)
                qvt_error_set(QVT_E_WKS_BUSY);
            markExecuted(cursor);
            return -1;
        }
    }
    const int kind = cursor->kind;
    const int result = kindFn(kind).execute(cursor);
    if (lock)
        static_cast<void>(qvt_lck_unlock(lock));
    markExecuted(cursor);
    return result;
}

int qvt_cur_intr(_qvt_cur* cursor)
{
    if (!cursor || interrupted(cursor))
        return 0;
    interruptKind(cursor);
    std::unique_lock<std::mutex> lock(cursor->doneGuard);
    cursor->done.wait(lock, [cursor] {
        const std::uint16_t flags = cursor->flags.load();
        return !(flags & QVT_CUR_STARTED) || (flags & QVT_CUR_EXECUTED);
    });
    return 0;
}

void qvt_cur_close(CursorHandle cursor)
{
    cursor.reset();
}

int qvt_cur_fetch(_qvt_cur* cursor, int direction)
{
    if (!cursor)
        return fail(QVT_E_IDX_NULL);
    if (interrupted(cursor))
        return fail(QVT_E_CUR_INTERRUPTED);
    if (direction < QVT_FETCH_NEXT || direction > QVT_FETCH_LAST)
        direction = QVT_FETCH_NEXT;
    return kindFn(cursor->kind).fetch(cursor, direction);
}

int qvt_cur_get_did(_qvt_cur* cursor, const std::uint8_t** row, int* length)
{
    if (!cursor || !row || !length)
        return fail(QVT_E_IDX_NULL);
    if (interrupted(cursor))
        return fail(QVT_E_CUR_INTERRUPTED);
    *row = cursor->row;
    *length = cursor->row ? cursor->rowLength : 0;
    return 0;
}

int qvt_cur_get_key(_qvt_cur* cursor, std::uint8_t* buffer, int size)
{
    if (!cursor || !buffer)
        return fail(QVT_E_IDX_NULL);
    if (interrupted(cursor))
        return fail(QVT_E_CUR_INTERRUPTED);
    return kindFn(cursor->kind).getKey(cursor, buffer, size);
}

int qvt_cur_get_cnt(_qvt_cur* cursor, int* count)
{
    if (!cursor || !count)
        return fail(QVT_E_IDX_NULL);
    *count = 0;
    if (interrupted(cursor))
        return fail(QVT_E_CUR_INTERRUPTED);
    CursorHandle copy = kindFn(cursor->kind).copy(cursor);
    if (!copy)
        return -1;
    copy->parent = cursor;
    if (qvt_cur_execute(copy.get()) != 0)
        return -1;
    if (qvt_cur_fetch(copy.get(), QVT_FETCH_FIRST) < 0)
        return -1;
    int step = 0;
    while ((step = qvt_cur_fetch(copy.get(), QVT_FETCH_NEXT)) == 1)
        ++*count;
    return step;
}

// ---- conversions ----

CursorHandle qvt_cur_lst_cnv(CursorHandle cursor)
{
    if (!cursor)
        return nullptr;
    if (cursor->kind == QVT_CUR_LIST) {
        if (cursor->ownedList)
            return cursor;
        const _qvt_rlst* list = listOf(cursor.get());
        RowIdList copy = list ? qvt_rlst_copy(list) : nullptr;
        if (list && !copy)
            return nullptr;
        if (!copy)
            return cursor;
        return innerListCursor(cursor->wks, std::move(copy), cursor->idSize);
    }
    RowIdList list = materialise(cursor.get(), false);
    if (!list)
        return nullptr;
    return innerListCursor(cursor->wks, std::move(list), cursor->idSize);
}

CursorHandle qvt_cur_lst_sort_cnv(CursorHandle cursor)
{
    if (!cursor)
        return nullptr;
    if (cursor->kind == QVT_CUR_LIST) {
        const _qvt_rlst* list = listOf(cursor.get());
        RowIdList out = qvt_rlst_alloc(nullptr, cursor->idSize, 4, list ? list->count : 0, kMaterialStep, 0);
        if (!out)
            return nullptr;
        std::vector<std::uint8_t> item(static_cast<std::size_t>(cursor->idSize) + 4, 0);
        for (int i = 0; list && i < list->count; ++i) {
            std::memcpy(item.data(), list->ids + static_cast<std::size_t>(i) * static_cast<std::size_t>(list->idSize),
                static_cast<std::size_t>(cursor->idSize));
            blockbytes::put32(item.data() + cursor->idSize, static_cast<std::uint32_t>(i));
            if (qvt_rlst_insert(out.get(), item.data()) != 0)
                return nullptr;
        }
        return innerListCursor(cursor->wks, std::move(out), cursor->idSize);
    }
    RowIdList list = materialise(cursor.get(), true);
    if (!list)
        return nullptr;
    return innerListCursor(cursor->wks, std::move(list), cursor->idSize);
}

int qvt_cur_lst_sort(_qvt_cur* cursor)
{
    if (!cursor)
        return fail(QVT_E_IDX_NULL);
    if (interrupted(cursor))
        return fail(QVT_E_CUR_INTERRUPTED);
    const _qvt_rlst* list = listOf(cursor);
    if (!list || (list->flags & QVT_RLST_SORTED))
        return 0;
    if (!cursor->ownedList) {
        RowIdList copy = qvt_rlst_copy(list);
        if (!copy)
            return -1;
        IndexHandle handle = qvt_ls_create_inner(cursor->wks, std::move(copy), cursor->idSize);
        if (!handle)
            return fail(QVT_E_NOMEM);
        cursor->list = handle.get();
        cursor->ownedList = std::move(handle);
    }
    return qvt_rlst_dsort(cursor->ownedList->list.get());
}

CursorHandle qvt_cur_lst_merge(CursorHandle left, CursorHandle right, int mode)
{
    if (!left || !right)
        return nullptr;
    if (interrupted(left.get()) || interrupted(right.get())) {
        qvt_error_set(QVT_E_CUR_INTERRUPTED);
        return nullptr;
    }
    _qvt_rlst* a = left->list ? left->list->list.get() : nullptr;
    _qvt_rlst* b = right->list ? right->list->list.get() : nullptr;
    RowIdList result;
    if (a && b && a->count > 0 && b->count > 0) {
        if (mode == 1)
            result = qvt_rlst_and_both(a, b);
        else if (mode == 2)
            result = qvt_rlst_and_order(a, b);
        else
            result = qvt_rlst_and_order(b, a);
    }
    if (!result) {
        if (qvt_error_code() == QVT_E_NOMEM)
            return nullptr;
        result = qvt_rlst_alloc(nullptr, left->idSize, 0, 0, kMaterialStep, 0);
        if (!result)
            return nullptr;
    }
    _qvt_wks* wks = left->wks;
    const int width = left->idSize;
    left.reset();
    right.reset();
    return innerListCursor(wks, std::move(result), width);
}

// ---- sort ----

namespace
{

struct SortCall {
    std::size_t size;
    qbe_qsort_cmp compare;
    void* user;
    bool words;
};

void exchange(const SortCall& s, char* a, char* b, std::size_t n)
{
    if (s.words) {
        for (std::size_t i = 0; i < n; i += 4) {
            std::uint32_t x;
            std::uint32_t y;
            std::memcpy(&x, a + i, 4);
            std::memcpy(&y, b + i, 4);
            std::memcpy(a + i, &y, 4);
            std::memcpy(b + i, &x, 4);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            std::swap(a[i], b[i]);
    }
}

char* med3(const SortCall& s, char* a, char* b, char* c)
{
    return s.compare(a, b, s.user) < 0 ? (s.compare(b, c, s.user) < 0 ? b : (s.compare(a, c, s.user) < 0 ? c : a))
                                       : (s.compare(b, c, s.user) > 0 ? b : (s.compare(a, c, s.user) < 0 ? a : c));
}

void insertionSort(const SortCall& s, char* base, std::size_t n)
{
    const std::size_t es = s.size;
    for (char* pm = base + es; pm < base + n * es; pm += es)
        for (char* pl = pm; pl > base && s.compare(pl - es, pl, s.user) > 0; pl -= es)
            exchange(s, pl, pl - es, es);
}

void quicksort(const SortCall& s, char* a, std::size_t n)
{
    const std::size_t es = s.size;
    for (;;) {
        if (n < 7) {
            insertionSort(s, a, n);
            return;
        }
        char* pm = a + (n / 2) * es;
        if (n > 7) {
            char* pl = a;
            char* pn = a + (n - 1) * es;
            if (n > 40) {
                const std::size_t d = (n / 8) * es;
                pl = med3(s, pl, pl + d, pl + 2 * d);
                pm = med3(s, pm - d, pm, pm + d);
                pn = med3(s, pn - 2 * d, pn - d, pn);
            }
            pm = med3(s, pl, pm, pn);
        }
        exchange(s, a, pm, es);
        char* pa = a + es;
        char* pb = pa;
        char* pc = a + (n - 1) * es;
        char* pd = pc;
        bool swapped = false;
        for (;;) {
            int r = 0;
            while (pb <= pc && (r = s.compare(pb, a, s.user)) <= 0) {
                if (r == 0) {
                    swapped = true;
                    exchange(s, pa, pb, es);
                    pa += es;
                }
                pb += es;
            }
            while (pb <= pc && (r = s.compare(pc, a, s.user)) >= 0) {
                if (r == 0) {
                    swapped = true;
                    exchange(s, pc, pd, es);
                    pd -= es;
                }
                pc -= es;
            }
            if (pb > pc)
                break;
            exchange(s, pb, pc, es);
            swapped = true;
            pb += es;
            pc -= es;
        }
        if (!swapped) {
            insertionSort(s, a, n);
            return;
        }
        char* pn = a + n * es;
        std::size_t r = std::min(static_cast<std::size_t>(pa - a), static_cast<std::size_t>(pb - pa));
        if (r > 0)
            exchange(s, a, pb - r, r);
        r = std::min(static_cast<std::size_t>(pd - pc), static_cast<std::size_t>(pn - pd) - es);
        if (r > 0)
            exchange(s, pb, pn - r, r);
        if ((r = static_cast<std::size_t>(pb - pa)) > es)
            quicksort(s, a, r / es);
        if ((r = static_cast<std::size_t>(pd - pc)) > es) {
            a = pn - r;
            n = r / es;
            continue;
        }
        return;
    }
}

} // namespace

void qbe_qsort(void* base, std::size_t count, std::size_t size, qbe_qsort_cmp compare, void* user)
{
    if (!base || !compare || size == 0 || count < 2)
        return;
    const bool words = reinterpret_cast<std::uintptr_t>(base) % 4 == 0 && size % 4 == 0;
    const SortCall s { size, compare, user, words };
    quicksort(s, static_cast<char*>(base), count);
}

// ---- flat interface ----

CursorHandle qbe_pre_btc(_qvt_idx* idx, int condition, const std::uint8_t* const* values)
{
    if (!idx || !values || condition == 0) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    if (!isNamedIndex(idx) || (idx->kind != QVT_KIND_BTREE && idx->kind != QVT_KIND_MASTER)) {
        qvt_error_set(QBE_E_CUR_INDEX);
        return nullptr;
    }
    if (condition < QVT_COND_EQ || condition > QVT_COND_BETWEEN
        || (condition == QVT_COND_PREFIX && !textType(keyTypeOf(idx)))) {
        qvt_error_set(QBE_E_CUR_CONDITION);
        return nullptr;
    }
    int count = 0;
    while (values[count])
        ++count;
    bool fits = false;
    if (count == 1)
        fits = condition != QVT_COND_BETWEEN && condition != QVT_COND_BOX;
    else if (count == 2)
        fits = condition == QVT_COND_ANY || condition == QVT_COND_BETWEEN;
    else if (count >= 3)
        fits = condition == QVT_COND_ANY;
    if (!fits) {
        qvt_error_set(QBE_E_CUR_VALUES);
        return nullptr;
    }
    return qvt_cur_prepare(idx, condition, values);
}

CursorHandle qbe_pre_mtc(_qvt_idx* idx, int condition, const std::uint8_t* const* values)
{
    if (idx && (!isNamedIndex(idx) || idx->kind != QVT_KIND_MASTER)) {
        qvt_error_set(QBE_E_CUR_INDEX);
        return nullptr;
    }
    if (condition == QVT_COND_ANY) {
        qvt_error_set(QBE_E_CUR_CONDITION);
        return nullptr;
    }
    return qbe_pre_btc(idx, condition, values);
}

CursorHandle qbe_pre_ftc(_qvt_idx* idx, const std::uint8_t* key, const std::int16_t* fields)
{
    if (!idx || !key) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    if (!isNamedIndex(idx) || idx->kind != QVT_KIND_FULLTEXT) {
        qvt_error_set(QBE_E_CUR_INDEX);
        return nullptr;
    }
    const std::uint8_t* values[] = { key, nullptr };
    return qvt_cur_prepare(idx, QVT_COND_PREFIX, values, fields);
}

CursorHandle qbe_pre_ztc(_qvt_idx* idx, const std::uint8_t* first, const std::uint8_t* second)
{
    if (!idx || !first) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    if (!isNamedIndex(idx) || idx->kind != QVT_KIND_ZORDER) {
        qvt_error_set(QBE_E_CUR_INDEX);
        return nullptr;
    }
    const std::uint8_t* values[] = { first, second, nullptr };
    return qvt_cur_prepare(idx, second ? QVT_COND_BOX : QVT_COND_EQ, values);
}

CursorHandle qbe_pre_all(_qvt_idx* idx)
{
    if (!idx) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    const std::uint8_t* none[] = { nullptr };
    return qvt_cur_prepare(idx, QVT_COND_ALL, none);
}

CursorHandle qbe_pre_and(CursorHandle left, CursorHandle right, int mode)
{
    if (!left && !right) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    return qvt_cur_prepare_and(std::move(left), std::move(right), mode);
}

int qbe_exe_cur(_qvt_cur* cursor)
{
    if (!cursor)
        return fail(QBE_E_IDX_ARG);
    return qvt_cur_execute(cursor);
}

int qbe_int_cur(_qvt_cur* cursor)
{
    if (!cursor)
        return fail(QBE_E_IDX_ARG);
    return qvt_cur_intr(cursor);
}

void qbe_cls_cur(CursorHandle cursor)
{
    qvt_cur_close(std::move(cursor));
}

int qbe_mov_cur(_qvt_cur* cursor, int direction)
{
    if (!cursor)
        return fail(QBE_E_IDX_ARG);
    return qvt_cur_fetch(cursor, direction);
}

int qbe_get_key(_qvt_cur* cursor, std::uint8_t* buffer, int size)
{
    if (!cursor || !buffer)
        return fail(QBE_E_IDX_ARG);
    return qvt_cur_get_key(cursor, buffer, size);
}

int qbe_get_dat(_qvt_cur* cursor, const std::uint8_t** data, int* length)
{
    if (!cursor || !data || !length)
        return fail(QBE_E_IDX_ARG);
    return qvt_cur_get_did(cursor, data, length);
}

int qbe_get_cnt(_qvt_cur* cursor)
{
    if (!cursor)
        return fail(QBE_E_IDX_ARG);
    int count = 0;
    if (qvt_cur_get_cnt(cursor, &count) < 0)
        return -1;
    return count;
}

IndexHandle qbe_cre_lst(_qvt_wks* wks, int elementSize, int capacity, int growth, int flag)
{
    return qvt_ls_create_user(wks, nullptr, elementSize, capacity, growth, flag);
}

IndexHandle qbe_cre_arr(_qvt_wks* wks, int elementSize, std::uint8_t* data, int count)
{
    return qvt_ls_create_user(wks, data, elementSize, count, -1, 0);
}

void qbe_rel_lst(IndexHandle list)
{
    qvt_ls_drop(std::move(list));
}

int qbe_add_lst(_qvt_idx* list, const std::uint8_t* element)
{
    return qvt_ls_insert(list, element);
}

int qbe_del_lst(_qvt_idx* list, const std::uint8_t* element)
{
    return qvt_ls_delete(list, element);
}

} // namespace qbe
