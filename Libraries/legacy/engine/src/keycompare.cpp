#include "legacy/engine/keycompare.h"

#include "legacy/engine/charcode.h"
#include "legacy/engine/qvt.h"

#include <cstring>

namespace qbe
{

namespace
{

template <typename T> T read(const void* p, int at = 0)
{
    T v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(p) + at, sizeof v);
    return v;
}

template <typename T> int order(T a, T b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

std::int32_t dateValue(const void* p)
{
    return read<std::int16_t>(p) * 10000 + read<std::int8_t>(p, 2) * 100 + read<std::int8_t>(p, 3);
}

std::int32_t timeValue(const void* p)
{
    return read<std::int8_t>(p, 4) * 10000 + read<std::int8_t>(p, 5) * 100 + read<std::int8_t>(p, 6);
}

} // namespace

int qvt_dt_cmp(int language, int type, const void* a, const void* b, int* out, int textBytes)
{
    if (!a || !b || !out || language < 0 || language > 3 || textBytes < 0) {
        qvt_error_set(QVT_E_DT_ARG);
        return -1;
    }
    int r = 0;
    switch (type & 0xFF) {
    case 1:
        r = order(read<std::int8_t>(a), read<std::int8_t>(b));
        break;
    case 2:
        r = order(read<std::int16_t>(a), read<std::int16_t>(b));
        break;
    case 3:
        r = order(read<std::int32_t>(a), read<std::int32_t>(b));
        break;
    case 4:
        r = order(read<std::uint8_t>(a), read<std::uint8_t>(b));
        break;
    case 5:
        r = order(read<std::uint16_t>(a), read<std::uint16_t>(b));
        break;
    case 6:
    case 15:
        r = order(read<std::uint32_t>(a), read<std::uint32_t>(b));
        break;
    case 7:
        r = order(read<float>(a), read<float>(b));
        break;
    case 8:
        r = order(read<double>(a), read<double>(b));
        break;
    case 9:
    case 10:
        // The code's own comparison, bounded by the key buffer.
        r = g_code_fn[static_cast<std::size_t>(language)].lib.cmp(
            static_cast<const std::uint8_t*>(a), textBytes, static_cast<const std::uint8_t*>(b), textBytes);
        break;
    case 11:
        r = order(dateValue(a), dateValue(b));
        break;
    case 12:
    case 13:
        r = order(dateValue(a), dateValue(b));
        if (r == 0)
            r = order(timeValue(a), timeValue(b));
        if (r == 0 && (type & 0xFF) == 13)
            r = order(read<std::int32_t>(a, 8), read<std::int32_t>(b, 8));
        break;
    case 14:
        r = order(read<std::int32_t>(a), read<std::int32_t>(b));
        if (r == 0)
            r = order(read<std::int32_t>(a, 4), read<std::int32_t>(b, 4));
        break;
    default:
        qvt_error_set(QVT_E_DT_TYPE);
        return -1;
    }
    *out = r;
    return 0;
}

int qvt_dt_size(int type, int keyLength)
{
    switch (type & 0xFF) {
    case 1:
    case 4:
        return 1;
    case 2:
    case 5:
        return 2;
    case 3:
    case 6:
    case 7:
    case 11:
    case 15:
        return 4;
    case 8:
    case 12:
    case 14:
        return 8;
    case 13:
        return 12;
    case 9:
    case 10:
        return static_cast<std::uint16_t>(keyLength);
    default:
        qvt_error_set(QVT_E_DT_TYPE);
        return -1;
    }
}

} // namespace qbe
