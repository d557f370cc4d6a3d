#include "btreemodel.h"

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btindex.h"
#include "legacy/engine/collation.h"
#include "legacy/engine/qvt.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace qbetool
{

namespace
{

using namespace qbe;

constexpr std::uint32_t kOwner = 41;
constexpr long long kReopenEvery = 25000;

std::string failure(long long op, const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text, "operation %lld: %s (engine error %d)", op, what, qvt_error_code());
    return text;
}

int titleOrder(void*, const _qbe_code_entry*, const std::uint8_t* a, int aBytes, const std::uint8_t* b, int bBytes)
{
    return lang_comp_complete(nullptr, a, aBytes, b, bBytes);
}

// A key as the index takes it: 4 bytes, or UTF-16 units with a terminator.
using Key = std::vector<std::uint8_t>;

Key makeKey(bool text, std::uint32_t v)
{
    if (!text)
        return { static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24) };
    const std::string s = "Track " + std::to_string(v % 97) + " - " + std::to_string(v);
    Key k;
    for (const char c : s) {
        k.push_back(static_cast<std::uint8_t>(c));
        k.push_back(0);
    }
    k.push_back(0);
    k.push_back(0);
    return k;
}

void setCaches(int blocks)
{
    for (auto index : { QVT_ENV_CACHE_SIZE_IDB, QVT_ENV_CACHE_SIZE_ODB, QVT_ENV_CACHE_SIZE_PDB, QVT_ENV_CACHE_SIZE_MDB,
             QVT_ENV_CACHE_SIZE_SDB, QVT_ENV_CACHE_SIZE_BDB })
        static_cast<void>(qvt_env_set(index, blocks));
}

// An index of the file set and the block manager under it.
class Index
{
public:
    Index(std::string dir, int driver)
        : m_dir(std::move(dir))
        , m_driver(driver)
    {
        setCaches(3);
    }
    ~Index() { static_cast<void>(close()); }

    bool create(bool text)
    {
        m_text = text;
        m_desc.keyType = text ? 9 : 6;
        m_desc.keyLength = text ? 64 : 0;
        m_desc.inlineIds = 2;
        m_desc.overflow = 16;
        m_desc.number = kOwner;
        m_bm = qvt_bm_open(m_dir.c_str(), m_driver);
        return m_bm && qvt_bt_create(m_bm.get(), &m_desc) == 0 && openIndex();
    }
    bool reopen()
    {
        if (close() != 0)
            return false;
        m_bm = qvt_bm_open(m_dir.c_str(), m_driver);
        return m_bm && openIndex();
    }
    [[nodiscard]] int close()
    {
        m_work.reset();
        if (m_index)
            qvt_bt_close(std::move(m_index));
        return m_bm ? qvt_bm_close(std::move(m_bm)) : 0;
    }
    _qvt_bt* index() const { return m_index.get(); }
    _qvt_bt_work* work() const { return m_work.get(); }

    bool exportTo(const std::string& path)
    {
        const qvt_fd fd = qvt_iodrv_create(m_driver, path.c_str());
        if (fd < 0)
            return false;
        const bool ok = qvt_bt_export(m_index.get(), fd, m_driver) == 0;
        qvt_iodrv_close(m_driver, fd);
        return ok;
    }
    bool importFrom(const std::string& path)
    {
        const qvt_fd fd = qvt_iodrv_open(m_driver, path.c_str());
        if (fd < 0)
            return false;
        // Keys go in after each other, in the dumped order.
        bool ok = !m_text || qvt_bt_set_sfn(m_index.get(), qvt_bt_import_sfn, nullptr) == 0;
        ok = ok && qvt_bt_import(m_index.get(), fd, m_driver, 0) == 0;
        qvt_iodrv_close(m_driver, fd);
        return ok && (!m_text || qvt_bt_set_sfn(m_index.get(), titleOrder, nullptr) == 0);
    }

private:
    bool openIndex()
    {
        m_index = qvt_bt_open(m_bm.get(), &m_desc);
        if (!m_index)
            return false;
        if (m_text && qvt_bt_set_sfn(m_index.get(), titleOrder, nullptr) != 0)
            return false;
        m_work = qvt_bt_cur_prepare(m_index.get());
        return m_work != nullptr;
    }

    std::string m_dir;
    int m_driver;
    bool m_text = false;
    qvt_bt_desc m_desc;
    std::unique_ptr<BlockManager> m_bm;
    BtIndex m_index;
    BtWork m_work;
};

// Every (key, id) of the index in cursor order.
bool readAll(_qvt_bt* index, std::vector<std::pair<Key, std::uint32_t>>* out)
{
    BtWork c = qvt_bt_cur_prepare(index);
    if (!c)
        return false;
    const int any = qvt_bt_cur_open(c.get(), 3, nullptr, nullptr);
    if (any < 0 || qvt_bt_cur_setdir(c.get(), 0) != 0)
        return false;
    int more = any ? qvt_bt_cur_fetch(c.get()) : 0;
    for (; more == 1; more = qvt_bt_cur_fetch(c.get())) {
        Key key(2048, 0);
        if (qvt_bt_cur_getkey(c.get(), key.data(), static_cast<int>(key.size())) != 0)
            return false;
        key.resize(static_cast<std::size_t>(index->variable ? c->item.keyLength : index->keySize));
        const std::uint8_t* id = nullptr;
        int length = 0;
        int got = 0;
        while ((got = qvt_bt_cur_getdid(c.get(), &id, &length)) == 1) {
            std::uint32_t v = 0;
            std::memcpy(&v, id, 4);
            out->emplace_back(key, v);
        }
        if (got < 0)
            return false;
    }
    return more == 0;
}

} // namespace

ModelRun runBtreeModel(const std::string& dir, int driver, const BtreeOptions& options)
{
    ModelRun run;
    Index index(dir, driver);
    if (!index.create(options.text)) {
        run.error = failure(0, "creating the index");
        return run;
    }
    std::mt19937_64 random(options.seed);
    std::multimap<Key, std::uint32_t> model;
    const std::uint32_t keys = options.text ? 3000 : 20000;
    long long inserted = 0;
    long long deleted = 0;
    for (long long op = 0; op < options.ops; ++op) {
        const Key key = makeKey(options.text, static_cast<std::uint32_t>(random() % keys) * 7919u);
        const std::uint32_t id = static_cast<std::uint32_t>(random() % 64) + 1;
        auto range = model.equal_range(key);
        auto at = range.second;
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == id)
                at = it;
        const std::uint8_t idBytes[4] = { static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24) };
        if (random() % 3 != 0) {
            if (qvt_bt_insert(index.index(), key.data(), idBytes, index.work(), 0) != 0) {
                run.error = failure(op, "insert");
                return run;
            }
            if (at == range.second)
                model.emplace(key, id);
            ++inserted;
        } else {
            const int result = qvt_bt_delete(index.index(), key.data(), idBytes, index.work(), 0);
            if ((result == 0) != (at != range.second)) {
                run.error = failure(op, result == 0 ? "delete of an absent pair succeeded" : "delete");
                return run;
            }
            if (at != range.second)
                model.erase(at);
            ++deleted;
        }
        if (op % kReopenEvery == kReopenEvery - 1) {
            if (!index.reopen()) {
                run.error = failure(op, "reopening");
                return run;
            }
            if (qvt_bt_check(index.index()) != static_cast<long long>(model.size())) {
                run.error = failure(op, "the invariant walk after reopening");
                return run;
            }
        }
    }
    std::vector<std::pair<Key, std::uint32_t>> all;
    if (!readAll(index.index(), &all) || qvt_bt_check(index.index()) != static_cast<long long>(model.size())) {
        run.error = failure(options.ops, "the final walk");
        return run;
    }
    std::multiset<std::pair<Key, std::uint32_t>> expected(model.begin(), model.end());
    std::multiset<std::pair<Key, std::uint32_t>> found(all.begin(), all.end());
    if (expected != found) {
        run.error = failure(options.ops, "the index differs from the model");
        return run;
    }
    if (!options.dump.empty() && !index.exportTo(options.dump)) {
        run.error = failure(options.ops, "writing the dump stream");
        return run;
    }
    if (index.close() != 0) {
        run.error = failure(options.ops, "closing");
        return run;
    }
    std::set<Key> keysLeft;
    for (const auto& e : model)
        keysLeft.insert(e.first);
    char summary[200];
    std::snprintf(summary, sizeof summary,
        "%lld operations (%lld inserts, %lld deletes): %zu pairs, %zu keys, all match", options.ops, inserted, deleted,
        model.size(), keysLeft.size());
    run.summary = summary;
    run.ok = true;
    return run;
}

ModelRun runBtreeImport(const std::string& dir, int driver, const std::string& file, const BtreeOptions& options)
{
    ModelRun run;
    Index index(dir, driver);
    if (!index.create(options.text)) {
        run.error = failure(0, "creating the index");
        return run;
    }
    if (!index.importFrom(file)) {
        run.error = failure(0, "importing the dump stream");
        return run;
    }
    const long long pairs = qvt_bt_check(index.index());
    if (pairs < 0) {
        run.error = failure(0, "the invariant walk");
        return run;
    }
    if (!options.dump.empty() && !index.exportTo(options.dump)) {
        run.error = failure(0, "writing the dump stream");
        return run;
    }
    if (index.close() != 0) {
        run.error = failure(0, "closing");
        return run;
    }
    run.summary = "imported " + std::to_string(pairs) + " pairs";
    run.ok = true;
    return run;
}

} // namespace qbetool
