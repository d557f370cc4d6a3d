#include "kindcommands.h"

#include "legacy/engine/cursor.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/keywordtree.h"
#include "legacy/engine/qvt.h"
#include "legacy/engine/workspace.h"
#include "legacy/engine/zorder.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qbetool
{

namespace
{

int usage()
{
    std::fprintf(stderr,
        "usage: qbe_tool kwt DIR add ROW TEXT | find PREFIX | type CHARS\n"
        "       qbe_tool zorder DIR add ROW X Y | z X Y | point X Y | box X1 Y1 X2 Y2\n");
    return 2;
}

int fail(const char* step)
{
    std::fprintf(stderr, "error: %s failed with engine error %d\n", step, qbe::qvt_error_code());
    return 1;
}

bool unsigned32(const char* text, std::uint32_t* value)
{
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || !end || *end != 0 || v > 0xffffffffull)
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// A UTF-8 text as SJIS bytes with a terminator; false when it is not UTF-8,
// has no SJIS form or does not fit a key of 127 bytes.
bool sjisOf(const char* text, std::vector<std::uint8_t>* out)
{
    const QByteArray utf8(text);
    const QString s = QString::fromUtf8(utf8);
    QTextCodec* codec = QTextCodec::codecForName("Shift-JIS");
    if (s.toUtf8() != utf8 || !codec) {
        std::fprintf(stderr, "error: the text is not UTF-8\n");
        return false;
    }
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QByteArray sjis = codec->fromUnicode(s.constData(), s.size(), &state);
    if (state.invalidChars > 0 || sjis.contains('\0')) {
        std::fprintf(stderr, "error: the text has characters SJIS cannot hold\n");
        return false;
    }
    if (sjis.size() >= qbe::QVT_KT_TEXT_BYTES) {
        std::fprintf(stderr, "error: the text is longer than %d SJIS bytes\n", qbe::QVT_KT_TEXT_BYTES - 1);
        return false;
    }
    out->assign(sjis.begin(), sjis.end());
    out->push_back(0);
    return true;
}

// Printable ASCII as it is, any other byte as \xHH.
std::string shown(const std::uint8_t* bytes)
{
    std::string out;
    for (; *bytes; ++bytes) {
        if (*bytes >= 0x21 && *bytes < 0x7f && *bytes != '\\') {
            out += static_cast<char>(*bytes);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", *bytes);
            out += hex;
        }
    }
    return out;
}

// An open workspace and its index, made when asked and absent.
class OpenIndex
{
public:
    bool open(const char* dir, const char* name, const qbe::_qbe_idx_info& info, bool create)
    {
        m_wks = qbe::qbe_opn_wks(dir, nullptr, "fio");
        if (!m_wks)
            return fail("workspace open") == 0;
        qbe::_qbe_idx_info existing;
        if (qbe::qbe_get_ixi(m_wks.get(), name, &existing) != 0) {
            if (!create) {
                fail("index lookup");
                return false;
            }
            if (qbe::qbe_cre_idx(m_wks.get(), name, &info) != 0) {
                fail("index creation");
                return false;
            }
        }
        m_idx = qbe::qbe_opn_idx(m_wks.get(), name, 0);
        if (!m_idx) {
            fail("index open");
            return false;
        }
        return true;
    }
    // 0, or 1 when closing failed.
    int close()
    {
        m_idx.reset();
        if (m_wks && qbe::qbe_cls_wks(std::move(m_wks)) != 0)
            return fail("workspace close");
        return 0;
    }
    ~OpenIndex() { static_cast<void>(close()); }
    qbe::_qvt_idx* idx() const { return m_idx.get(); }

private:
    std::unique_ptr<qbe::_qvt_wks> m_wks;
    qbe::IndexHandle m_idx;
};

// Prints the rows of a cursor, one a line; 0, or 1 on failure.
int printRows(qbe::CursorHandle cursor)
{
    if (!cursor || qbe::qbe_exe_cur(cursor.get()) != 0)
        return fail("query");
    for (;;) {
        const int step = qbe::qbe_mov_cur(cursor.get(), qbe::QVT_FETCH_NEXT);
        if (step == 0)
            return 0;
        const std::uint8_t* row = nullptr;
        int length = 0;
        if (step < 0 || qbe::qbe_get_dat(cursor.get(), &row, &length) != 0 || length != 4)
            return fail("fetch");
        std::uint32_t value = 0;
        std::memcpy(&value, row, 4);
        std::printf("%u\n", value);
    }
}

qbe::_qbe_idx_info keywordInfo()
{
    qbe::_qbe_idx_info info;
    info.type = 2;
    info.idSize = 4;
    info.keyType = 9;
    info.keyLength = qbe::QVT_KT_TEXT_BYTES - 1;
    return info;
}

qbe::_qbe_idx_info zorderInfo()
{
    qbe::_qbe_idx_info info;
    info.type = 4;
    info.idSize = 4;
    info.keyType = 14;
    return info;
}

int typeCharacters(qbe::_qvt_idx* idx, const std::vector<std::uint8_t>& chars)
{
    qbe::KtSearch search;
    std::array<std::uint8_t, 257> next {};
    int count = 0;
    if (!qbe::qbe_sch_ton(idx, &search, 0, qbe::QVT_KT_START, next.data(), static_cast<int>(next.size()), &count))
        return fail("typing search");
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
        const std::uint8_t typed[] = { chars[i], 0 };
        if (qbe::qbe_sch_ton(
                idx, &search, chars[i], qbe::QVT_KT_TYPE, next.data(), static_cast<int>(next.size()), &count)) {
            std::printf("%s %d %s\n", shown(typed).c_str(), count, shown(next.data()).c_str());
        } else if (qbe::qvt_error_code() == 150012) {
            std::printf("%s no match\n", shown(typed).c_str());
        } else {
            return fail("typing search");
        }
    }
    qbe::qbe_ton_end(std::move(search));
    return 0;
}

} // namespace

int runKeywordCommand(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    const std::string sub = argv[3];
    const bool add = sub == "add";
    if (!(add && argc == 6) && !((sub == "find" || sub == "type") && argc == 5))
        return usage();
    std::uint32_t row = 0;
    if (add && !unsigned32(argv[4], &row))
        return usage();
    std::vector<std::uint8_t> text;
    if (!sjisOf(argv[add ? 5 : 4], &text))
        return 1;
    OpenIndex index;
    if (!index.open(argv[2], "kwt", keywordInfo(), add))
        return 1;
    int result = 0;
    if (add) {
        const std::uint8_t* keys[] = { text.data(), nullptr };
        if (qbe::qbe_ins_dat(index.idx(), keys, reinterpret_cast<const std::uint8_t*>(&row), 4) != 0)
            result = fail("insertion");
    } else if (sub == "find") {
        const std::uint8_t* values[] = { text.data(), nullptr };
        result = printRows(text.size() == 1 ? qbe::qbe_pre_all(index.idx())
                                            : qbe::qvt_cur_prepare(index.idx(), qbe::QVT_COND_PREFIX, values));
    } else {
        result = typeCharacters(index.idx(), text);
    }
    const int closed = index.close();
    return result != 0 ? result : closed;
}

int runZorderCommand(int argc, char** argv)
{
    if (argc < 6)
        return usage();
    const std::string sub = argv[3];
    std::vector<std::uint32_t> values;
    for (int i = 4; i < argc; ++i) {
        std::uint32_t v = 0;
        if (!unsigned32(argv[i], &v))
            return usage();
        values.push_back(v);
    }
    const std::size_t wanted = sub == "add" ? 3 : (sub == "z" || sub == "point") ? 2 : sub == "box" ? 4 : 0;
    if (wanted == 0 || values.size() != wanted)
        return usage();
    if (sub == "z") {
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        qbe::qvt_zorder_encode(values[0], values[1], &high, &low);
        std::printf("%llu\n", (static_cast<unsigned long long>(high) << 31) | low);
        return 0;
    }
    OpenIndex index;
    if (!index.open(argv[2], "zorder", zorderInfo(), sub == "add"))
        return 1;
    auto pointOf = [&values](std::size_t at) {
        std::array<std::uint8_t, 8> p {};
        std::memcpy(p.data(), &values[at], 4);
        std::memcpy(p.data() + 4, &values[at + 1], 4);
        return p;
    };
    int result = 0;
    if (sub == "add") {
        const auto p = pointOf(1);
        const std::uint8_t* keys[] = { p.data(), nullptr };
        if (qbe::qbe_ins_dat(index.idx(), keys, reinterpret_cast<const std::uint8_t*>(&values[0]), 4) != 0)
            result = fail("insertion");
    } else if (sub == "point") {
        const auto p = pointOf(0);
        result = printRows(qbe::qbe_pre_ztc(index.idx(), p.data(), nullptr));
    } else {
        const auto lower = pointOf(0);
        const auto upper = pointOf(2);
        result = printRows(qbe::qbe_pre_ztc(index.idx(), lower.data(), upper.data()));
    }
    const int closed = index.close();
    return result != 0 ? result : closed;
}

} // namespace qbetool
