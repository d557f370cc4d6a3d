#pragma once
// How far the content of a picture moved between two grabs of a scrolling
// view: the horizontal shift that best lines the second grab up with the
// first (the least mean absolute difference of their column profiles).

#include <QImage>

namespace shiftmeasure
{

// Positive when the content moved left (the view scrolled forward).
int contentShift(const QImage& first, const QImage& second, int maxShift);
// Mean absolute difference per channel of two pictures of one size, 0..255.
double meanAbsoluteDifference(const QImage& a, const QImage& b);

} // namespace shiftmeasure
