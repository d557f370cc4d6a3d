#pragma once
// udev's "sound" events (cards and their devices coming and going), where
// libudev is there. The socket is read without waiting, from the owner's idle
// work; no thread and no Qt object of its own.

#include <memory>

namespace ulvoAudio
{

class UdevSoundMonitor
{
public:
    UdevSoundMonitor();
    ~UdevSoundMonitor();
    UdevSoundMonitor(const UdevSoundMonitor&) = delete;
    UdevSoundMonitor& operator=(const UdevSoundMonitor&) = delete;

    // False when udev cannot be watched here (no libudev, no netlink).
    bool isWatching() const;
    // Takes every waiting event; true when there was one.
    bool takeEvents();

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace ulvoAudio
