#include "storemodel.h"

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/segment.h"
#include "legacy/engine/vrow.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

namespace qbetool
{

namespace
{

using namespace qbe;

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kNoteMagic = 0x4E4F5445; // where a run keeps its root or descriptor
constexpr std::uint32_t kSegmentOwner = 8;
constexpr std::uint32_t kRowOwner = 7;
constexpr int kSegmentClass = 2;
constexpr int kRowClass = 4;

class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [lo, hi].
    long long range(long long lo, long long hi)
    {
        return lo + static_cast<long long>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    void fill(std::uint8_t* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(next());
    }

private:
    std::uint64_t m_state;
};

std::string failure(long long op, const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text, "operation %lld: %s (engine error %d)", op, what, qvt_error_code());
    return text;
}

// The workspace under 3-block caches, with a note block of class 0.
class Workspace
{
public:
    Workspace(std::string dir, int driver)
        : m_dir(std::move(dir))
        , m_driver(driver)
    {
        for (auto index : { QVT_ENV_CACHE_SIZE_IDB, QVT_ENV_CACHE_SIZE_ODB, QVT_ENV_CACHE_SIZE_PDB,
                 QVT_ENV_CACHE_SIZE_MDB, QVT_ENV_CACHE_SIZE_SDB, QVT_ENV_CACHE_SIZE_BDB })
            static_cast<void>(qvt_env_set(index, 3));
    }
    ~Workspace() { static_cast<void>(close()); }

    bool open()
    {
        m_bm = qvt_bm_open(m_dir.c_str(), m_driver);
        return m_bm != nullptr;
    }
    [[nodiscard]] int close() { return m_bm ? qvt_bm_close(std::move(m_bm)) : 0; }
    BlockManager* bm() const { return m_bm.get(); }

    bool newNote()
    {
        std::uint8_t* bytes = nullptr;
        m_note = qvt_bm_get_block(m_bm.get(), 0, 0, 0, &bytes, 0);
        return m_note != 0 && qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) == 0;
    }
    // Gives the note's block back: a run leaves the workspace as big as it found it.
    bool freeNote()
    {
        std::uint8_t* bytes = nullptr;
        if (m_note == 0 || qvt_bm_get_block(m_bm.get(), m_note, 0, 0, &bytes, 0) == 0)
            return false;
        m_note = 0;
        return qvt_bm_block(bytes, QVT_CM_FREE) == 0;
    }
    bool writeNote(const std::uint8_t* data, std::size_t n)
    {
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(m_bm.get(), m_note, 0, 0, &bytes, 0) == 0)
            return false;
        std::memcpy(bytes, &kNoteMagic, 4);
        std::memcpy(bytes + 4, data, n);
        return qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) == 0;
    }
    bool readNote(std::uint8_t* data, std::size_t n)
    {
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(m_bm.get(), m_note, 0, 0, &bytes, 0) == 0)
            return false;
        const bool ok = std::memcmp(bytes, &kNoteMagic, 4) == 0;
        std::memcpy(data, bytes + 4, n);
        return qvt_bm_block(bytes, QVT_CM_RELEASE) == 0 && ok;
    }

private:
    std::string m_dir;
    int m_driver;
    std::unique_ptr<BlockManager> m_bm;
    std::uint32_t m_note = 0;
};

struct Chunk {
    qvt_seg_addr addr;
    Bytes bytes;
};

class SegmentRun
{
public:
    SegmentRun(Workspace& w, std::uint64_t seed)
        : m_w(w)
        , m_random(seed)
    {
    }

    ModelRun run(long long ops)
    {
        ModelRun result;
        if (!m_w.open() || !m_w.newNote())
            return fail(result, -1, "open");
        static const int payloads[] = { 8, 16, 40, 64, 200 };
        const int payload = payloads[m_random.next() % 5];
        m_total0 = qvt_bm_total(m_w.bm(), kSegmentClass);
        m_free0 = m_w.bm()->cache(kSegmentClass)->header().free_count;
        m_root = qvt_seg_create(m_w.bm(), kSegmentOwner, kSegmentClass, payload);
        if (m_root == 0 || !m_w.writeNote(reinterpret_cast<const std::uint8_t*>(&m_root), 4))
            return fail(result, -1, "create");
        m_seg = qvt_seg_open(m_w.bm(), kSegmentOwner, kSegmentClass, m_root);
        if (!m_seg)
            return fail(result, -1, "open the segment");
        const long long reopenEvery = ops / 25 > 0 ? ops / 25 : 1;
        long long reopenings = 0;
        for (long long op = 0; op < ops; ++op) {
            if (!step(op))
                return fail(result, op, m_what);
            if ((op + 1) % reopenEvery == 0) {
                if (!reopen())
                    return fail(result, op, "reopen");
                ++reopenings;
            }
        }
        for (const Chunk& c : m_chunks)
            if (!check(c))
                return fail(result, ops, "final check of a chunk");
        for (const auto& [block, fill] : m_blocks)
            if (!checkBlock(block, fill))
                return fail(result, ops, "final check of a block");
        const std::size_t chunks = m_chunks.size(), blocks = m_blocks.size();
        m_seg.reset();
        if (qvt_seg_drop(m_w.bm(), kSegmentOwner, kSegmentClass, m_root) != 0)
            return fail(result, ops, "drop");
        const std::uint32_t made = qvt_bm_total(m_w.bm(), kSegmentClass) - m_total0;
        const std::uint32_t freed = m_w.bm()->cache(kSegmentClass)->header().free_count - m_free0;
        if (made != freed)
            return fail(result, ops, "dropping did not free every block once");
        if (!m_w.freeNote())
            return fail(result, ops, "free the note");
        if (m_w.close() != 0)
            return fail(result, ops, "close");
        char text[200];
        std::snprintf(text, sizeof text,
            "segments: %lld operations, payload %d, %zu chunks and %zu blocks live at the end, %lld reopenings, "
            "%u blocks freed by the drop, all match",
            ops, payload, chunks, blocks, reopenings, freed);
        result.ok = true;
        result.summary = text;
        return result;
    }

private:
    ModelRun& fail(ModelRun& r, long long op, const char* what)
    {
        r.error = failure(op, what);
        return r;
    }
    bool no(const char* what)
    {
        m_what = what;
        return false;
    }

    std::size_t payloadBytes(int units) const { return static_cast<std::size_t>(units) * m_seg->unitSize - 1; }

    bool check(const Chunk& c)
    {
        std::uint8_t* p = nullptr;
        if (qvt_seg_get(m_seg.get(), &c.addr, &p) != 0)
            return false;
        const bool same = std::memcmp(p, c.bytes.data(), c.bytes.size()) == 0;
        return qvt_seg_rel_internal(m_seg.get(), &c.addr, p, 0) == 0 && same;
    }
    bool checkBlock(std::uint32_t block, std::uint8_t fill)
    {
        std::uint8_t* bytes = nullptr;
        if (qvt_seg_get_blk(m_seg.get(), block, &bytes) != 0)
            return false;
        bool same = true;
        for (std::uint32_t i = QVT_SEG_DATA_OFFSET; i < m_seg->blockSize && same; ++i)
            same = bytes[i] == fill;
        return qvt_bm_block(bytes, QVT_CM_RELEASE) == 0 && same;
    }

    int units()
    {
        const int most = m_seg->unitsPerBlock;
        const long long r = m_random.range(0, 99);
        if (r < 80)
            return static_cast<int>(m_random.range(1, most < 8 ? most : 8));
        if (r < 97)
            return static_cast<int>(m_random.range(1, most < 64 ? most : 64));
        return static_cast<int>(m_random.range(1, most));
    }

    bool step(long long)
    {
        const long long r = m_random.range(0, 999);
        if (r < 350 || m_chunks.empty()) {
            Chunk c;
            std::uint8_t* p = nullptr;
            const int n = units();
            if (qvt_seg_alloc(m_seg.get(), n, &c.addr, &p) != 0)
                return no("alloc");
            if (c.addr.count != n)
                return no("alloc gave another size");
            c.bytes.resize(payloadBytes(n));
            m_random.fill(c.bytes.data(), c.bytes.size());
            std::memcpy(p, c.bytes.data(), c.bytes.size());
            if (qvt_seg_rel_internal(m_seg.get(), &c.addr, p, 1) != 0)
                return no("release after alloc");
            m_chunks.push_back(std::move(c));
            return true;
        }
        const std::size_t i = static_cast<std::size_t>(m_random.next() % m_chunks.size());
        Chunk& c = m_chunks[i];
        if (r < 550)
            return check(c) || no("get");
        if (r < 650) {
            std::uint8_t* p = nullptr;
            if (qvt_seg_get(m_seg.get(), &c.addr, &p) != 0)
                return no("get for a change");
            m_random.fill(c.bytes.data(), c.bytes.size());
            std::memcpy(p, c.bytes.data(), c.bytes.size());
            return qvt_seg_rel_internal(m_seg.get(), &c.addr, p, 1) == 0 || no("release after a change");
        }
        if (r < 750) {
            const int room = m_seg->unitsPerBlock - c.addr.count;
            if (room <= 0)
                return check(c) || no("get");
            const int add = static_cast<int>(m_random.range(1, room < 4 ? room : 4));
            std::uint8_t* p = nullptr;
            if (qvt_seg_realloc(m_seg.get(), add, &c.addr, &p) != 0)
                return no("realloc");
            if (std::memcmp(p, c.bytes.data(), c.bytes.size()) != 0)
                return no("realloc lost the old payload");
            const std::size_t old = c.bytes.size();
            c.bytes.resize(payloadBytes(c.addr.count));
            m_random.fill(c.bytes.data() + old, c.bytes.size() - old);
            std::memcpy(p + old, c.bytes.data() + old, c.bytes.size() - old);
            return qvt_seg_rel_internal(m_seg.get(), &c.addr, p, 1) == 0 || no("release after realloc");
        }
        if (r < 930) {
            if (qvt_seg_free(m_seg.get(), &c.addr) != 0)
                return no("free");
            m_chunks[i] = std::move(m_chunks.back());
            m_chunks.pop_back();
            return true;
        }
        if (r < 960) {
            std::uint8_t* bytes = nullptr;
            const std::uint32_t block = qvt_seg_new_blk(m_seg.get(), &bytes);
            if (block == 0)
                return no("new block");
            const auto fill = static_cast<std::uint8_t>(m_random.next());
            std::memset(bytes + QVT_SEG_DATA_OFFSET, fill, m_seg->blockSize - QVT_SEG_DATA_OFFSET);
            m_blocks[block] = fill;
            return qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) == 0 || no("release a new block");
        }
        if (r < 990 || m_blocks.empty()) {
            if (m_blocks.empty())
                return true;
            auto it = m_blocks.begin();
            std::advance(it, static_cast<long>(m_random.next() % m_blocks.size()));
            return checkBlock(it->first, it->second) || no("get a block");
        }
        auto it = m_blocks.begin();
        std::advance(it, static_cast<long>(m_random.next() % m_blocks.size()));
        if (qvt_seg_del_blk(m_seg.get(), it->first) != 0)
            return no("give a block back");
        m_blocks.erase(it);
        return true;
    }

    bool reopen()
    {
        m_seg.reset();
        if (m_w.close() != 0 || !m_w.open())
            return false;
        std::uint32_t root = 0;
        if (!m_w.readNote(reinterpret_cast<std::uint8_t*>(&root), 4) || root != m_root)
            return false;
        m_seg = qvt_seg_open(m_w.bm(), kSegmentOwner, kSegmentClass, root);
        return m_seg != nullptr;
    }

    Workspace& m_w;
    Random m_random;
    std::uint32_t m_root = 0;
    std::uint32_t m_total0 = 0;
    std::uint32_t m_free0 = 0;
    Segment m_seg;
    std::vector<Chunk> m_chunks;
    std::map<std::uint32_t, std::uint8_t> m_blocks;
    const char* m_what = "";
};

class RowRun
{
public:
    RowRun(Workspace& w, std::uint64_t seed)
        : m_w(w)
        , m_random(seed)
    {
    }

    ModelRun run(long long ops)
    {
        ModelRun result;
        if (!m_w.open() || !m_w.newNote())
            return fail(result, -1, "open");
        m_blockSize = qvt_bm_block_size(m_w.bm());
        m_total0 = qvt_bm_total(m_w.bm(), kRowClass);
        m_free0 = m_w.bm()->cache(kRowClass)->header().free_count;
        if (qvt_vrow_create(m_w.bm(), &m_d, kRowClass, 2) != 0 || !saveDescriptor())
            return fail(result, -1, "create");
        const long long reopenEvery = ops / 25 > 0 ? ops / 25 : 1;
        const long long walkEvery = ops / 10 > 0 ? ops / 10 : 1;
        long long reopenings = 0;
        for (long long op = 0; op < ops; ++op) {
            if (!step())
                return fail(result, op, m_what);
            if ((op + 1) % walkEvery == 0 && !walk())
                return fail(result, op, m_what);
            if ((op + 1) % reopenEvery == 0) {
                if (!saveDescriptor() || m_w.close() != 0 || !m_w.open() || !loadDescriptor())
                    return fail(result, op, "reopen");
                ++reopenings;
            }
        }
        if (!walk())
            return fail(result, ops, m_what);
        qvt_vrow_stat_info stat;
        if (qvt_vrow_stat(m_w.bm(), &m_d, &stat) != 0 || stat.liveCount != static_cast<long long>(m_rows.size())
            || m_d.rowCount != m_rows.size())
            return fail(result, ops, "statistics");
        const std::size_t rows = m_rows.size();
        if (qvt_vrow_drop(m_w.bm(), kRowOwner, &m_d) != 0)
            return fail(result, ops, "drop");
        const std::uint32_t made = qvt_bm_total(m_w.bm(), kRowClass) - m_total0;
        const std::uint32_t freed = m_w.bm()->cache(kRowClass)->header().free_count - m_free0;
        if (made != freed)
            return fail(result, ops, "dropping did not free every block once");
        if (!m_w.freeNote())
            return fail(result, ops, "free the note");
        if (m_w.close() != 0)
            return fail(result, ops, "close");
        char text[220];
        std::snprintf(text, sizeof text,
            "rows: %lld operations, %zu rows live at the end (%lld free rows), %lld moved by updates, %lld "
            "reopenings, %u blocks freed by the drop, all match",
            ops, rows, static_cast<long long>(stat.freeCount), m_moves, reopenings, freed);
        result.ok = true;
        result.summary = text;
        return result;
    }

private:
    ModelRun& fail(ModelRun& r, long long op, const char* what)
    {
        r.error = failure(op, what);
        return r;
    }
    bool no(const char* what)
    {
        m_what = what;
        return false;
    }

    bool saveDescriptor()
    {
        std::uint8_t bytes[QVT_VROW_DESC_SIZE];
        m_d.encode(bytes);
        return m_w.writeNote(bytes, sizeof bytes);
    }
    bool loadDescriptor()
    {
        std::uint8_t bytes[QVT_VROW_DESC_SIZE];
        if (!m_w.readNote(bytes, sizeof bytes))
            return false;
        m_d = _qvt_vrow_desc::decode(bytes);
        return true;
    }

    int length()
    {
        const long long r = m_random.range(0, 99);
        if (r < 70)
            return static_cast<int>(m_random.range(1, 64));
        if (r < 92)
            return static_cast<int>(m_random.range(65, 2000));
        const long long most = 3LL * m_blockSize < 65525 ? 3LL * m_blockSize : 65525;
        return static_cast<int>(m_random.range(2001, most));
    }
    std::uint32_t rowSize(std::size_t n) const { return static_cast<std::uint32_t>((3 + n + 7) / 8 * 8); }

    bool read(std::uint32_t row, const Bytes& expected)
    {
        m_buffer.assign(expected.size() + 8, 0xEE);
        int got = 0;
        const bool small = m_random.range(0, 9) == 0 && expected.size() > 1;
        const int size = static_cast<int>(expected.size()) - (small ? 1 : 0);
        const int r = qvt_vrow_get(m_w.bm(), kRowOwner, &m_d, row, m_buffer.data(), size, &got, nullptr);
        if (small) {
            // One byte too small: refused, nothing copied.
            if (r != -1 || qvt_error_code() != QVT_E_VROW_SIZE)
                return no("a buffer one byte too small was not refused");
            for (std::uint8_t b : m_buffer)
                if (b != 0xEE)
                    return no("a refused read copied bytes");
            return true;
        }
        if (r != 1 || got != static_cast<int>(expected.size()))
            return no("get");
        return std::memcmp(m_buffer.data(), expected.data(), expected.size()) == 0 || no("get returned other bytes");
    }

    std::uint32_t pick() { return m_keys[static_cast<std::size_t>(m_random.next() % m_keys.size())]; }

    bool add(std::uint32_t row, Bytes bytes)
    {
        if (!m_rows.emplace(row, Row { std::move(bytes), m_keys.size() }).second)
            return false;
        m_keys.push_back(row);
        return true;
    }
    void remove(std::uint32_t row)
    {
        const std::size_t at = m_rows[row].key;
        m_keys[at] = m_keys.back();
        m_rows[m_keys[at]].key = at;
        m_keys.pop_back();
        m_rows.erase(row);
    }

    bool step()
    {
        const long long r = m_random.range(0, 99);
        if (r < 35 || m_rows.empty()) {
            Bytes bytes(static_cast<std::size_t>(length()));
            m_random.fill(bytes.data(), bytes.size());
            const std::uint32_t row
                = qvt_vrow_insert(m_w.bm(), kRowOwner, &m_d, bytes.data(), static_cast<int>(bytes.size()));
            if (row == 0)
                return no("insert");
            return add(row, std::move(bytes)) || no("insert gave the number of a live row");
        }
        const std::uint32_t row = pick();
        if (r < 55)
            return read(row, m_rows[row].bytes);
        if (r < 75) {
            Bytes bytes(static_cast<std::size_t>(length()));
            m_random.fill(bytes.data(), bytes.size());
            const bool fits = rowSize(bytes.size()) <= rowSize(m_rows[row].bytes.size());
            const std::uint32_t now
                = qvt_vrow_update(m_w.bm(), kRowOwner, &m_d, row, bytes.data(), static_cast<int>(bytes.size()));
            if (now == 0)
                return no("update");
            if (fits != (now == row))
                return no("an update that fits moved, or one that grew stayed");
            remove(row);
            if (!add(now, std::move(bytes)))
                return no("update gave the number of a live row");
            if (now != row)
                ++m_moves;
            return true;
        }
        if (qvt_vrow_delete(m_w.bm(), kRowOwner, &m_d, row) != 0)
            return no("delete");
        remove(row);
        return true;
    }

    // Every row from the first, by the numbers get hands on.
    bool walk()
    {
        std::size_t live = 0;
        std::uint32_t row = (m_d.startBlock << m_d.sepBit) | 1;
        m_buffer.resize(70000);
        // A row number per alignment unit of every block at most: a walk
        // that goes on longer has looped.
        const std::uint64_t limit = std::uint64_t(qvt_bm_total(m_w.bm(), kRowClass) + 1)
            * std::uint64_t(qvt_bm_block_size(m_w.bm())) / m_d.alignSize;
        for (std::uint64_t steps = 0;; ++steps) {
            if (steps > limit)
                return no("the walk looped");
            int got = 0;
            std::uint32_t next = 0;
            const int r = qvt_vrow_get(
                m_w.bm(), kRowOwner, &m_d, row, m_buffer.data(), static_cast<int>(m_buffer.size()), &got, &next);
            if (r == 2)
                break;
            if (r == 1) {
                const auto it = m_rows.find(row);
                if (it == m_rows.end() || it->second.bytes.size() != static_cast<std::size_t>(got)
                    || std::memcmp(it->second.bytes.data(), m_buffer.data(), it->second.bytes.size()) != 0)
                    return no("the walk found a row the model does not hold");
                ++live;
            } else if (r != 0) {
                return no("walk");
            }
            if (next == 0)
                return no("the walk lost its way");
            row = next;
        }
        return live == m_rows.size() || no("the walk missed rows");
    }

    Workspace& m_w;
    Random m_random;
    std::uint32_t m_blockSize = 0;
    std::uint32_t m_total0 = 0;
    std::uint32_t m_free0 = 0;
    _qvt_vrow_desc m_d;
    struct Row {
        Bytes bytes;
        std::size_t key = 0;
    };
    std::unordered_map<std::uint32_t, Row> m_rows;
    std::vector<std::uint32_t> m_keys;
    Bytes m_buffer;
    long long m_moves = 0;
    const char* m_what = "";
};

} // namespace

ModelRun runSegmentModel(const std::string& dir, int driver, long long ops, std::uint64_t seed)
{
    Workspace w(dir, driver);
    return SegmentRun(w, seed).run(ops);
}

ModelRun runRowModel(const std::string& dir, int driver, long long ops, std::uint64_t seed)
{
    Workspace w(dir, driver);
    return RowRun(w, seed).run(ops);
}

} // namespace qbetool
