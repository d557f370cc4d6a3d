#include "sequencerannouncewatcher.h"

#include "devices/devicelogging.h"
#include "devices/linux/midiports.h"

#include "ulvo/thread.h"

#include <thread>
#include <vector>

#ifdef ULVO_HAVE_ALSA
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace ulvoMidi
{

struct SequencerAnnounceWatcher::Private {
    std::function<void()> changed;
    std::thread thread;
#ifdef ULVO_HAVE_ALSA
    snd_seq_t* sequencer = nullptr;
    int wake = -1;

    void run()
    {
        ulvo::Thread::setCurrentThreadName("MidiAnnounce");
        const int count = snd_seq_poll_descriptors_count(sequencer, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
        fds[0] = { wake, POLLIN, 0 };
        snd_seq_poll_descriptors(sequencer, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
        for (;;) {
            if (poll(fds.data(), static_cast<nfds_t>(fds.size()), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN)
                return;
            bool seen = false;
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(sequencer, &event) >= 0 && event) {
                switch (event->type) {
                case SND_SEQ_EVENT_CLIENT_START:
                case SND_SEQ_EVENT_CLIENT_EXIT:
                case SND_SEQ_EVENT_CLIENT_CHANGE:
                case SND_SEQ_EVENT_PORT_START:
                case SND_SEQ_EVENT_PORT_EXIT:
                case SND_SEQ_EVENT_PORT_CHANGE:
                    seen = true;
                    break;
                default:
                    break;
                }
                if (snd_seq_event_input_pending(sequencer, 0) <= 0)
                    break;
            }
            if (seen)
                changed();
        }
    }
#endif
};

SequencerAnnounceWatcher::SequencerAnnounceWatcher(std::function<void()> changed)
    : d(std::make_unique<Private>())
{
    d->changed = std::move(changed);
#ifdef ULVO_HAVE_ALSA
    if (snd_seq_open(&d->sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
        d->sequencer = nullptr;
        qCWarning(log_devicemanager_midi) << "The ALSA sequencer's announcements cannot be followed";
        return;
    }
    snd_seq_set_client_name(d->sequencer, kSequencerClientName);
    const int port = snd_seq_create_simple_port(
        d->sequencer, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
    d->wake = eventfd(0, EFD_CLOEXEC);
    if (port < 0 || d->wake < 0
        || snd_seq_connect_from(d->sequencer, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        qCWarning(log_devicemanager_midi) << "The ALSA sequencer's announce port cannot be followed";
        if (d->wake >= 0)
            close(d->wake);
        d->wake = -1;
        snd_seq_close(d->sequencer);
        d->sequencer = nullptr;
        return;
    }
    d->thread = std::thread([this] { d->run(); });
#endif
}

SequencerAnnounceWatcher::~SequencerAnnounceWatcher()
{
#ifdef ULVO_HAVE_ALSA
    if (d->thread.joinable()) {
        const std::uint64_t one = 1;
        if (write(d->wake, &one, sizeof(one)) < 0) { }
        d->thread.join();
    }
    if (d->wake >= 0)
        close(d->wake);
    if (d->sequencer)
        snd_seq_close(d->sequencer);
#endif
}

bool SequencerAnnounceWatcher::watching() const
{
    return d->thread.joinable();
}

} // namespace ulvoMidi
