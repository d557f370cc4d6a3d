#pragma once
// The audio device in use: one or more audio devices driven as one. They are
// started and stopped together, sample-rate and buffer-size changes go to
// every audio device among them, and the current rate, buffer size and
// control panel are the master device's (44100 Hz and 512 frames without
// one). The base holds one device at a time; a platform subclass supplies the
// offered rates and sizes and may join an input and an output device.
//
// Main thread only; its devices call the callback on their audio thread
// while it is started. It observes the devices it holds and removes itself
// from them when it lets them go or is destroyed.

#include "devices/ulvoaudiodevice.h"

#include "ulvo/refcounted.h"

#include <set>
#include <vector>

class ulvoCombinedDevice : public ulvo::refcounted, public ulvoDeviceObserver
{
public:
    static constexpr unsigned kDefaultSampleRate = 44100;
    static constexpr unsigned kDefaultBufferSize = 512;

    explicit ulvoCombinedDevice(ulvoDeviceCallback* callback);
    ~ulvoCombinedDevice() override;

    // Its devices of type kAudioOut (kAudioIn), in list order.
    virtual std::vector<ulvo::refptr<ulvoDevice>> outputDevices() const;
    virtual std::vector<ulvo::refptr<ulvoDevice>> inputDevices() const;
    // Not offered: false.
    virtual bool setMasterDevice(ulvoDevice* device);
    // False for a rate not offered (nothing changes) or when a device refused
    // it; the current rate answers true at once. A started combination is
    // stopped around the change and started again.
    virtual bool setSampleRate(unsigned rate);
    // Not offered: false.
    virtual bool setUpsamplingRate(unsigned rate);
    // As setSampleRate, for the buffer size.
    virtual bool setBufferSize(unsigned frames);
    virtual unsigned sampleRate() const;
    virtual unsigned upsamplingRate() const;
    virtual unsigned bufferSize() const;
    virtual std::vector<unsigned> supportedSampleRates() const = 0;
    // Empty.
    virtual std::vector<unsigned> supportedUpsamplingRates() const;
    virtual std::vector<unsigned> supportedBufferSizes() const = 0;
    virtual bool isSupportedSampleRate(unsigned rate) const;
    virtual bool isSupportedUpsamplingRate(unsigned rate) const;
    virtual bool isSupportedBufferSize(unsigned frames) const;
    // Whether that very object is in the list.
    virtual bool containsDevice(ulvoDevice* device) const;
    virtual bool started() const;
    // Device events change nothing here.
    void notifyObserver(ulvoDeviceObserverEventType event, ulvoDeviceObservable* source) override;
    // Starts every audio device of the list; when one refuses, those started
    // are stopped again and the answer is false. True at once when started.
    virtual bool start();
    virtual void stop();
    virtual bool hasControlPanel() const;
    virtual void controlPanel();
    // A device not yet held replaces the list (true); one already held
    // changes nothing (false). Either way `master` makes it the master.
    virtual bool addDevice(ulvoDevice* device, bool master);
    // True when the list became shorter; the master goes when it is the device.
    virtual bool removeDevice(ulvoDevice* device);

    ulvo::refptr<ulvoDevice> masterDevice() const { return m_master; }
    // The master when it is an audio device, else the first audio device of
    // the list; null when there is none.
    ulvo::refptr<ulvoAudioDevice> mainAudioDevice() const;
    ulvoDeviceCallback* callback() const { return m_callback; }

protected:
    const std::vector<ulvo::refptr<ulvoDevice>>& devices() const { return m_devices; }
    void setDevices(std::vector<ulvo::refptr<ulvoDevice>> devices) { m_devices = std::move(devices); }
    void setMaster(const ulvo::refptr<ulvoDevice>& master) { m_master = master; }
    // Registers as observer of the device once; forget() undoes it.
    void observe(ulvoDevice* device);
    void forget(ulvoDevice* device);

private:
    template <class Apply> bool applyToAudioDevices(Apply apply);

    ulvoDeviceCallback* const m_callback;
    std::vector<ulvo::refptr<ulvoDevice>> m_devices;
    ulvo::refptr<ulvoDevice> m_master;
    std::set<ulvo::refptr<ulvoDevice>> m_observed;
    bool m_started = false;
};
