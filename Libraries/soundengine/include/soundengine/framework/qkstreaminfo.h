#pragma once
// The sound engine's description of a stream: rate, largest block, channel
// counts, tempo (with beats per frame and frames per beat derived from it),
// time signature and the current beat.

class qkStreamInfo
{
public:
    qkStreamInfo();
    virtual ~qkStreamInfo();
    qkStreamInfo(const qkStreamInfo&) = default;
    qkStreamInfo& operator=(const qkStreamInfo&) = default;

    virtual float getSampleRate() const { return m_sampleRate; }
    // Also recomputes the tempo-derived values.
    void setSampleRate(const float& rate);
    virtual int getMaxFrames() const { return m_maxFrames; }
    void setMaxFrames(int frames) { m_maxFrames = frames; }
    int getNumInputChannels() const { return m_inputChannels; }
    void setNumInputChannels(int channels) { m_inputChannels = channels; }
    int getNumOutputChannels() const { return m_outputChannels; }
    void setNumOutputChannels(int channels) { m_outputChannels = channels; }

    double getBeatsPerMinute() const { return m_tempo; }
    void setTempo(double bpm);
    virtual double getBeatsPerFrame() const { return m_beatsPerFrame; }
    virtual double getFramesPerBeat() const { return m_framesPerBeat; }

    virtual double getCurrentBeat() const { return m_currentBeat; }
    // Also sets the beat phase within one bar.
    void setCurrentBeat(const double& beat);
    double getBeatPhase() const { return m_beatPhase; }
    virtual double getReferenceBeat() const { return m_referenceBeat; }
    void setReferenceBeat(double beat) { m_referenceBeat = beat; }

    double getSignatureNominator() const { return m_nominator; }
    // A time signature of positive, finite parts; others are refused.
    void setSignature(double numerator, double denominator);
    double getSignatureDenominator() const { return m_denominator; }
    // Quarter-note beats in one bar of the time signature.
    double getBeatsPerBar() const { return m_nominator * 4.0 / m_denominator; }

private:
    void updateTempoValues();

    float m_sampleRate = 44100.0f;
    int m_maxFrames = 1024;
    int m_inputChannels = 2;
    int m_outputChannels = 2;
    double m_tempo = 120.0;
    double m_beatsPerFrame = 0.0;
    double m_framesPerBeat = 0.0;
    double m_nominator = 4.0;
    double m_denominator = 4.0;
    double m_currentBeat = 0.0;
    double m_beatPhase = 0.0;
    double m_referenceBeat = 0.0;
};
