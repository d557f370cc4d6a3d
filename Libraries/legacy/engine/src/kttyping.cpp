// The keyword tree's search as you type: a path down the character tree,
// one entry per typed character, each with the node reached and its row
// count; the next characters are the ones the current node goes on with.
// The typed text and the path are bounded (127 characters, 128 entries).

#include "ktkind.h"

#include "blockbytes.h"

#include "legacy/engine/keywordtree.h"
#include "legacy/engine/vrow.h"

#include <cstdio>
#include <new>
#include <unordered_set>
#include <vector>

namespace qbe
{

namespace
{

using blockbytes::fail;

enum : int {
    QVT_E_KT_NO_MATCH = 150012,
};

// The label position of the current entry: how many entries before it name
// the same node (the bytes of a string node's label taken so far).
std::uint16_t positionOf(const qvt_kt_search& s)
{
    int run = 0;
    for (int i = s.depth; i > 0 && s.path[static_cast<std::size_t>(i - 1)].node == s.path[s.depth].node; --i)
        ++run;
    return static_cast<std::uint16_t>(run);
}

std::size_t typedLength(const qvt_kt_search& s)
{
    std::size_t n = 0;
    while (n < s.typed.size() - 1 && s.typed[n] != 0)
        ++n;
    return n;
}

// 1 matched, 0 no match, -1 failure.
int typeCharacter(KtKindHandle* t, qvt_kt_search* s, std::uint8_t character)
{
    if (character == 0)
        return 1;
    const qvt_kt_path_entry& here = s->path[s->depth];
    const std::size_t length = typedLength(*s);
    if (here.node == 0 || s->depth + 1 >= QVT_KT_PATH || length + 1 >= s->typed.size())
        return 0;
    KtNode node;
    if (t->readNode(here.node, &node) != 0)
        return -1;
    qvt_kt_path_entry next;
    if (node.string) {
        const std::size_t at = s->position;
        if (at >= node.label.size() || node.label[at] != character)
            return 0;
        next = { at + 1 == node.label.size() ? node.child : here.node, node.count, character };
    } else {
        bool found = false;
        for (const KtEntry& e : node.entries) {
            if (e.count > 0 && e.character == character) {
                next = { e.child, e.count, character };
                found = true;
                break;
            }
        }
        if (!found)
            return 0;
    }
    ++s->depth;
    s->path[s->depth] = next;
    s->typed[length] = character;
    s->typed[length + 1] = 0;
    return 1;
}

// The characters that may follow, zero-terminated and cut to the buffer.
int nextCharacters(KtKindHandle* t, const qvt_kt_search& s, std::uint8_t* out, int size)
{
    int written = 0;
    auto add = [&](std::uint8_t c) {
        if (out && written + 1 < size)
            out[written++] = c;
    };
    const qvt_kt_path_entry& here = s.path[s.depth];
    if (here.node != 0) {
        KtNode node;
        if (t->readNode(here.node, &node) != 0)
            return -1;
        if (node.string) {
            if (s.position < node.label.size())
                add(node.label[s.position]);
        } else {
            for (const KtEntry& e : node.entries) {
                if (e.count > 0)
                    add(e.character);
            }
        }
    }
    if (out && size > 0)
        out[written] = 0;
    return 0;
}

// 1 matched, 0 no match, -1 failure.
int incSearch(KtKindHandle* t, qvt_kt_search* s, int mode, int character)
{
    s->lastMode = static_cast<std::uint16_t>(mode);
    int matched = 1;
    if (mode == QVT_KT_START) {
        KtNode root;
        if (t->readNode(t->root, &root) != 0)
            return -1;
        if (root.string || root.entries.empty())
            return fail(QVT_E_VROW_TAG);
        s->depth = 0;
        s->path[0] = { root.entries[0].child, root.entries[0].count, 0 };
        s->typed.fill(0);
    } else if (mode == QVT_KT_BACKSPACE) {
        if (s->depth > 0)
            --s->depth;
        const std::size_t length = typedLength(*s);
        if (length > 0)
            s->typed[length - 1] = 0;
    } else {
        matched = typeCharacter(t, s, static_cast<std::uint8_t>(character));
        if (matched < 0)
            return -1;
    }
    s->position = positionOf(*s);
    s->matched = static_cast<std::uint32_t>(matched);
    s->matches = matched ? s->path[s->depth].count : 0;
    return matched;
}

} // namespace

qvt_kt_search* qbe_sch_ton(
    _qvt_idx* idx, KtSearch* state, int character, int mode, std::uint8_t* next, int nextSize, int* count)
{
    if (next && nextSize > 0)
        next[0] = 0;
    if (count)
        *count = 0;
    if (!idx || !state || (!*state && mode != QVT_KT_START)) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    KtKindHandle* t = qvt_kt_handle(idx);
    if (!t) {
        qvt_error_set(QBE_E_KT_NOT_KEYWORD);
        return nullptr;
    }
    if (!*state) {
        state->reset(new (std::nothrow) qvt_kt_search);
        if (!*state) {
            qvt_error_set(QVT_E_NOMEM);
            return nullptr;
        }
    }
    qvt_kt_search* s = state->get();
    // A failed step leaves the state as it was.
    const qvt_kt_search before = *s;
    const int matched = incSearch(t, s, mode, character);
    if (matched <= 0) {
        *s = before;
        if (matched == 0) {
            // What was typed stays; the state tells that the last key found nothing.
            s->matched = 0;
            s->lastMode = static_cast<std::uint16_t>(mode);
            qvt_error_set(QVT_E_KT_NO_MATCH);
        }
        return nullptr;
    }
    s->idx = idx;
    if (nextCharacters(t, *s, next, nextSize) != 0) {
        *s = before;
        return nullptr;
    }
    if (count)
        *count = static_cast<int>(s->matches);
    return s;
}

void qbe_ton_end(KtSearch state)
{
    state.reset();
}

CursorHandle qbe_pre_ktc(const qvt_kt_search* state)
{
    if (!state) {
        qvt_error_set(QBE_E_IDX_ARG);
        return nullptr;
    }
    if (!state->idx || state->idx->kind != QVT_KIND_KEYWORD || !state->idx->kindHandle) {
        qvt_error_set(QBE_E_CUR_INDEX);
        return nullptr;
    }
    if (state->typed[0] == 0) {
        const std::uint8_t* none[] = { nullptr };
        return qvt_cur_prepare(state->idx, QVT_COND_ALL, none);
    }
    const std::uint8_t* values[] = { state->typed.data(), nullptr };
    return qvt_cur_prepare(state->idx, QVT_COND_PREFIX, values);
}

int qvt_kt_idx_debug(_qvt_idx* idx)
{
    KtKindHandle* t = qvt_kt_handle(idx);
    if (!t)
        return fail(QVT_E_LS_KIND);
    long long separate = 0;
    long long strings = 0;
    double separateBytes = 0;
    double stringBytes = 0;
    // Every node once at most: a row reached twice is a damaged link, and the
    // walk stops there instead of reading it again and again.
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::pair<std::uint32_t, int>> stack { { t->root, 0 } };
    while (!stack.empty()) {
        const auto [row, depth] = stack.back();
        stack.pop_back();
        if (depth > QVT_KT_PATH || !seen.insert(row).second)
            return fail(QVT_E_VROW_TAG);
        KtNode node;
        if (t->readNode(row, &node) != 0)
            return -1;
        if (node.string) {
            ++strings;
            stringBytes += static_cast<double>(node.label.size() + 10);
            if (node.child)
                stack.emplace_back(node.child, depth + 1);
        } else {
            ++separate;
            separateBytes += static_cast<double>(node.entries.size() * 9 + 2);
            for (const KtEntry& e : node.entries) {
                if (e.count > 0 && e.child)
                    stack.emplace_back(e.child, depth + 1);
            }
        }
    }
    char line[256];
    auto print = [&line](int n) {
        if (n > 0)
            std::fputs(line, stdout);
    };
    print(std::snprintf(line, sizeof line, "-------- separate node status\n"));
    print(std::snprintf(line, sizeof line, "node counts       :%d\n", static_cast<int>(separate)));
    print(std::snprintf(line, sizeof line, "node total size   :%0.0f\n", separateBytes));
    print(std::snprintf(line, sizeof line, "-------- string node status\n"));
    print(std::snprintf(line, sizeof line, "node counts       :%d\n", static_cast<int>(strings)));
    print(std::snprintf(line, sizeof line, "node total size   :%0.0f\n", stringBytes));
    print(std::snprintf(line, sizeof line, "\n"));
    print(std::snprintf(line, sizeof line, "-------- node average size\n"));
    print(std::snprintf(line, sizeof line, "separate node     :%0.1f\n",
        separate ? separateBytes / static_cast<double>(separate) : 0.0));
    print(std::snprintf(
        line, sizeof line, "string node       :%0.1f\n", strings ? stringBytes / static_cast<double>(strings) : 0.0));
    qvt_vrow_stat_info stat;
    if (qvt_vrow_stat(t->bm, &t->rows, &stat) != 0)
        return -1;
    print(std::snprintf(line, sizeof line, "\n  *** vrow stat ***\n"));
    print(std::snprintf(line, sizeof line, "  use total size  : %ld\n", static_cast<long>(stat.totalBytes)));
    print(std::snprintf(line, sizeof line, "  use byte size   : %ld\n", static_cast<long>(stat.liveBytes)));
    print(std::snprintf(line, sizeof line, "  use row count   : %ld\n", static_cast<long>(stat.liveCount)));
    print(std::snprintf(line, sizeof line, "  free byte size  : %ld\n", static_cast<long>(stat.freeBytes)));
    print(std::snprintf(line, sizeof line, "  free row count  : %ld\n", static_cast<long>(stat.freeCount)));
    std::fflush(stdout);
    return 0;
}

} // namespace qbe
