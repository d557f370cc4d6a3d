#pragma once
// The colour rules of the waveform's RMS shader on the CPU: each band lights
// where the distance from the middle is within its height, in a mix of its
// height colour and its colour colour by the band's weight; the high band
// lies over the mid band over the low band.

#include "WaveFormRMSNode.h"

#include <QVector3D>
#include <QVector4D>

namespace tilecolors
{

// 1 when d <= c, else 0.
float calcDist(float c, float d);
QVector3D calcDistances(const QVector4D& texel, float d);
QVector4D addUpLayersByDistance(
    const QVector3D& distance, const QVector4D& lowColor, const QVector4D& midColor, const QVector4D& highColor);
QVector4D calcColor(
    const QVector3D& distance, const QVector4D& weights, const WaveFormRMSMaterial::WaveformColor& colors);
// The six colours as (r, g, b, a) vectors, for callers that colour many pixels.
struct ColorVectors {
    explicit ColorVectors(const WaveFormRMSMaterial::WaveformColor& colors);
    QVector4D heightLow, heightMid, heightHigh, colorLow, colorMid, colorHigh;
};
QVector4D calcColor(const QVector3D& distance, const QVector4D& weights, const ColorVectors& colors);
QVector4D getColorFromTextures(
    const QVector4D& heightTexel, const QVector4D& weights, float d, const WaveFormRMSMaterial::WaveformColor& colors);

} // namespace tilecolors
