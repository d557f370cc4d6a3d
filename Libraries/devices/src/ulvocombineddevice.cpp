#include "devices/ulvocombineddevice.h"

#include <algorithm>

namespace
{

ulvoAudioDevice* asAudioDevice(ulvoDevice* device)
{
    return device && device->isAudioDevice() ? dynamic_cast<ulvoAudioDevice*>(device) : nullptr;
}

std::vector<ulvo::refptr<ulvoDevice>> ofType(
    const std::vector<ulvo::refptr<ulvoDevice>>& devices, ulvoDevice::Type type)
{
    std::vector<ulvo::refptr<ulvoDevice>> found;
    for (const ulvo::refptr<ulvoDevice>& device : devices)
        if (device && device->deviceType() == type)
            found.push_back(device);
    return found;
}

} // namespace

ulvoCombinedDevice::ulvoCombinedDevice(ulvoDeviceCallback* callback)
    : m_callback(callback)
{
}

ulvoCombinedDevice::~ulvoCombinedDevice()
{
    // Devices outlive a combination that drops them: they must not keep a
    // pointer to it, nor keep calling back.
    for (const ulvo::refptr<ulvoDevice>& device : m_devices)
        if (ulvoAudioDevice* audio = asAudioDevice(device.get()))
            audio->stop();
    for (const ulvo::refptr<ulvoDevice>& device : m_observed)
        device->removeObserver(this);
}

std::vector<ulvo::refptr<ulvoDevice>> ulvoCombinedDevice::outputDevices() const
{
    return ofType(m_devices, ulvoDevice::kAudioOut);
}

std::vector<ulvo::refptr<ulvoDevice>> ulvoCombinedDevice::inputDevices() const
{
    return ofType(m_devices, ulvoDevice::kAudioIn);
}

bool ulvoCombinedDevice::setMasterDevice(ulvoDevice*)
{
    return false;
}

template <class Apply> bool ulvoCombinedDevice::applyToAudioDevices(Apply apply)
{
    const bool wasStarted = m_started;
    if (wasStarted)
        stop();
    bool allTook = true;
    for (const ulvo::refptr<ulvoDevice>& device : m_devices)
        if (ulvoAudioDevice* audio = asAudioDevice(device.get()))
            allTook = apply(*audio) && allTook;
    if (wasStarted)
        allTook = start() && allTook;
    return allTook;
}

bool ulvoCombinedDevice::setSampleRate(unsigned rate)
{
    if (!isSupportedSampleRate(rate))
        return false;
    if (rate == sampleRate())
        return true;
    return applyToAudioDevices([rate](ulvoAudioDevice& device) { return device.setSampleRate(rate); });
}

bool ulvoCombinedDevice::setUpsamplingRate(unsigned)
{
    return false;
}

bool ulvoCombinedDevice::setBufferSize(unsigned frames)
{
    if (!isSupportedBufferSize(frames))
        return false;
    if (frames == bufferSize())
        return true;
    return applyToAudioDevices([frames](ulvoAudioDevice& device) { return device.setBufferSize(frames); });
}

unsigned ulvoCombinedDevice::sampleRate() const
{
    const ulvoAudioDevice* master = asAudioDevice(m_master.get());
    return master ? master->sampleRate() : kDefaultSampleRate;
}

unsigned ulvoCombinedDevice::upsamplingRate() const
{
    return sampleRate();
}

unsigned ulvoCombinedDevice::bufferSize() const
{
    const ulvoAudioDevice* master = asAudioDevice(m_master.get());
    return master ? master->bufferSize() : kDefaultBufferSize;
}

std::vector<unsigned> ulvoCombinedDevice::supportedUpsamplingRates() const
{
    return {};
}

bool ulvoCombinedDevice::isSupportedSampleRate(unsigned rate) const
{
    const std::vector<unsigned> rates = supportedSampleRates();
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

bool ulvoCombinedDevice::isSupportedUpsamplingRate(unsigned rate) const
{
    const std::vector<unsigned> rates = supportedUpsamplingRates();
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

bool ulvoCombinedDevice::isSupportedBufferSize(unsigned frames) const
{
    const std::vector<unsigned> sizes = supportedBufferSizes();
    return std::find(sizes.begin(), sizes.end(), frames) != sizes.end();
}

bool ulvoCombinedDevice::containsDevice(ulvoDevice* device) const
{
    return std::any_of(m_devices.begin(), m_devices.end(), [device](const auto& d) { return d.get() == device; });
}

bool ulvoCombinedDevice::started() const
{
    return m_started;
}

void ulvoCombinedDevice::notifyObserver(ulvoDeviceObserverEventType, ulvoDeviceObservable*) { }

bool ulvoCombinedDevice::start()
{
    if (m_started)
        return true;
    std::vector<ulvoAudioDevice*> running;
    for (const ulvo::refptr<ulvoDevice>& device : m_devices) {
        ulvoAudioDevice* audio = asAudioDevice(device.get());
        if (!audio)
            continue;
        if (!audio->start()) {
            // All or nothing: a half-started combination would be reported as one.
            for (ulvoAudioDevice* started : running)
                started->stop();
            return false;
        }
        running.push_back(audio);
    }
    m_started = true;
    return true;
}

void ulvoCombinedDevice::stop()
{
    for (const ulvo::refptr<ulvoDevice>& device : m_devices)
        if (ulvoAudioDevice* audio = asAudioDevice(device.get()))
            audio->stop();
    m_started = false;
}

bool ulvoCombinedDevice::hasControlPanel() const
{
    return m_master && m_master->hasControlPanel();
}

void ulvoCombinedDevice::controlPanel()
{
    if (m_master)
        m_master->controlPanel();
}

bool ulvoCombinedDevice::addDevice(ulvoDevice* device, bool master)
{
    if (!device)
        return false;
    const bool added = !containsDevice(device);
    if (added) {
        const bool wasStarted = m_started;
        if (wasStarted)
            stop();
        const ulvo::refptr<ulvoDevice> held(device);
        for (const ulvo::refptr<ulvoDevice>& previous : m_devices)
            if (previous != held && previous != m_master)
                forget(previous.get());
        m_devices.clear();
        observe(device);
        m_devices.push_back(held);
        if (wasStarted && !start())
            m_started = false;
    }
    if (master) {
        const ulvo::refptr<ulvoDevice> previous = m_master;
        m_master = device;
        if (previous && previous.get() != device && !containsDevice(previous.get()))
            forget(previous.get());
    }
    return added;
}

bool ulvoCombinedDevice::removeDevice(ulvoDevice* device)
{
    if (!device)
        return false;
    const ulvo::refptr<ulvoDevice> held(device);
    if (m_master == held)
        m_master = {};
    const std::size_t before = m_devices.size();
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), held), m_devices.end());
    const bool removed = m_devices.size() < before;
    if (removed)
        if (ulvoAudioDevice* audio = asAudioDevice(device))
            audio->stop();
    forget(device);
    return removed;
}

ulvo::refptr<ulvoAudioDevice> ulvoCombinedDevice::mainAudioDevice() const
{
    if (ulvoAudioDevice* master = asAudioDevice(m_master.get()))
        return ulvo::refptr<ulvoAudioDevice>(master);
    for (const ulvo::refptr<ulvoDevice>& device : m_devices)
        if (ulvoAudioDevice* audio = asAudioDevice(device.get()))
            return ulvo::refptr<ulvoAudioDevice>(audio);
    return {};
}

void ulvoCombinedDevice::observe(ulvoDevice* device)
{
    if (device && m_observed.insert(ulvo::refptr<ulvoDevice>(device)).second)
        device->addObserver(this);
}

void ulvoCombinedDevice::forget(ulvoDevice* device)
{
    const auto found = m_observed.find(ulvo::refptr<ulvoDevice>(device));
    if (found == m_observed.end())
        return;
    device->removeObserver(this);
    m_observed.erase(found);
}
