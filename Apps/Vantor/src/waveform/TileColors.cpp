#include "TileColors.h"

namespace tilecolors
{

namespace
{

QVector4D vectorOf(const QColor& color)
{
    return QVector4D(static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
        static_cast<float>(color.blueF()), static_cast<float>(color.alphaF()));
}

} // namespace

float calcDist(float c, float d)
{
    return d <= c ? 1.0f : 0.0f;
}

QVector3D calcDistances(const QVector4D& texel, float d)
{
    return QVector3D(calcDist(texel.x(), d), calcDist(texel.y(), d), calcDist(texel.z(), d));
}

QVector4D addUpLayersByDistance(
    const QVector3D& distance, const QVector4D& lowColor, const QVector4D& midColor, const QVector4D& highColor)
{
    const float aL = lowColor.w() * distance.x();
    const float aM = midColor.w() * distance.y();
    const float aH = highColor.w() * distance.z();
    QVector4D result(0, 0, 0, 0);
    result = result * (1.0f - aL) + lowColor * aL;
    result = result * (1.0f - aM) + midColor * aM;
    result = result * (1.0f - aH) + highColor * aH;
    return result;
}

ColorVectors::ColorVectors(const WaveFormRMSMaterial::WaveformColor& colors)
    : heightLow(vectorOf(colors.heightLowColor))
    , heightMid(vectorOf(colors.heightMidColor))
    , heightHigh(vectorOf(colors.heightHighColor))
    , colorLow(vectorOf(colors.colorLowColor))
    , colorMid(vectorOf(colors.colorMidColor))
    , colorHigh(vectorOf(colors.colorHighColor))
{
}

QVector4D calcColor(const QVector3D& distance, const QVector4D& weights, const ColorVectors& colors)
{
    const QVector4D low = colors.heightLow * (1.0f - weights.x()) + colors.colorLow * weights.x();
    const QVector4D mid = colors.heightMid * (1.0f - weights.y()) + colors.colorMid * weights.y();
    const QVector4D high = colors.heightHigh * (1.0f - weights.z()) + colors.colorHigh * weights.z();
    return addUpLayersByDistance(distance, low, mid, high);
}

QVector4D calcColor(
    const QVector3D& distance, const QVector4D& weights, const WaveFormRMSMaterial::WaveformColor& colors)
{
    return calcColor(distance, weights, ColorVectors(colors));
}

QVector4D getColorFromTextures(
    const QVector4D& heightTexel, const QVector4D& weights, float d, const WaveFormRMSMaterial::WaveformColor& colors)
{
    return calcColor(calcDistances(heightTexel, d), weights, colors) * heightTexel.w();
}

} // namespace tilecolors
