#pragma once
// The render client of the audio host: the host calls `audio` on the
// device's audio thread with at most ulvoHost::maxFrames() frames, after it
// has zeroed every output channel, and `sampleRateChanged` when the device's
// rate differs from the last one the client accepted (again on later blocks
// while the answer is false). Both run on the audio thread; `midi` runs on
// the MIDI thread with every message the host receives.

class ulvoAudioDevice;
class ulvoHost;
class ulvoMidiInDevice;
class ulvoMidiMessage;

class ulvoClient
{
public:
    explicit ulvoClient(ulvoHost* host);
    virtual ~ulvoClient();

    virtual void audio(
        ulvoAudioDevice* device, int numberOfInputs, float** inputs, int numberOfOutputs, float** outputs, int frames)
        = 0;
    virtual void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) = 0;
    virtual bool sampleRateChanged(unsigned sampleRate) = 0;
    // Told before the host changes its audio device; nothing calls it yet.
    virtual void audioDeviceWillChange() { }

    ulvoHost* host() const { return m_host; }

private:
    ulvoHost* const m_host;
};
