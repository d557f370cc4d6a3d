#pragma once
// Points of two coordinates as one key: the bits of x and y interleaved
// (Morton order) into a 62-bit z-value kept as two 31-bit words, high word
// first, so that the key order of the z-order index is the z order. Only
// bits 0 to 30 of a coordinate take part; bit 31 is dropped.

#include <cstdint>

namespace qbe
{

void qvt_zorder_encode(std::uint32_t x, std::uint32_t y, std::uint32_t* high, std::uint32_t* low);
void qvt_zorder_decode(std::uint32_t high, std::uint32_t low, std::uint32_t* x, std::uint32_t* y);
// 1 when the key's point lies in the box of the two corners (each coordinate
// between the corners', compared as unsigned values), else 0.
int qvt_zorder_is_include(std::uint32_t high, std::uint32_t low, std::uint32_t lowerX, std::uint32_t lowerY,
    std::uint32_t upperX, std::uint32_t upperY);

} // namespace qbe
