#pragma once
// The sound engine's description of a stream: rate, largest block, channel
// counts and the musical clock (tempo with beats per frame and frames per
// beat derived from it, the current beat and its phase within the bar of the
// time signature, transport, key, chord and tuning).
//
// Threads: values without a lock. The owner changes them on the thread that
// renders (or while nothing renders) and the objects read them there; the
// clock (tempo, position, phase, transport) is also read by a part reset on
// the control side while the stream renders, so it is kept in relaxed atomics
// (a plain load and store on the machines we run on).

#include "ulvo/interfacecomponent.h"

#include <atomic>

// One clock value of a stream: written by one thread at a time, read by any.
template <typename T> class qkStreamValue
{
public:
    qkStreamValue(T value = T()) noexcept
        : m_value(value)
    {
    }
    qkStreamValue(const qkStreamValue& other) noexcept
        : m_value(other.load())
    {
    }
    qkStreamValue& operator=(const qkStreamValue& other) noexcept
    {
        m_value.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    qkStreamValue& operator=(T value) noexcept
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    T load() const noexcept { return m_value.load(std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

private:
    std::atomic<T> m_value;
};

namespace ulvoPlugin
{

// The operations every stream description offers, in their fixed order.
class IStreamInfoInterface
{
public:
    virtual ~IStreamInfoInterface() = default;
    // Answers whether the tempo changed.
    virtual bool setTempo(double bpm) = 0;
    // Advances the beat by `frames` and answers the new phase.
    virtual double updateCurrentBeat(int frames) = 0;
    virtual float getSampleRate() const = 0;
    virtual void setSampleRate(const float& rate) = 0;
    virtual int getMaxFrames() const = 0;
    virtual void setMaxFrames(const int& frames) = 0;
    virtual int getNumInputChannels() const = 0;
    virtual void setNumInputChannels(const int& channels) = 0;
    virtual int getNumOutputChannels() const = 0;
    virtual void setNumOutputChannels(const int& channels) = 0;
    virtual double getCurrentBeat() const = 0;
    virtual double setCurrentBeat(const double& beat) = 0;
    virtual double getReferenceBeat() const = 0;
    virtual void setReferenceBeat(const double& beat) = 0;
    virtual double getBeatsPerBar() const = 0;
    virtual void setBeatsPerBar(const double& beats) = 0;
    virtual double getBeatsPerMinute() const = 0;
    virtual double getBeatsPerFrame() const = 0;
    virtual void setBeatsPerFrame(const double& beatsPerFrame) = 0;
    virtual double getFramesPerBeat() const = 0;
    virtual void setFramesPerBeat(const double& framesPerBeat) = 0;
    virtual bool isTransportRunning() const = 0;
    virtual void setTransportRunning(const bool& running) = 0;
};

} // namespace ulvoPlugin

class qkStreamInfo : public ulvo::CInterfaceComponent, public ulvoPlugin::IStreamInfoInterface
{
public:
    // 0 no key, 1 .. 12 the keys C .. B in semitone order.
    enum StreamKey : int { kNoKey = 0 };
    enum StreamChord : int { kNoChord = 0, kMajor = 1, kMinor = 2 };

    // 44100 Hz, 1024 frames, 2 in and 2 out, 120 BPM, 4/4, beat 0.
    qkStreamInfo();
    ~qkStreamInfo() override;
    qkStreamInfo(const qkStreamInfo& other);
    qkStreamInfo& operator=(const qkStreamInfo& other);

    // beatsPerFrame = bpm / (rate × 60); framesPerBeat its inverse, +∞ at tempo 0.
    bool setTempo(double bpm) override;
    double updateCurrentBeat(int frames) override;
    float getSampleRate() const override { return m_sampleRate; }
    // Also rederives the tempo values for the new rate.
    void setSampleRate(const float& rate) override;
    int getMaxFrames() const override { return m_maxFrames; }
    void setMaxFrames(const int& frames) override { m_maxFrames = frames; }
    int getNumInputChannels() const override { return m_inputChannels; }
    void setNumInputChannels(const int& channels) override { m_inputChannels = channels; }
    int getNumOutputChannels() const override { return m_outputChannels; }
    void setNumOutputChannels(const int& channels) override { m_outputChannels = channels; }
    double getCurrentBeat() const override { return m_currentBeat; }
    // Also recomputes and answers the beat phase.
    double setCurrentBeat(const double& beat) override;
    double getReferenceBeat() const override { return m_referenceBeat; }
    void setReferenceBeat(const double& beat) override { m_referenceBeat = beat; }
    double getBeatsPerBar() const override { return m_beatsPerBar; }
    // Throws std::runtime_error("Bad Value!") for beats ≤ 0 (or not a number)
    // and keeps the old value: the stream's only exception, thrown on the
    // owner's thread, never while rendering.
    void setBeatsPerBar(const double& beats) override;
    double getBeatsPerMinute() const override { return m_tempo; }
    double getBeatsPerFrame() const override { return m_beatsPerFrame; }
    // Stores only this value; the caller keeps frames per beat consistent.
    void setBeatsPerFrame(const double& beatsPerFrame) override { m_beatsPerFrame = beatsPerFrame; }
    double getFramesPerBeat() const override { return m_framesPerBeat; }
    void setFramesPerBeat(const double& framesPerBeat) override { m_framesPerBeat = framesPerBeat; }
    bool isTransportRunning() const override { return m_transportRunning; }
    void setTransportRunning(const bool& running) override { m_transportRunning = running; }

    // The time signature; the phase follows at the next beat update. Parts
    // that are not positive and finite are refused (the bar would have no length).
    double getSignatureNominator() const { return m_numerator; }
    void setSignatureNominator(const double& numerator);
    double getSignatureDenominator() const { return m_denominator; }
    void setSignatureDenominator(const double& denominator);
    void setSignature(double numerator, double denominator);
    StreamKey getKey() const { return m_key; }
    void setKey(StreamKey key) { m_key = key; }
    StreamChord getChord() const { return m_chord; }
    void setChord(StreamChord chord) { m_chord = chord; }
    // The frequency ratio pitched parts apply; 1 is none.
    double getTuningCorrection() const { return m_tuningCorrection; }
    void setTuningCorrection(double ratio) { m_tuningCorrection = ratio; }
    // The position within the bar in quarter-note beats:
    // fmod(beat, numerator / denominator × 4) (negative for a negative beat).
    double getBeatPhase() const { return m_beatPhase; }
    double updateBeatPhase();

private:
    float m_sampleRate = 44100.0f;
    int m_maxFrames = 1024;
    int m_inputChannels = 2;
    int m_outputChannels = 2;
    qkStreamValue<double> m_currentBeat { 0.0 };
    qkStreamValue<double> m_referenceBeat { 0.0 };
    double m_beatsPerBar = 4.0;
    qkStreamValue<double> m_tempo { 120.0 };
    qkStreamValue<double> m_beatsPerFrame { 0.0 };
    qkStreamValue<double> m_framesPerBeat { 0.0 };
    qkStreamValue<bool> m_transportRunning { false };
    double m_numerator = 4.0;
    double m_denominator = 4.0;
    StreamKey m_key = kNoKey;
    StreamChord m_chord = kNoChord;
    double m_tuningCorrection = 1.0;
    qkStreamValue<double> m_beatPhase { 0.0 };
};
