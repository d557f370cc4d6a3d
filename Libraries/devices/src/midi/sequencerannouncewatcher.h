#pragma once
// Follows the ALSA sequencer's announce port (clients and ports that come,
// go or change) on a thread of its own and calls `changed` there for each
// such event. Without ALSA, or when the sequencer cannot be opened, it
// watches nothing.

#include <functional>
#include <memory>

namespace ulvoMidi
{

class SequencerAnnounceWatcher
{
public:
    explicit SequencerAnnounceWatcher(std::function<void()> changed);
    // Returns once the thread has ended.
    ~SequencerAnnounceWatcher();
    bool watching() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ulvoMidi
