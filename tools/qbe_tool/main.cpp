// Creates, describes, fills and checks the engine's block files:
//   qbe_tool create DIR [--block KIB] [--file-mb MB]
//   qbe_tool info DIR
//   qbe_tool fill DIR N --seed S      N new blocks spread over all classes
//   qbe_tool verify DIR --seed S      every block of every class read back
//   qbe_tool settings
//   qbe_tool collate [--complete] A B  "<", "=" or ">": the title order of A and B
//   qbe_tool segments DIR --ops N --seed S
//   qbe_tool rows DIR --ops N --seed S  random work on a segment or on variable
//                                     rows of DIR against a model, reopened
//                                     under 3-block caches; exit 0 when all matches
//   qbe_tool btree DIR --keys u32|text --ops N --seed S [--dump FILE]
//                                     the same on a new B-tree index of DIR against
//                                     std::multimap; writes the tree's dump stream
//   qbe_tool btree-import DIR FILE [--keys u32|text] [--dump FILE2]
//                                     a dump stream into a new index of DIR
//   qbe_tool wks create [--lang sjis|euc|utf8|utf16] [--block BYTES] DIR | info DIR
//            | export DIR FILE | import DIR FILE
//                                     a workspace with its parameters (SJIS unless told),
//                                     and its dump file with a section per index
//   qbe_tool indexes DIR N            N new B-tree indexes; stops at the first failure and
//                                     prints its number and code (exit 1), else 0
//   qbe_tool master DIR --ops N --seed S
//                                     random work on a new master table against a model,
//                                     reopened under 3-block caches
//   qbe_tool ngram DIR --titles N --seed S
//                                     a new n-gram index over N generated titles; every
//                                     query of 1 to 4 characters against a substring scan
//   qbe_tool kwt DIR add ROW TEXT | find PREFIX | type CHARS
//                                     the keyword tree "kwt" of an SJIS workspace: rows by
//                                     the start of a word, or per typed character its match
//                                     count and next characters ("C no match" without one)
//   qbe_tool zorder DIR add ROW X Y | z X Y | point X Y | box X1 Y1 X2 Y2
//                                     the z-order index "zorder": rows at a point or in a
//                                     box, or the z-value of a point
// Standard output holds only the result; errors go to standard error with
// the engine's code, and the exit status is non-zero.
#include "btreemodel.h"
#include "indexmodel.h"
#include "kindcommands.h"
#include "storemodel.h"

#include "legacy/engine/blockmanager.h"
#include "legacy/engine/collation.h"
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"
#include "legacy/qbedriver.h"

#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

int usage()
{
    std::fprintf(stderr,
        "usage: qbe_tool create DIR [--block KIB] [--file-mb MB]\n"
        "       qbe_tool info DIR\n"
        "       qbe_tool fill DIR N --seed S\n"
        "       qbe_tool verify DIR --seed S\n"
        "       qbe_tool settings\n"
        "       qbe_tool collate [--complete] A B\n"
        "       qbe_tool segments DIR --ops N --seed S\n"
        "       qbe_tool rows DIR --ops N --seed S\n"
        "       qbe_tool btree DIR --keys u32|text --ops N --seed S [--dump FILE]\n"
        "       qbe_tool btree-import DIR FILE [--keys u32|text] [--dump FILE2]\n"
        "       qbe_tool wks create [--lang sjis|euc|utf8|utf16] [--block BYTES] DIR | info DIR\n"
        "                | export DIR FILE | import DIR FILE\n"
        "       qbe_tool indexes DIR N\n"
        "       qbe_tool master DIR --ops N --seed S\n"
        "       qbe_tool ngram DIR --titles N --seed S\n"
        "       qbe_tool kwt DIR add ROW TEXT | find PREFIX | type CHARS\n"
        "       qbe_tool zorder DIR add ROW X Y | z X Y | point X Y | box X1 Y1 X2 Y2\n");
    return 2;
}

int fail(const char* step)
{
    std::fprintf(stderr, "error: %s failed with engine error %d\n", step, qbe::qvt_error_code());
    return 1;
}

bool number(const char* text, long long& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end && *end == 0;
}

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The bytes block k of class c holds after "fill" with a seed.
void pattern(std::uint8_t* bytes, std::size_t size, std::uint64_t seed, int cls, std::uint32_t block)
{
    std::uint64_t state = mix(seed ^ (static_cast<std::uint64_t>(cls) << 40) ^ block);
    for (std::size_t i = 0; i < size; i += 8) {
        state = mix(state);
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            bytes[i + k] = static_cast<std::uint8_t>(state >> (8 * k));
    }
}

int driverNumber()
{
    return qbe::qvt_iodrv_get_interface_number("fio");
}

int create(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    long long block = 4, fileMb = 2000;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc && number(argv[i + 1], block))
            ++i;
        else if (!std::strcmp(argv[i], "--file-mb") && i + 1 < argc && number(argv[i + 1], fileMb))
            ++i;
        else
            return usage();
    }
    if (block <= 0 || block > 32 || fileMb <= 0 || fileMb > 100000) {
        std::fprintf(stderr, "error: block size or file size out of range\n");
        return 1;
    }
    if (qbe::qvt_env_set(qbe::QVT_ENV_BLK_SIZE, static_cast<int>(block * 1024)) != 0
        || qbe::qvt_env_set(qbe::QVT_ENV_FILE_MAX_SIZE, static_cast<int>(fileMb)) != 0)
        return fail("settings");
    auto manager = qbe::qvt_bm_create(argv[2], driverNumber());
    if (!manager)
        return fail("create");
    if (qbe::qvt_bm_close(std::move(manager)) != 0)
        return fail("close");
    std::printf("created %s\n", argv[2]);
    return 0;
}

int info(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    auto manager = qbe::qvt_bm_open(argv[2], driverNumber());
    if (!manager)
        return fail("open");
    const qbe::qvt_fm_control& c = manager->files()->control();
    static const char* const names[] = { "SDB", "IDB", "ODB", "PDB", "MDB", "BDB" };
    std::printf("name: %s\nblock size: %u\nmax file count: %u\nblocks per file: %u\nflags: %u\nfile count: %u\n",
        c.name, c.block_size, c.max_files, c.blocks_per_file, c.flags, c.file_count);
    std::printf("limits:");
    for (auto limit : c.limits)
        std::printf(" %u", limit);
    std::printf("\nfile classes:");
    for (int n = 0; n < c.file_count; ++n)
        std::printf(" %u", c.file_class[static_cast<std::size_t>(n)]);
    std::printf("\n");
    for (int cls = 0; cls < qbe::QVT_FM_CLASSES; ++cls) {
        const qbe::qvt_block_header& h = manager->cache(cls)->header();
        std::printf("class %d %s: total %u free %u first free %u files %d\n", cls, names[cls], h.total, h.free_count,
            h.free_list, manager->files()->classFileCount(cls));
    }
    if (qbe::qvt_bm_close(std::move(manager)) != 0)
        return fail("close");
    return 0;
}

bool seedArgument(int argc, char** argv, int from, long long& seed)
{
    return argc == from + 2 && !std::strcmp(argv[from], "--seed") && number(argv[from + 1], seed);
}

int fill(int argc, char** argv)
{
    long long count = 0, seed = 0;
    if (argc < 4 || !number(argv[3], count) || count < 0 || !seedArgument(argc, argv, 4, seed))
        return usage();
    auto manager = qbe::qvt_bm_open(argv[2], driverNumber());
    if (!manager)
        return fail("open");
    const std::size_t size = manager->files()->blockSize();
    for (long long i = 0; i < count; ++i) {
        const int cls = static_cast<int>(i % qbe::QVT_FM_CLASSES);
        std::uint8_t* bytes = nullptr;
        const std::uint32_t block = qbe::qvt_bm_get_block(manager.get(), 0, 0, cls, &bytes, 0);
        if (block == 0) {
            const int code = qbe::qvt_error_code();
            static_cast<void>(qbe::qvt_bm_close(std::move(manager)));
            qbe::qvt_error_set(code);
            return fail("new block");
        }
        pattern(bytes, size, static_cast<std::uint64_t>(seed), cls, block);
        if (qbe::qvt_bm_block(bytes, qbe::QVT_CM_RELEASE_CHANGED) != 0) {
            static_cast<void>(qbe::qvt_bm_close(std::move(manager)));
            return fail("write block");
        }
        if ((i + 1) % 10000 == 0)
            std::fprintf(stderr, "%lld/%lld blocks\n", i + 1, count);
    }
    if (qbe::qvt_bm_close(std::move(manager)) != 0)
        return fail("close");
    std::printf("filled %lld blocks\n", count);
    return 0;
}

int verify(int argc, char** argv)
{
    long long seed = 0;
    if (argc < 3 || !seedArgument(argc, argv, 3, seed))
        return usage();
    auto manager = qbe::qvt_bm_open(argv[2], driverNumber());
    if (!manager)
        return fail("open");
    const std::size_t size = manager->files()->blockSize();
    std::vector<std::uint8_t> expected(size);
    long long checked = 0, wrong = 0;
    for (int cls = 0; cls < qbe::QVT_FM_CLASSES; ++cls) {
        const std::uint32_t total = manager->cache(cls)->header().total;
        for (std::uint32_t block = 1; block <= total; ++block) {
            std::uint8_t* bytes = nullptr;
            if (qbe::qvt_bm_get_block(manager.get(), block, 0, cls, &bytes, 0) == 0) {
                std::fprintf(stderr, "error: class %d block %u cannot be read (engine error %d)\n", cls, block,
                    qbe::qvt_error_code());
                ++wrong;
                continue;
            }
            pattern(expected.data(), size, static_cast<std::uint64_t>(seed), cls, block);
            if (std::memcmp(bytes, expected.data(), size) != 0) {
                std::fprintf(stderr, "error: class %d block %u differs\n", cls, block);
                ++wrong;
            }
            ++checked;
            if (qbe::qvt_bm_block(bytes, qbe::QVT_CM_RELEASE) != 0)
                ++wrong;
        }
    }
    if (qbe::qvt_bm_close(std::move(manager)) != 0)
        return fail("close");
    std::printf("%lld blocks checked, %lld wrong\n", checked, wrong);
    return wrong == 0 ? 0 : 1;
}

// A command-line text as UTF-16 units with a terminator; false when it is
// not UTF-8.
bool utf16Of(const char* text, std::vector<std::uint8_t>& out)
{
    const QByteArray bytes(text);
    const QString s = QString::fromUtf8(bytes);
    if (s.toUtf8() != bytes)
        return false;
    out.assign(static_cast<std::size_t>(s.size()) * 2 + 2, 0);
    std::memcpy(out.data(), s.utf16(), static_cast<std::size_t>(s.size()) * 2);
    return true;
}

int collate(int argc, char** argv)
{
    const bool complete = argc == 5 && !std::strcmp(argv[2], "--complete");
    if (argc != (complete ? 5 : 4))
        return usage();
    std::vector<std::uint8_t> a, b;
    if (!utf16Of(argv[argc - 2], a) || !utf16Of(argv[argc - 1], b)) {
        std::fprintf(stderr, "error: a text is not UTF-8\n");
        return 1;
    }
    const qbe::_qbe_code_lib_fn* code = &qbe::g_code_fn[qbe::QVT_CODE_UTF16].lib;
    const int aBytes = static_cast<int>(a.size()), bBytes = static_cast<int>(b.size());
    const int r = complete ? qbe::lang_comp_complete(code, a.data(), aBytes, b.data(), bBytes)
                           : qbe::lang_comp(code, a.data(), aBytes, b.data(), bBytes);
    std::printf("%s\n", r < 0 ? "<" : (r > 0 ? ">" : "="));
    return 0;
}

int model(int argc, char** argv, bool rows)
{
    long long ops = 0, seed = 0;
    if (argc != 7 || std::strcmp(argv[3], "--ops") || !number(argv[4], ops) || ops < 0
        || !seedArgument(argc, argv, 5, seed))
        return usage();
    const qbetool::ModelRun run = rows
        ? qbetool::runRowModel(argv[2], driverNumber(), ops, static_cast<std::uint64_t>(seed))
        : qbetool::runSegmentModel(argv[2], driverNumber(), ops, static_cast<std::uint64_t>(seed));
    if (!run.ok) {
        std::fprintf(stderr, "error: %s\n", run.error.c_str());
        return 1;
    }
    std::printf("%s\n", run.summary.c_str());
    return 0;
}

// The options of btree and btree-import from argument `from` on.
bool btreeOptions(int argc, char** argv, int from, qbetool::BtreeOptions& options, bool model)
{
    bool keys = !model;
    bool ops = !model;
    bool seed = !model;
    for (int i = from; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        long long value = 0;
        if (!std::strcmp(argv[i], "--keys")
            && (!std::strcmp(argv[i + 1], "u32") || !std::strcmp(argv[i + 1], "text"))) {
            options.text = !std::strcmp(argv[i + 1], "text");
            keys = true;
        } else if (model && !std::strcmp(argv[i], "--ops") && number(argv[i + 1], value) && value >= 0) {
            options.ops = value;
            ops = true;
        } else if (model && !std::strcmp(argv[i], "--seed") && number(argv[i + 1], value) && value >= 0) {
            options.seed = static_cast<std::uint64_t>(value);
            seed = true;
        } else if (!std::strcmp(argv[i], "--dump")) {
            options.dump = argv[i + 1];
        } else {
            return false;
        }
    }
    return keys && ops && seed;
}

int btree(int argc, char** argv, bool import)
{
    qbetool::BtreeOptions options;
    if (argc < (import ? 4 : 3) || !btreeOptions(argc, argv, import ? 4 : 3, options, !import))
        return usage();
    const qbetool::ModelRun run = import ? qbetool::runBtreeImport(argv[2], driverNumber(), argv[3], options)
                                         : qbetool::runBtreeModel(argv[2], driverNumber(), options);
    if (!run.ok) {
        std::fprintf(stderr, "error: %s\n", run.error.c_str());
        return 1;
    }
    std::printf("%s\n", run.summary.c_str());
    return 0;
}

int wksCreate(int argc, char** argv)
{
    qbe::_qbe_wks_info info;
    const char* dir = nullptr;
    static const char* const languages[] = { "sjis", "euc", "utf8", "utf16" };
    for (int i = 3; i < argc; ++i) {
        long long block = 0;
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc && number(argv[i + 1], block)) {
            info.blk_size = static_cast<std::int32_t>(block);
            ++i;
        } else if (!std::strcmp(argv[i], "--lang") && i + 1 < argc) {
            int found = -1;
            for (int code = 0; code < 4; ++code)
                if (!std::strcmp(argv[i + 1], languages[code]))
                    found = code;
            if (found < 0)
                return usage();
            info.lang = found;
            ++i;
        } else if (!dir && argv[i][0] != '-') {
            dir = argv[i];
        } else {
            return usage();
        }
    }
    if (!dir)
        return usage();
    if (qbe::qbe_cre_wks(dir, &info, "fio") != 0)
        return fail("workspace creation");
    std::printf("created %s\n", dir);
    return 0;
}

int wksInfo(const char* path)
{
    qbe::_qbe_wks_info info;
    int major = 0, minor = 0, patch = 0;
    if (qbe::qbe_get_wki(path, &info, "fio") != 0 || qbe::qbe_get_ver(path, "fio", &major, &minor, &patch) != 0)
        return fail("workspace description");
    auto wks = qbe::qbe_opn_wks(path, nullptr, "fio");
    if (!wks)
        return fail("workspace open");
    std::printf("version %d.%d.%d\nblock size %d\nfile max MB %d\nlanguage %d\nlimit mode %d\n"
                "limits %d %d %d %d %d %d\nindexes %d\nlast index id %d\n",
        major, minor, patch, info.blk_size, info.file_max_size, info.lang, info.limit_mode, info.limit_sdb,
        info.limit_idb, info.limit_odb, info.limit_bdb, info.limit_pdb, info.limit_mdb, wks->index_count,
        wks->last_index_id);
    return qbe::qbe_cls_wks(std::move(wks)) == 0 ? 0 : fail("workspace close");
}

int wksExport(const char* path, const char* file)
{
    if (qbe::qbe_exp_dmp(path, nullptr, file, "fio") != 0)
        return fail("export");
    std::printf("exported %s\n", file);
    return 0;
}

int wksImport(const char* path, const char* file)
{
    if (qbe::qbe_imp_dmp(path, file, "fio") != 0)
        return fail("import");
    std::printf("imported %s\n", file);
    return 0;
}

int wks(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string sub = argv[2];
    if (sub == "create")
        return wksCreate(argc, argv);
    if (sub == "info" && argc == 4)
        return wksInfo(argv[3]);
    if (sub == "export" && argc == 5)
        return wksExport(argv[3], argv[4]);
    if (sub == "import" && argc == 5)
        return wksImport(argv[3], argv[4]);
    return usage();
}

int indexes(int argc, char** argv)
{
    long long count = 0;
    if (argc != 4 || !number(argv[3], count) || count < 0)
        return usage();
    const qbetool::IndexRun run = qbetool::createIndexes(argv[2], count);
    if (run.code == 0) {
        std::printf("0\n");
        return 0;
    }
    if (run.failedAt > 0)
        std::printf("index %lld failed: %d\n", run.failedAt, run.code);
    else
        std::printf("workspace failed: %d\n", run.code);
    return 1;
}

int indexModel(int argc, char** argv, bool master)
{
    long long n = 0;
    long long seed = 0;
    if (argc != 7 || std::strcmp(argv[3], master ? "--ops" : "--titles") || !number(argv[4], n) || n < 0
        || !seedArgument(argc, argv, 5, seed))
        return usage();
    const qbetool::ModelRun run = master ? qbetool::runMasterModel(argv[2], n, static_cast<std::uint64_t>(seed))
                                         : qbetool::runNgramModel(argv[2], n, static_cast<std::uint64_t>(seed));
    if (!run.ok) {
        std::fprintf(stderr, "error: %s\n", run.error.c_str());
        return 1;
    }
    std::printf("%s\n", run.summary.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "settings") {
        qbe::qvt_env_show(nullptr);
        return 0;
    }
    if (command == "collate")
        return collate(argc, argv);
    QbeDriver driver;
    if (!driver.isRegistered())
        return fail("driver registration");
    if (command == "create")
        return create(argc, argv);
    if (command == "info")
        return info(argc, argv);
    if (command == "fill")
        return fill(argc, argv);
    if (command == "verify")
        return verify(argc, argv);
    if (command == "segments" || command == "rows")
        return model(argc, argv, command == "rows");
    if (command == "btree" || command == "btree-import")
        return btree(argc, argv, command == "btree-import");
    if (command == "wks")
        return wks(argc, argv);
    if (command == "indexes")
        return indexes(argc, argv);
    if (command == "kwt")
        return qbetool::runKeywordCommand(argc, argv);
    if (command == "zorder")
        return qbetool::runZorderCommand(argc, argv);
    if (command == "master" || command == "ngram")
        return indexModel(argc, argv, command == "master");
    return usage();
}
