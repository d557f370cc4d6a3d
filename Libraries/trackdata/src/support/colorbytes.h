#pragma once
// Cue and loop colours are stored as four bytes: alpha, red, green, blue.

#include <QColor>

#include <array>

namespace trackdata
{

using ColorBytes = std::array<unsigned char, 4>;

inline QColor colorFromBytes(const ColorBytes& bytes)
{
    return QColor(bytes[1], bytes[2], bytes[3], bytes[0]);
}

inline ColorBytes bytesFromColor(const QColor& color)
{
    return { { static_cast<unsigned char>(color.alpha()), static_cast<unsigned char>(color.red()),
        static_cast<unsigned char>(color.green()), static_cast<unsigned char>(color.blue()) } };
}

} // namespace trackdata
