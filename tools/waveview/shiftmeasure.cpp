#include "shiftmeasure.h"

#include <cmath>
#include <limits>
#include <vector>

namespace shiftmeasure
{

namespace
{

// Per column, the summed channels of every row.
std::vector<double> columnProfile(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<double> profile(static_cast<std::size_t>(argb.width()), 0.0);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            profile[static_cast<std::size_t>(x)] += qRed(line[x]) + 2 * qGreen(line[x]) + 3 * qBlue(line[x]);
    }
    return profile;
}

} // namespace

int contentShift(const QImage& first, const QImage& second, int maxShift)
{
    const std::vector<double> a = columnProfile(first);
    const std::vector<double> b = columnProfile(second);
    const int width = static_cast<int>(std::min(a.size(), b.size()));
    int best = 0;
    double bestCost = std::numeric_limits<double>::max();
    for (int d = -maxShift; d <= maxShift; ++d) {
        double cost = 0.0;
        int counted = 0;
        for (int x = maxShift; x < width - maxShift; ++x) {
            cost += std::fabs(b[static_cast<std::size_t>(x)] - a[static_cast<std::size_t>(x + d)]);
            ++counted;
        }
        if (counted > 0 && cost / counted < bestCost) {
            bestCost = cost / counted;
            best = d;
        }
    }
    return best;
}

double meanAbsoluteDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0.0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
    }
    return sum / (4.0 * x.width() * x.height());
}

} // namespace shiftmeasure
