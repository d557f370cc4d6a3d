#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <limits>
#include <stdexcept>

qkStreamInfo::qkStreamInfo()
    : ulvo::CInterfaceComponent(0)
{
    setTempo(m_tempo.load());
}

qkStreamInfo::~qkStreamInfo() = default;

qkStreamInfo::qkStreamInfo(const qkStreamInfo& other)
    : ulvo::CInterfaceComponent(0)
    , ulvoPlugin::IStreamInfoInterface()
{
    *this = other;
}

qkStreamInfo& qkStreamInfo::operator=(const qkStreamInfo& other)
{
    m_sampleRate = other.m_sampleRate;
    m_maxFrames = other.m_maxFrames;
    m_inputChannels = other.m_inputChannels;
    m_outputChannels = other.m_outputChannels;
    m_currentBeat = other.m_currentBeat;
    m_referenceBeat = other.m_referenceBeat;
    m_beatsPerBar = other.m_beatsPerBar;
    m_tempo = other.m_tempo;
    m_beatsPerFrame = other.m_beatsPerFrame;
    m_framesPerBeat = other.m_framesPerBeat;
    m_transportRunning = other.m_transportRunning;
    m_numerator = other.m_numerator;
    m_denominator = other.m_denominator;
    m_key = other.m_key;
    m_chord = other.m_chord;
    m_tuningCorrection = other.m_tuningCorrection;
    m_beatPhase = other.m_beatPhase;
    return *this;
}

bool qkStreamInfo::setTempo(double bpm)
{
    const bool changed = bpm != m_tempo.load();
    m_tempo = bpm;
    const double beatsPerFrame = bpm / (static_cast<double>(getSampleRate()) * 60.0);
    m_beatsPerFrame = beatsPerFrame;
    m_framesPerBeat = beatsPerFrame > 0.0 ? 1.0 / beatsPerFrame : std::numeric_limits<double>::infinity();
    return changed;
}

double qkStreamInfo::updateCurrentBeat(int frames)
{
    m_currentBeat = m_currentBeat.load() + static_cast<double>(frames) * m_beatsPerFrame.load();
    return updateBeatPhase();
}

void qkStreamInfo::setSampleRate(const float& rate)
{
    m_sampleRate = rate;
    setTempo(m_tempo.load());
}

double qkStreamInfo::setCurrentBeat(const double& beat)
{
    m_currentBeat = beat;
    return updateBeatPhase();
}

void qkStreamInfo::setBeatsPerBar(const double& beats)
{
    if (!(beats > 0.0))
        throw std::runtime_error("Bad Value!");
    m_beatsPerBar = beats;
}

double qkStreamInfo::updateBeatPhase()
{
    const double phase = std::fmod(m_currentBeat.load(), m_numerator / m_denominator * 4.0);
    m_beatPhase = phase;
    return phase;
}

namespace
{

bool usableSignaturePart(double part)
{
    return part > 0.0 && std::isfinite(part);
}

} // namespace

void qkStreamInfo::setSignatureNominator(const double& numerator)
{
    if (usableSignaturePart(numerator))
        m_numerator = numerator;
}

void qkStreamInfo::setSignatureDenominator(const double& denominator)
{
    if (usableSignaturePart(denominator))
        m_denominator = denominator;
}

void qkStreamInfo::setSignature(double numerator, double denominator)
{
    if (!usableSignaturePart(numerator) || !usableSignaturePart(denominator))
        return;
    m_numerator = numerator;
    m_denominator = denominator;
}
