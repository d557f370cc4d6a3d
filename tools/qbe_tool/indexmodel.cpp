#include "indexmodel.h"

#include "legacy/engine/cursor.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace qbetool
{

namespace
{

using Bytes = std::vector<std::uint8_t>;

std::string engineError(const std::string& step)
{
    return step + " failed with engine error " + std::to_string(qbe::qvt_error_code());
}

std::unique_ptr<qbe::_qvt_wks> openTiny(const std::string& workspace)
{
    const qbe::_qbe_option tiny[]
        = { { "QBE_CACHE_SIZE_IDB", "3" }, { "QBE_CACHE_SIZE_ODB", "3" }, { "QBE_CACHE_SIZE_PDB", "3" },
              { "QBE_CACHE_SIZE_MDB", "3" }, { "QBE_CACHE_SIZE_BDB", "3" }, { nullptr, nullptr } };
    return qbe::qbe_opn_wks(workspace.c_str(), tiny, "fio");
}

std::array<std::uint8_t, 4> u32(std::uint32_t v)
{
    std::array<std::uint8_t, 4> out {};
    std::memcpy(out.data(), &v, 4);
    return out;
}

std::uint32_t u32Of(const std::uint8_t* p)
{
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Every (key, record) of a master table through a cursor over all rows.
bool readAll(qbe::_qvt_idx* idx, std::map<std::uint32_t, Bytes>* out)
{
    out->clear();
    qbe::CursorHandle cursor = qbe::qbe_pre_all(idx);
    if (!cursor || qbe::qbe_exe_cur(cursor.get()) != 0)
        return false;
    int step = 0;
    while ((step = qbe::qbe_mov_cur(cursor.get(), qbe::QVT_FETCH_NEXT)) == 1) {
        const std::uint8_t* row = nullptr;
        int length = 0;
        std::array<std::uint8_t, 4> key {};
        if (qbe::qbe_get_dat(cursor.get(), &row, &length) != 0 || qbe::qbe_get_key(cursor.get(), key.data(), 4) != 0)
            return false;
        (*out)[u32Of(key.data())] = Bytes(row, row + length);
    }
    return step == 0;
}

// A text of plain letters in the workspace's code set: 16-bit units for
// UTF-16, single bytes for the others.
Bytes encode(const std::string& s, int language)
{
    Bytes out;
    const bool wide = language == 3;
    for (char c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        if (wide)
            out.push_back(0);
    }
    out.push_back(0);
    if (wide)
        out.push_back(0);
    return out;
}

} // namespace

IndexRun createIndexes(const std::string& workspace, long long count)
{
    IndexRun run;
    qbe::qvt_error_clear();
    auto wks = qbe::qbe_opn_wks(workspace.c_str(), nullptr, "fio");
    if (!wks) {
        run.code = qbe::qvt_error_code() != 0 ? qbe::qvt_error_code() : -1;
        return run;
    }
    qbe::_qbe_idx_info info;
    info.type = 0;
    for (long long i = 0; i < count; ++i) {
        qbe::qvt_error_clear();
        const std::string name = "index" + std::to_string(wks->last_index_id + 1);
        if (qbe::qbe_cre_idx(wks.get(), name.c_str(), &info) != 0) {
            run.code = qbe::qvt_error_code() != 0 ? qbe::qvt_error_code() : -1;
            run.failedAt = i + 1;
            break;
        }
    }
    qbe::qvt_error_clear();
    if (qbe::qbe_cls_wks(std::move(wks)) != 0 && run.code == 0)
        run.code = qbe::qvt_error_code() != 0 ? qbe::qvt_error_code() : -1;
    return run;
}

ModelRun runMasterModel(const std::string& workspace, long long ops, std::uint64_t seed)
{
    ModelRun run;
    auto wks = openTiny(workspace);
    if (!wks) {
        run.error = engineError("workspace open");
        return run;
    }
    qbe::_qbe_idx_info info;
    info.type = 5;
    info.keyType = 15;
    const std::string name = "master" + std::to_string(wks->last_index_id + 1);
    if (qbe::qbe_cre_idx(wks.get(), name.c_str(), &info) != 0) {
        run.error = engineError("master table creation");
        return run;
    }
    std::mt19937_64 random(seed);
    std::map<std::uint32_t, Bytes> model;
    long long done = 0;
    while (done < ops) {
        qbe::IndexHandle idx = qbe::qbe_opn_idx(wks.get(), name.c_str(), 0);
        if (!idx) {
            run.error = engineError("master table open");
            return run;
        }
        for (int n = 0; n < 500 && done < ops; ++n, ++done) {
            const unsigned choice = static_cast<unsigned>(random() % 10);
            const std::size_t length = 1 + random() % (random() % 8 == 0 ? 6000 : 300);
            Bytes data(length);
            for (auto& b : data)
                b = static_cast<std::uint8_t>(random());
            if (choice < 6 || model.empty()) {
                auto key = u32(0);
                const std::uint8_t* keys[] = { key.data(), nullptr };
                if (qbe::qbe_ins_dat(idx.get(), keys, data.data(), static_cast<int>(length)) != 0) {
                    run.error = engineError("insert");
                    return run;
                }
                const std::uint32_t expected = model.empty() ? 1 : model.rbegin()->first + 1;
                if (u32Of(key.data()) != expected) {
                    run.error
                        = "insert gave key " + std::to_string(u32Of(key.data())) + ", not " + std::to_string(expected);
                    return run;
                }
                model[expected] = data;
                continue;
            }
            auto it = model.begin();
            std::advance(it, static_cast<long>(random() % model.size()));
            const auto key = u32(it->first);
            const std::uint8_t* keys[] = { key.data(), nullptr };
            if (choice < 8) {
                if (qbe::qbe_del_dat(idx.get(), keys, nullptr) != 0) {
                    run.error = engineError("delete");
                    return run;
                }
                model.erase(it);
            } else {
                if (qbe::qbe_upd_mtd(idx.get(), keys, data.data(), static_cast<int>(length)) != 0) {
                    run.error = engineError("update");
                    return run;
                }
                it->second = data;
            }
        }
        std::map<std::uint32_t, Bytes> stored;
        if (!readAll(idx.get(), &stored)) {
            run.error = engineError("cursor walk");
            return run;
        }
        if (stored != model) {
            run.error = "the table differs from the model after " + std::to_string(done) + " operations";
            return run;
        }
        idx.reset();
        if (qbe::qbe_cls_wks(std::move(wks)) != 0) {
            run.error = engineError("workspace close");
            return run;
        }
        wks = openTiny(workspace);
        if (!wks) {
            run.error = engineError("workspace reopen");
            return run;
        }
    }
    if (qbe::qbe_cls_wks(std::move(wks)) != 0) {
        run.error = engineError("workspace close");
        return run;
    }
    run.ok = true;
    run.summary = "master " + name + ": " + std::to_string(ops) + " operations, " + std::to_string(model.size())
        + " records match";
    return run;
}

ModelRun runNgramModel(const std::string& workspace, long long titleCount, std::uint64_t seed)
{
    ModelRun run;
    auto wks = openTiny(workspace);
    if (!wks) {
        run.error = engineError("workspace open");
        return run;
    }
    qbe::_qbe_idx_info info;
    info.type = 3;
    info.ft1 = 2;
    info.ft2 = 1;
    info.keyType = 10;
    info.keyLength = 32;
    const std::string name = "ngram" + std::to_string(wks->last_index_id + 1);
    if (qbe::qbe_cre_idx(wks.get(), name.c_str(), &info) != 0) {
        run.error = engineError("n-gram index creation");
        return run;
    }
    qbe::IndexHandle idx = qbe::qbe_opn_idx(wks.get(), name.c_str(), 0);
    if (!idx) {
        run.error = engineError("n-gram index open");
        return run;
    }
    const int language = qbe::qvt_idx_language(wks.get());
    std::mt19937_64 random(seed);
    const std::string alphabet = "abcd e";
    std::vector<std::string> titles(static_cast<std::size_t>(titleCount));
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::size_t length = 1 + random() % 24;
        for (std::size_t c = 0; c < length; ++c)
            titles[i].push_back(alphabet[random() % alphabet.size()]);
        const Bytes text = encode(titles[i], language);
        const std::uint8_t* texts[] = { text.data(), nullptr };
        const auto id = u32(static_cast<std::uint32_t>(i + 1));
        if (qbe::qbe_ins_dat(idx.get(), texts, id.data(), 4) != 0) {
            run.error = engineError("insert");
            return run;
        }
    }
    const std::string letters = "abcde";
    long long queries = 0;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::vector<std::size_t> digit(length, 0);
        for (bool more = true; more;) {
            std::string q(length, 'a');
            for (std::size_t d = 0; d < length; ++d)
                q[d] = letters[digit[d]];
            std::size_t d = 0;
            while (d < length && ++digit[d] == letters.size())
                digit[d++] = 0;
            more = d < length;
            std::vector<std::uint32_t> expected;
            for (std::size_t i = 0; i < titles.size(); ++i)
                if (titles[i].find(q) != std::string::npos)
                    expected.push_back(static_cast<std::uint32_t>(i + 1));
            const Bytes key = encode(q, language);
            qbe::CursorHandle cursor = qbe::qbe_pre_ftc(idx.get(), key.data(), nullptr);
            if (!cursor || qbe::qbe_exe_cur(cursor.get()) != 0) {
                run.error = engineError("query " + q);
                return run;
            }
            std::vector<std::uint32_t> got;
            while (qbe::qbe_mov_cur(cursor.get(), qbe::QVT_FETCH_NEXT) == 1) {
                const std::uint8_t* row = nullptr;
                int rowLength = 0;
                if (qbe::qbe_get_dat(cursor.get(), &row, &rowLength) != 0) {
                    run.error = engineError("row of query " + q);
                    return run;
                }
                got.push_back(u32Of(row));
            }
            if (got != expected) {
                run.error = "query " + q + " found " + std::to_string(got.size()) + " rows, the scan "
                    + std::to_string(expected.size());
                return run;
            }
            ++queries;
        }
    }
    idx.reset();
    if (qbe::qbe_cls_wks(std::move(wks)) != 0) {
        run.error = engineError("workspace close");
        return run;
    }
    run.ok = true;
    run.summary = "ngram " + name + ": " + std::to_string(titleCount) + " titles, " + std::to_string(queries)
        + " queries match";
    return run;
}

} // namespace qbetool
