#include "devices/linux/linuxaudiodevice.h"

#include "devices/devicelogging.h"

#include <QString>

ulvo::refptr<LinuxAudioDevice> LinuxAudioDevice::createDuplexDevice(LinuxAudioDevice*, ulvoDeviceCallback*)
{
    return {};
}

bool LinuxAudioDevice::reconfigure(const std::function<bool()>& work)
{
    // Only the outermost bracket stops and restarts.
    const bool outermost = m_depth.fetch_add(1, std::memory_order_acq_rel) == 0;
    const bool restart = outermost && isRunning();
    if (restart)
        stop();
    const bool result = work();
    if (restart) {
        if (start())
            m_restarts.fetch_add(1, std::memory_order_relaxed);
        else
            ULVO_AUDIO_WARNING("LinuxAudio") << "FAILED to restart device: " << QString::fromStdString(name());
    }
    m_depth.fetch_sub(1, std::memory_order_acq_rel);
    return result;
}
