#include "ulvo/naturalorder.h"

#include "ulvo/pathutils.h"

#include <QString>

namespace ulvoUtils
{
namespace path
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t digitRunEnd(const std::string& text, std::size_t from)
{
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

// The first digit of the run that is not a leading zero (the last digit of an
// all-zero run).
std::size_t significantStart(const std::string& text, std::size_t from, std::size_t end)
{
    while (from + 1 < end && text[from] == '0')
        ++from;
    return from;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Two runs of digits by value; any length, no overflow.
int compareNumbers(const std::string& a, std::size_t aFrom, std::size_t aEnd, const std::string& b, std::size_t bFrom,
    std::size_t bEnd)
{
    const std::size_t aStart = significantStart(a, aFrom, aEnd);
    const std::size_t bStart = significantStart(b, bFrom, bEnd);
    const std::size_t aLength = aEnd - aStart;
    const std::size_t bLength = bEnd - bStart;
    if (aLength != bLength)
        return aLength < bLength ? -1 : 1;
    return sign(a.compare(aStart, aLength, b, bStart, bLength));
}

} // namespace

std::string naturalOrderKey(const std::string& name)
{
    if (isValidUtf8(name))
        return QString::fromStdString(name).toCaseFolded().toStdString();
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

int compareNaturalOrderKeys(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool aDigit = isDigit(a[i]);
        const bool bDigit = isDigit(b[j]);
        if (aDigit && bDigit) {
            const std::size_t aEnd = digitRunEnd(a, i);
            const std::size_t bEnd = digitRunEnd(b, j);
            const int numbers = compareNumbers(a, i, aEnd, b, j, bEnd);
            if (numbers != 0)
                return numbers;
            i = aEnd;
            j = bEnd;
            continue;
        }
        const auto aByte = static_cast<unsigned char>(a[i]);
        const auto bByte = static_cast<unsigned char>(b[j]);
        if (aDigit != bDigit) {
            // A number sorts where its digits would: after bytes below '0',
            // before bytes above '9'.
            const unsigned char other = aDigit ? bByte : aByte;
            const bool numberFirst = other > '9';
            return aDigit == numberFirst ? -1 : 1;
        }
        if (aByte != bByte)
            return aByte < bByte ? -1 : 1;
        ++i;
        ++j;
    }
    const bool aDone = i == a.size();
    const bool bDone = j == b.size();
    if (aDone && bDone)
        return 0;
    return aDone ? -1 : 1;
}

bool naturalNameLess(const std::string& a, const std::string& b)
{
    const int byKey = compareNaturalOrderKeys(naturalOrderKey(a), naturalOrderKey(b));
    return byKey != 0 ? byKey < 0 : a < b;
}

} // namespace path
} // namespace ulvoUtils
