#pragma once
// Painter paths as the SVG cache's descriptor stores them (Qt's QDataStream
// form: int32 count, per element int32 type and two float64 coordinates, then
// int32 subpath start and int32 fill rule, big-endian), and the hash the
// cache's path table and its log lines use.

#include <QByteArray>
#include <QPainterPath>

#include <optional>

namespace svgpath
{

// The path's bytes in the descriptor's form.
QByteArray encode(const QPainterPath& path);
// The path of such bytes, or nothing when they are not one: a count larger
// than the bytes hold, an unknown element type or a coordinate that is not finite.
std::optional<QPainterPath> decode(const QByteArray& bytes);

// Sum over the elements of type + 6534 * (6534 * trunc(1000 x) + trunc(1000 y))
// - 215792936, wrapping at 32 bits, XOR the seed.
unsigned int hash(const QPainterPath& path, unsigned int seed = 0);

constexpr unsigned int kLogSeed = 12345;

} // namespace svgpath
