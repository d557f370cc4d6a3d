#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <limits>

qkStreamInfo::qkStreamInfo()
{
    updateTempoValues();
}

qkStreamInfo::~qkStreamInfo() = default;

void qkStreamInfo::setSampleRate(const float& rate)
{
    m_sampleRate = rate;
    updateTempoValues();
}

void qkStreamInfo::setTempo(double bpm)
{
    m_tempo = bpm;
    updateTempoValues();
}

void qkStreamInfo::setCurrentBeat(const double& beat)
{
    m_currentBeat = beat;
    m_beatPhase = std::fmod(beat, m_nominator / m_denominator * 4.0);
}

void qkStreamInfo::updateTempoValues()
{
    m_beatsPerFrame = m_sampleRate > 0.0f ? m_tempo / (static_cast<double>(m_sampleRate) * 60.0) : 0.0;
    m_framesPerBeat = m_beatsPerFrame > 0.0 ? 1.0 / m_beatsPerFrame : std::numeric_limits<double>::infinity();
}

void qkStreamInfo::setSignature(double numerator, double denominator)
{
    if (!(numerator > 0.0) || !(denominator > 0.0) || !std::isfinite(numerator) || !std::isfinite(denominator))
        return;
    m_nominator = numerator;
    m_denominator = denominator;
}
