#include "legacy/engine/collation.h"

#include <array>
#include <cstring>

namespace qbe
{

namespace
{

// Fold of the units below 0x100: the first unit in the low half, a second
// one (the pairs Æ, Ð, Þ) in the high half; 0 ends the key there.
constexpr std::array<std::uint32_t, 256> makeFoldTable()
{
    std::array<std::uint32_t, 256> t {};
    for (std::uint32_t u = 0; u < 256; ++u)
        t[u] = u;
    auto set = [&t](std::uint32_t from, std::uint32_t to, std::uint32_t first, std::uint32_t second = 0) {
        for (std::uint32_t u = from; u <= to; ++u)
            t[u] = first | (second << 16);
    };
    for (std::uint32_t u = 'a'; u <= 'z'; ++u)
        t[u] = u - 0x20;
    set(0xC0, 0xC5, 'A');
    set(0xE0, 0xE5, 'A');
    set(0xC6, 0xC6, 'A', 'E');
    set(0xE6, 0xE6, 'A', 'E');
    set(0xC7, 0xC7, 'C');
    set(0xE7, 0xE7, 'C');
    set(0xA9, 0xA9, 'C');
    set(0xC8, 0xCB, 'E');
    set(0xE8, 0xEB, 'E');
    set(0xCC, 0xCF, 'I');
    set(0xEC, 0xEF, 'I');
    set(0xD0, 0xD0, 'D', 'H');
    set(0xF0, 0xF0, 'D', 'H');
    set(0xD2, 0xD6, 'O');
    set(0xD8, 0xD8, 'O');
    set(0xF2, 0xF6, 'O');
    set(0xF8, 0xF8, 'O');
    set(0xD9, 0xDC, 'U');
    set(0xF9, 0xFC, 'U');
    set(0xDF, 0xDF, 'S');
    set(0xDE, 0xDE, 'T', 'H');
    set(0xFE, 0xFE, 'T', 'H');
    set(0xA1, 0xA1, '!');
    set(0xA2, 0xA5, '$');
    set(0xB5, 0xB5, 'u');
    set(0xBF, 0xBF, '?');
    set(0xD7, 0xD7, '*');
    set(0xF7, 0xF7, '/');
    set(0xAB, 0xAB, 0);
    set(0xB7, 0xB7, 0);
    set(0xBB, 0xBB, 0);
    return t;
}

constexpr std::array<std::uint32_t, 256> kFold = makeFoldTable();

std::uint16_t unitAt(const std::uint8_t* s, int i)
{
    std::uint16_t u;
    std::memcpy(&u, s + 2 * i, 2);
    return u;
}

int unitLength(const std::uint8_t* s, int sBytes)
{
    if (!s || sBytes < 2)
        return 0;
    const int units = sBytes / 2;
    for (int i = 0; i < units; ++i)
        if (unitAt(s, i) == 0)
            return i;
    return units;
}

bool asciiAlnum(std::uint16_t u)
{
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// The collation key of a text, unit by unit, read as it goes (no length is
// measured first); 0 once the key has ended.
class Folder
{
public:
    Folder(const std::uint8_t* s, int units)
        : m_p(s)
        , m_end(s
              + 2
                  * static_cast<std::size_t>(
                      units < QVT_LANG_SOURCE_UNITS ? (units > 0 ? units : 0) : QVT_LANG_SOURCE_UNITS))
    {
    }

    std::uint16_t next()
    {
        if (m_pending) {
            const std::uint16_t p = m_pending;
            m_pending = 0;
            ++m_written;
            return p;
        }
        if (m_p == m_end || m_written >= QVT_LANG_KEY_UNITS)
            return 0;
        std::uint16_t u;
        std::memcpy(&u, m_p, 2);
        m_p += 2;
        ++m_written;
        if (u >= 0x100)
            return u == 0x20AC ? '$' : u;
        const std::uint32_t e = kFold[u];
        if (e == 0) {
            // The terminator, or a unit without a value: the key ends.
            m_p = m_end;
            return 0;
        }
        // A pair that starts at the last position keeps its first letter.
        if ((e >> 16) != 0 && m_written < QVT_LANG_KEY_UNITS)
            m_pending = static_cast<std::uint16_t>(e >> 16);
        return static_cast<std::uint16_t>(e);
    }

    // The next unit that is not ASCII punctuation.
    std::uint16_t nextReduced()
    {
        for (;;) {
            const std::uint16_t u = next();
            if (u == 0 || u >= 0x80 || asciiAlnum(u))
                return u;
        }
    }

private:
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
    int m_written = 0;
    std::uint16_t m_pending = 0;
};

// The fold of a text after its article.
Folder afterArticle(const std::uint8_t* s, int sBytes)
{
    if (!s || sBytes < 2)
        return Folder(s, 0);
    const int skip = ArticleStrtok(s, sBytes);
    return Folder(s + 2 * skip, sBytes / 2 - skip);
}

int keyDifference(Folder a, Folder b)
{
    for (;;) {
        const int x = a.next(), y = b.next();
        if (x != y)
            return x - y;
        if (x == 0)
            return 0;
    }
}

// Equal unit for unit up to the terminators (or the bounds).
bool sameUnits(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    const int na = a ? aBytes / 2 : 0, nb = b ? bBytes / 2 : 0;
    for (int i = 0;; ++i) {
        const std::uint16_t x = i < na ? unitAt(a, i) : 0, y = i < nb ? unitAt(b, i) : 0;
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

} // namespace

int ArticleStrtok(const std::uint8_t* s, int sBytes)
{
    const int units = s && sBytes >= 2 ? sBytes / 2 : 0;
    int j = 0;
    while (j < units && unitAt(s, j) == 0x20)
        ++j;
    std::uint8_t b[4] = {};
    for (int k = 0; k < 4 && j + k < units; ++k) {
        std::uint16_t u = unitAt(s, j + k);
        if (u == 0)
            break;
        if (u >= 'a' && u <= 'z')
            u = static_cast<std::uint16_t>(u - 0x20);
        b[k] = static_cast<std::uint8_t>(u);
    }
    if (b[0] == 'T' && b[1] == 'H' && b[2] == 'E' && b[3] == ' ')
        return j + 4;
    if (b[0] == 'A' && b[1] == ' ')
        return j + 2;
    if (b[0] == 'A' && b[1] == 'N' && b[2] == ' ')
        return j + 3;
    return j;
}

void lang_fold(std::uint16_t* key, const std::uint8_t* s, int sBytes)
{
    if (!key)
        return;
    std::memset(key, 0, sizeof(std::uint16_t) * (QVT_LANG_KEY_UNITS + 1));
    int units = unitLength(s, sBytes);
    if (units > QVT_LANG_SOURCE_UNITS)
        units = QVT_LANG_SOURCE_UNITS;
    int at = 0;
    for (int i = 0; i < units && at < QVT_LANG_KEY_UNITS; ++i) {
        const std::uint16_t u = unitAt(s, i);
        if (u >= 0x100) {
            key[at++] = u == 0x20AC ? '$' : u;
            continue;
        }
        const std::uint32_t e = kFold[u];
        // A unit without a value leaves its position zero.
        key[at++] = static_cast<std::uint16_t>(e);
        if ((e >> 16) != 0 && at < QVT_LANG_KEY_UNITS)
            key[at++] = static_cast<std::uint16_t>(e >> 16);
    }
}

int lang_comp(const _qbe_code_lib_fn*, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    return keyDifference(afterArticle(a, aBytes), afterArticle(b, bBytes));
}

int lang_comp3(const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    const int d = keyDifference(Folder(a, a ? aBytes / 2 : 0), Folder(b, b ? bBytes / 2 : 0));
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

int lang_comp_path_comp(
    const _qbe_code_lib_fn* code, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    if (sameUnits(a, aBytes, b, bBytes))
        return 0;
    return lang_comp(code, a, aBytes, b, bBytes);
}

int lang_comp_complete(const _qbe_code_lib_fn*, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    if (sameUnits(a, aBytes, b, bBytes))
        return 0;
    Folder fa = afterArticle(a, aBytes), fb = afterArticle(b, bBytes);
    for (;;) {
        const int x = fa.nextReduced(), y = fb.nextReduced();
        if (x != y)
            return x - y;
        if (x == 0)
            break;
    }
    // Equal without punctuation: the raw texts, as signed units, reversed.
    const int na = a ? aBytes / 2 : 0, nb = b ? bBytes / 2 : 0;
    for (int i = 0;; ++i) {
        const int x = i < na ? static_cast<std::int16_t>(unitAt(a, i)) : 0;
        const int y = i < nb ? static_cast<std::int16_t>(unitAt(b, i)) : 0;
        if (x != y)
            return y - x;
        if (x == 0)
            return 0;
    }
}

int ignorechar(std::uint16_t unit)
{
    return unit != 0 && unit < 0x80 && !asciiAlnum(unit) ? 1 : 0;
}

int IgnorCharCode(std::uint8_t)
{
    return 0;
}

int lang_conv(const _qbe_code_fn*, std::uint8_t)
{
    return 0;
}

void index_study_func() { }

} // namespace qbe
